#pragma once

// The editor's side of the notification bus: the host's bold, italic and heading
// requests, the highlights of a host-driven search (the host finds the matches
// and posts their ranges; the editor colours them and scrolls to the current
// one) and of the find bar's (the matches around what shows; a rendered
// table's grid draws those in its cells and is scrolled to them), their clearing
// without moving the visible text, a restyle when the code highlighter's
// appearance changes, and one of the formulas when the LaTeX renderer has new
// pictures. One per coordinator, which owns it; main thread only.

#include "ScrivletCore/Platform/MarkdownColor.h"
#include "ScrivletCore/Services/EditorBusObserver.h"

#include <QObject>
#include <QPointer>

namespace scrivlet {

class NativeTextView;
class NativeTextViewCoordinator;

class EditorBusHandler final : public QObject, public MarkdownEditorBusTarget {
    Q_OBJECT
public:
    // The userInfo key under which a text view names itself as the sender of an
    // appearance notification.
    static inline const QString senderKey = QStringLiteral("sender");

    explicit EditorBusHandler(NativeTextViewCoordinator& coordinator);

    // Observes the host-to-editor names of the coordinator's bus, replacing every
    // earlier observation.
    void registerBusObservers();
    // Follows the highlighter's appearance notification name (at most one at a
    // time), its notification of colours that are ready, and the LaTeX
    // renderer's notification of new pictures.
    void registerAppearanceObserver();
    qsizetype busObservationCount() const { return observer_.observationCount(); }
    const std::optional<QString>& observedAppearanceName() const { return appearance_.name(); }

    // MarkdownEditorBusTarget
    void applyBold() override;
    void applyItalic() override;
    void applyHeading(int level) override;
    void findScrollToRange(const FindHighlightRequest& request) override;
    void findClearHighlights() override;

    // The find bar's road, which marks only the matches that show: `matches` (in
    // text order) take the place of the earlier highlights, the one at `current`
    // (an index, or -1) stronger. Touches the paragraphs of the earlier
    // highlights and of these, and lays out nothing.
    void highlightMatches(const QList<TextRange>& matches, qsizetype current);
    // The highlights on the text, carried over its edits.
    const QList<FindHighlightRequest::Paint>& highlights() const { return highlights_; }
    // Scrolls a match into view as a find request does, the text down to it laid
    // out first (not the whole text).
    void scrollMatchIntoView(TextRange range);
    void appearanceChanged(const QVariantMap& userInfo);
    // Restyles every formula on the next turn of the event loop (once for all the
    // pictures that arrive before it).
    void latexPicturesChanged();
    // Restyles, on the next turn of the event loop, the code blocks that hold
    // `code` (every code block when it is null): only they can have colours to
    // take.
    void codeColoursChanged(const QString& code);

    // The two highlight colours of the coordinator's configuration.
    MarkdownColor currentMatchColor() const;
    MarkdownColor otherMatchColor() const;

    // Colours again the highlights within `scope`: a restyle there replaced every
    // attribute, and the highlights stay until cleared or replaced.
    void keepHighlights(NativeTextView& view, const QList<TextRange>& scope);

private:
    void removeHighlights(NativeTextView& view);
    void updateTableGrids(NativeTextView& view);
    void replaceHighlights(NativeTextView& view, QList<FindHighlightRequest::Paint> highlights);
    void paint(NativeTextView& view, const QList<FindHighlightRequest::Paint>& highlights);
    void scrollFragmentIntoView(NativeTextView& view, qsizetype location);

    NativeTextViewCoordinator& coordinator_;
    MarkdownEditorBusObserver observer_;
    NotificationObservation appearance_;
    NotificationObservation latexPictures_;
    bool latexRestyleQueued_ = false;
    NotificationObservation codeColours_;
    QStringList codeToRestyle_;  // coalesced until the queued restyle runs
    bool codeRestyleQueued_ = false;
    QList<MarkdownColor> painted_;  // the colours of the highlights on the text
    QList<FindHighlightRequest::Paint> highlights_;  // carried over edits
    QMetaObject::Connection edits_;
};

}  // namespace scrivlet

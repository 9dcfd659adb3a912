#pragma once

// The editor the application places: builds the view stack once (clamped scroll
// view, container, text view) around one coordinator, and on every later
// `update` pushes only what changed: text from outside, font, rendering mode or
// appearance revision (a rebuild), provider fingerprints (a whole restyle),
// insets, reading width, editability, placeholder, the controller, and the
// per-document scroll positions. The host makes a new widget for a new identity.
// Main thread only.

#include "ScrivletCore/Configuration/MarkdownEditorConfiguration.h"
#include "ScrivletCore/Views/CodeBlockSelection.h"
#include "ScrivletCore/Views/FileDrop.h"
#include "ScrivletCore/Views/PasteHandling.h"
#include "ScrivletCore/Views/TextBinding.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

namespace scrivlet {

class ClampedScrollView;
class MarkdownEditorController;
class NativeTextView;
class NativeTextViewContainer;
class NativeTextViewCoordinator;

struct MarkdownEditorParams {
    TextBinding text;
    MarkdownEditorConfiguration configuration = MarkdownEditorConfiguration::defaults();
    QString fontName = QStringLiteral("system");
    double fontSize = 15;
    QString documentId;
    bool isEditable = true;
    MarkdownEditorController* controller = nullptr;
    std::function<void(const QString&)> onLinkClick;
    std::optional<QString> placeholder;
    // A header that scrolls above the text (the widget takes it over); expanded it
    // takes the height it asks for, collapsed `headerCollapsedHeight`.
    QPointer<QWidget> header;
    double headerCollapsedHeight = 0;
    bool headerExpanded = true;
    // Ids of other documents whose scroll positions are kept; none keeps every one.
    std::optional<QSet<QString>> retainedScrollDocumentIds;
    // Markdown for a pasted image; Markdown for dropped files (may answer later).
    PasteHandling::PasteImageHandler onPasteImage;
    FileDrop::Hook onDropFiles;
    // The fenced code blocks on screen, for hosts that float copy buttons.
    std::function<void(const QList<CodeBlockSelection>&)> onCodeBlockSelectionChange;
    // The person switched spelling settings in the editor.
    std::function<void(const SpellCheckingPolicy&)> onSpellCheckingPolicyChanged;
};

class MarkdownEditorWidget final : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownEditorWidget(MarkdownEditorParams params, QWidget* parent = nullptr);
    ~MarkdownEditorWidget() override;

    // The update pass: pushes the differences into the living stack.
    void update(const MarkdownEditorParams& params);

    NativeTextView* textView() const { return textView_; }
    NativeTextViewContainer* container() const { return container_; }
    ClampedScrollView* scrollView() const { return scrollView_; }
    NativeTextViewCoordinator* coordinator() const { return coordinator_; }
    // Runs the binding write still queued for an edit at once
    // (NativeTextViewCoordinator::flushQueuedBindingWrite).
    void flushQueuedBindingWrite();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyThemeChrome(const MarkdownEditorConfiguration& configuration);
    void handleClipResize();
    void applyHeader(const MarkdownEditorParams& params);

    MarkdownEditorParams params_;
    NativeTextViewCoordinator* coordinator_ = nullptr;
    ClampedScrollView* scrollView_ = nullptr;
    NativeTextViewContainer* container_ = nullptr;
    NativeTextView* textView_ = nullptr;
    QPointer<MarkdownEditorController> controller_;
    double lastClipWidth_ = 0;
    bool atTop_ = true;
};

}  // namespace scrivlet

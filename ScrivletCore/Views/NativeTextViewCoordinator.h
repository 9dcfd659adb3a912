#pragma once

// The delegate and controller of one editor text view: the parse cache, the set
// of tokens whose Markdown markers show (the active tokens), the scoped styling
// pass after edits and selection changes, the whole-document rebuild, the
// deferred restyle after a width change, the edit loop (typing rules before an
// edit, restyle and binding write-back after it) and the binding sync after undo
// and redo. Holds the text view weakly. Main thread only; deferred work holds the
// coordinator and the view weakly and does nothing once either is gone.
//
// Each job has its file, which says why it works as it does: the parse cache in
// NativeTextViewCoordinatorParsing.cpp, the active tokens and the restyle a caret
// move asks for in ...ActiveTokens.cpp, the styling pass in ...Styling.cpp, the
// rebuild and the width restyle in ...Rebuild.cpp, the edit loop in ...Edits.cpp
// and the sync after undo and redo in ...Undo.cpp.

#include "ScrivletCore/Configuration/MarkdownEditorConfiguration.h"
#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownSnapshot.h"
#include "ScrivletCore/Document/MarkdownToken.h"
#include "ScrivletCore/Views/CodeBlockFeed.h"
#include "ScrivletCore/Views/CodeBodyEdits.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/SpellCheckSuppression.h"
#include "ScrivletCore/Views/TextBinding.h"
#include "ScrivletCore/Views/WritingToolsSession.h"
#include "ScrivletCore/Views/TextStorageEditCounter.h"
#include "ScrivletCore/Views/TextViewSnapshot.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace scrivlet {

class EditorBusHandler;
class LayoutBridge;
class ScrollingHeaderController;

class NativeTextViewCoordinator final : public QObject,
                                        public NativeTextViewDelegate,
                                        public ProgrammaticEditTracking {
    Q_OBJECT
public:
    // One parse of the text: its snapshot, asked about the blocks around a place
    // (what a keystroke or a caret move needs costs what lies there, not the text).
    struct ParsedDocument {
        MarkdownSnapshot snapshot;

        // Every token, in text order; made once per parse, on first use, at the
        // cost of the whole text: for commands, never for keystrokes.
        QList<MarkdownToken> tokens() const { return snapshot.tokens(); }
        // The tokens of the blocks meeting `ranges`, with their indices in tokens().
        MarkdownSnapshot::IndexedTokens tokensNear(const QList<TextRange>& ranges) const {
            return snapshot.tokensMeeting(ranges);
        }
        // Those of them of the given kinds.
        QList<MarkdownToken> tokensNear(TextRange range, std::initializer_list<MarkdownTokenKind> kinds) const;
        // The token at `index` of tokens(), found through the blocks.
        std::optional<MarkdownToken> token(qsizetype index) const;
        // The blocks holding `position` (two where it sits on a boundary).
        QList<Block> blocksAt(qsizetype position) const;
    };

    NativeTextViewCoordinator(TextBinding text, const QString& fontName, double fontSize,
                              std::function<void(const QString&)> onLinkClick, QObject* parent = nullptr);
    ~NativeTextViewCoordinator() override;

    // --- State the editor widget pushes ---
    std::optional<QString> documentId;
    QHash<QString, double> scrollOffsets;
    QString fontName;
    double fontSize = 15;
    MarkdownEditorConfiguration configuration = MarkdownEditorConfiguration::defaults();
    QVariant lastImageFingerprint;
    bool didInitialFormatting = false;
    bool didEnsureLayoutForCurrentDocument = false;
    QString lastSyncedText;
    std::optional<qsizetype> revealedTableLocation;
    bool isWritingToolsActive = false;  // no assistant on this platform starts a session
    SpellCheckSuppression spellingSuppression;
    CodeBlockFeed codeBlockFeed;
    WritingToolsSession writingTools;
    std::unique_ptr<LayoutBridge> layoutBridge;
    std::unique_ptr<ScrollingHeaderController> headerController;

    void setTextView(NativeTextView* view);
    NativeTextView* textView() const { return textView_; }
    TextBinding& binding() { return text_; }

    // --- Parse cache and styling ---
    // The parse of `text`: of the view's text, brought up to date with the edits
    // the view reported; of any other text, made afresh (through the tokenizer's
    // last result).
    const ParsedDocument& parsedDocument(const QString& text);
    // Replaces the parser of the view's text (tests and benchmarks count its calls).
    void setParser(TextViewSnapshot::Parser parser) { viewSnapshot_.setParser(std::move(parser)); }
    QSet<qsizetype> activeTokens(TextRange selection, const ParsedDocument& parsed, const QString& text,
                                 const NativeTextView& view) const;
    // Styles the paragraphs of `ranges`. Ranges longer together than
    // `styleAheadBudget` (a long text opened or restyled whole) are styled where
    // they show and around that at once, the rest a slice per turn of the event loop
    // once the view's typing pause lets it.
    void runStylingPass(NativeTextView& view, const QList<TextRange>& ranges, const ParsedDocument* parsed);
    static constexpr qsizetype styleAheadBudget = 64 * 1024;
    static constexpr qsizetype styleSliceBudget = 16 * 1024;
    // Styles now the parts still waiting for their slice that show (after a scroll).
    void styleVisiblePending(NativeTextView& view);
    // The text still waiting for its styling.
    const QList<TextRange>& pendingStyling() const { return unstyled_; }
    // Whether styling is still to come on later turns (slices, a width restyle),
    // slices held back while a person types included.
    bool isRestylingLater() const {
        return !unstyled_.isEmpty() || styleSlices_.isActive() || widthRestyle_.isActive();
    }
    void restyle(const QList<TextRange>& ranges, NativeTextView& view);
    // Restyles the code blocks `blocks` of the view's text once exact colours
    // arrived for them: of a block whose styled answer is known, only where the
    // answer now differs from it.
    void restyleRecolouredCode(const QList<TextRange>& blocks, NativeTextView& view);
    // Styles the whole document from scratch; a text other than the view's
    // replaces its contents (the file's text, with its own line breaks).
    void rebuildDocument(NativeTextView& view, const QString& text, bool invalidateLayout);
    // Restyles the width-dependent tokens 0.15 s after the last call.
    void scheduleWidthRestyle(NativeTextView& view);
    static QList<TextRange> paragraphRangesAround(TextRange range, QStringView text);
    static QList<TextRange> paragraphRangesForTokens(const QSet<qsizetype>& a, const QSet<qsizetype>& b,
                                                     const ParsedDocument& parsed, QStringView text);
    void revealTable(qsizetype location, NativeTextView& view);
    std::optional<MarkdownToken> tableToken(qsizetype location, const QString& text);
    bool handleTableCaretEntry(NativeTextView& view);
    void postSelectionFormatting(NativeTextView& view);
    // The rectangle of `range` relative to the visible area of the scroll view.
    std::optional<QRectF> rectForRange(TextRange range, LayoutBridge* bridge, NativeTextView& view);
    void syncAfterUndo(NativeTextView& view);
    // Runs the binding write still queued for an edit at once, so that whoever reads
    // the binding next (an update, a host building a new editor) finds the typed text.
    // Does nothing when no write is queued, when a later edit, undo or rebuild made
    // it stale, or when the host put text of its own into the binding since the last
    // write: that text is newer, and the update that follows rebuilds from it.
    void flushQueuedBindingWrite();

    const QSet<qsizetype>& activeTokenIndices() const { return activeTokenIndices_; }
    // Number of parses made of new text (of the view's text or another).
    quint64 tokenizeCount() const { return viewSnapshot_.parseCount() + otherParses_; }
    TextStorageEditCounter& storageEdits() { return storageEdits_; }
    std::optional<TextRange> pendingEditedRange() const { return pendingEditedRange_; }
    int previousBacktickCount() const { return previousBacktickCount_; }
    // The ranges of the last styling pass, for tests and benchmarks.
    const QList<TextRange>& lastStyledRanges() const { return lastStyledRanges_; }

    // --- Text view delegate ---
    bool shouldChangeText(EditableTextView& view, TextRange range, const QString& replacement) override;
    void textDidChange(EditableTextView& view) override;
    void selectionDidChange(NativeTextView& view) override;
    bool handleBacktab(NativeTextView& view) override;
    void willUndoOrRedo(NativeTextView& view) override;
    void didUndoOrRedo(NativeTextView& view) override;
    void restyleRanges(NativeTextView& view, const QList<TextRange>& ranges) override;
    bool clickedOnLink(NativeTextView& view, const QString& link) override;
    // The context menu (EditorContextMenu.cpp).
    std::unique_ptr<QMenu> menuForEvent(NativeTextView& view, QMenu& proposed, qsizetype index) override;

    // --- The notification bus (FindHighlighter.cpp) ---
    // Observes the configuration's bus names, replacing earlier observations.
    void registerBusObservers();
    // Follows the syntax highlighter's appearance notification.
    void registerAppearanceObserver();
    EditorBusHandler& busHandler();

    // ProgrammaticEditTracking
    bool isProgrammaticEdit() const override { return isProgrammaticEdit_; }
    void setProgrammaticEdit(bool on) override { isProgrammaticEdit_ = on; }

signals:
    // The binding was written (after the deferred write-back or an undo).
    void bindingWritten();

private:
    void writeBindingLater(NativeTextView& view);
    // Writes `text` into the binding now; a write still queued carries older text
    // and is dropped.
    void writeBindingNow(const QString& text);
    // What the styling after an edit needs of the text before it: its blocks, length
    // and caret, and where the markers that show sit.
    void notePreEditState(NativeTextView& view);
    // Restyles what the change just made touched (everything: the whole text), with
    // the text before it as noted, then places code blocks and sizes the view.
    void restyleChange(NativeTextView& view, bool everything);
    // Runs of three backticks in `text` (counted around the edits for the view's text).
    int fenceCount(const QString& text);
    // Checking off in code, formulas, links and pictures at `location`.
    void updateSpellingSuppression(NativeTextView& view, const ParsedDocument& parsed, qsizetype location);
    // Find highlights lost to a restyle of `scope` come back.
    void keepHighlights(NativeTextView& view, const QList<TextRange>& scope);
    // Styles `ranges` at once, with the find highlights in them kept.
    void styleNow(NativeTextView& view, const QList<TextRange>& ranges, const MarkdownSnapshot& snapshot);

    TextBinding text_;
    std::function<void(const QString&)> onLinkClick_;
    QPointer<NativeTextView> textView_;

    bool isProgrammaticEdit_ = false;
    // Raised by every binding write and every rebuild from the host's text: a queued
    // write of an older number carries text older than the binding's, and is dropped.
    quint64 bindingSerial_ = 0;
    // The text of the last write queued and its number: current while the number
    // is the serial's.
    struct QueuedBindingWrite {
        quint64 serial;
        QString text;
    };
    std::optional<QueuedBindingWrite> queuedBindingWrite_;
    bool isRebuildingDocument_ = false;
    QSet<qsizetype> activeTokenIndices_;
    QSet<qsizetype> previousActiveTokenIndices_;
    int previousBacktickCount_ = 0;
    std::optional<TextRange> pendingEditedRange_;
    std::optional<QSet<qsizetype>> pendingPreEditActiveTokenIndices_;
    // Whether the state before the edit under way was noted, its length and caret.
    bool pendingPreEditNoted_ = false;
    qsizetype pendingPreEditLength_ = -1;
    qsizetype pendingPreEditCaret_ = -1;
    // Where the caret stood when the text was last styled (a move onto a rendered
    // link restyles nothing, so it may differ from the caret before the edit).
    qsizetype pendingPreEditStyledCaret_ = -1;
    // Where the tokens whose markers show before the edit sit, in the text before it.
    QList<TextRange> pendingPreEditActiveRanges_;
    // The list item line the selection stood on before the edit, with the parse of
    // that text: an edit inside the item's text leaves the rest of its list alone.
    struct PreEditItem {
        MarkdownSnapshot snapshot;
        TextRange line;      // its line break included
        qsizetype safeFrom;  // edits from here on leave the marker and the task box
        qsizetype contentEnd;
    };
    std::optional<PreEditItem> pendingPreEditItem_;
    // The code block whose body held the selection before the edit: an edit that
    // stays inside the body restyles its lines and those whose colours changed.
    std::optional<CodeBody> pendingPreEditCode_;
    // The highlighter's answer a code block's body was styled from, while every
    // line of it not waiting for a slice holds its colours: a key there need only
    // look where the answer after it differs. Carried over edits elsewhere; gone
    // once the body is styled from another answer.
    struct StyledCode {
        TextRange body;
        std::optional<QString> language;
        AttributedText answer;
        // The storage's edit generation when the answer's text was cut from the
        // body, if so: while it stands, the body holds that text.
        std::optional<quint64> cutAt;
    };
    std::optional<StyledCode> styledCode_;
    // That answer when it was the pre-edit block's, and the one to keep once the
    // edit's styling is done.
    std::optional<AttributedText> pendingPreEditStyledCode_;
    std::optional<StyledCode> pendingStyledCode_;
    // The body of that block as codeBodyScope() cut it, for the styling pass right after.
    std::optional<std::pair<TextRange, QString>> cutCodeBody_;
    // Of `ranges`, the parts outside that block after the edit, its fence lines,
    // the edit's lines and the lines whose colours changed; nothing when the edit
    // did not stay in the body.
    std::optional<QList<TextRange>> codeBodyScope(NativeTextView& view, const ParsedDocument& parsed,
                                                  const QString& text, TextRange scope, qsizetype delta,
                                                  qsizetype caret, const QList<TextRange>& ranges);
    // Whether the edit (`scope` of the present text, which is `delta` longer) stayed
    // in that item's text without a line break, the caret on its line, and every token
    // meeting the line lies on it before and after: then only that line's look changed.
    bool editStayedInItem(const ParsedDocument& parsed, const QString& text, TextRange scope, qsizetype delta,
                          qsizetype caret) const;
    std::optional<qsizetype> previousCaretLocation_;
    bool needsRestyleAfterDrag_ = false;
    QList<TextRange> lastStyledRanges_;

    // The last active-token answer and what it was asked about: a parse is known
    // by the parse count and its index, the text by its data.
    struct ActiveTokensQuery {
        quint64 parses;
        const void* parse;
        const QChar* text;
        qsizetype textLength;
        TextRange selection;
        bool readOnly;
        std::optional<qsizetype> revealedTable;
        bool source;
        friend bool operator==(const ActiveTokensQuery&, const ActiveTokensQuery&) = default;
    };
    mutable std::optional<std::pair<ActiveTokensQuery, QSet<qsizetype>>> lastActiveTokens_;

    TextViewSnapshot viewSnapshot_;
    std::optional<ParsedDocument> viewParse_;
    // The parse of a text other than the view's, and how many such were made.
    std::optional<ParsedDocument> otherParse_;
    quint64 otherParses_ = 0;
    TextStorageEditCounter storageEdits_;

    QTimer widthRestyle_;
    // Restyles the tokens whose look depends on the width.
    void restyleWidthDependent();
    // Text whose styling waits for a later slice, carried over edits.
    QList<TextRange> unstyled_;
    QTimer styleSlices_;
    void styleSlice();
    void carryPendingStyling(TextEdit edit);
    // The text that shows, with a visible height above and below.
    TextRange visibleTextRange(NativeTextView& view) const;
    EditorBusHandler* busHandler_ = nullptr;  // a child, made on first use
};

}  // namespace scrivlet

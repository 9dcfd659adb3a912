#pragma once

// The editor's text view: a QTextEdit on the Markdown document layout, whose
// document holds nothing but characters (the attributes live beside it, so
// styling adds no undo step). Every user edit, whatever its road (keys, input
// method, paste, drop, cut, delete), passes one choke point, `applyUserEdit`:
// the delegate is asked first (list continuation, pairs and the other typing
// rules act there), and an allowed edit is applied, followed by the selection
// and text-change callbacks. Undo and redo go through `undo()`/`redo()`, which
// restore the selection each step recorded and tell the delegate.
//
// The view sizes itself: content height plus the bottom overscroll, never less
// than the visible height (inside a ClampedScrollView), so the scroll view, not
// the QTextEdit, scrolls. Positions are those of the document text (`string()`):
// each line break is one "\n"; `bindingText()` gives the file's own text back.
// Main thread only.

#include "ScrivletCore/Configuration/MarkdownEditorConfiguration.h"
#include "ScrivletCore/Document/MarkdownAttributeEditing.h"
#include "ScrivletCore/Document/MarkdownTextView.h"
#include "ScrivletCore/Layout/MarkdownLayoutHost.h"
#include "ScrivletCore/Platform/ProgrammaticEdit.h"
#include "ScrivletCore/Services/DroppedFile.h"
#include "ScrivletCore/Styling/StyledTextView.h"
#include "ScrivletCore/Views/EditedText.h"
#include "ScrivletCore/Views/FileDrop.h"
#include "ScrivletCore/Views/LineBreaks.h"
#include "ScrivletCore/Views/PasteHandling.h"
#include "ScrivletCore/Views/TableCellFocus.h"
#include "ScrivletCore/Views/TypingPause.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <vector>

#include <QMenu>

namespace scrivlet {

class ClampedScrollView;
class LayoutBridge;
class MarkdownDocumentLayout;
class MarkerBarPresenter;
class PlaceholderLabelView;
class SpellingMarks;
class TextViewMouse;
struct MarkerAction;
class TableRenderInfo;
class WideTableOverlay;

// What the view asks of its coordinator beyond should-change and did-change.
class NativeTextViewDelegate : public TextViewDelegate {
public:
    virtual void selectionDidChange(class NativeTextView&) {}
    // Shift-Tab; true when handled.
    virtual bool handleBacktab(class NativeTextView&) { return false; }
    // Before and after an undo or redo step changes the text.
    virtual void willUndoOrRedo(class NativeTextView&) {}
    virtual void didUndoOrRedo(class NativeTextView&) {}
    // Restyles the paragraphs around `ranges` (a named insertion, a composition).
    virtual void restyleRanges(class NativeTextView&, const QList<TextRange>&) {}
    // A click on a rendered link (one being edited shows its source, which is no
    // link); true when the host took it, and the caret then stays where it was.
    virtual bool clickedOnLink(class NativeTextView&, const QString&) { return false; }
    // The menu to show for a right click at `index`, built from the view's own
    // `proposed` menu; null shows `proposed`.
    virtual std::unique_ptr<QMenu> menuForEvent(class NativeTextView&, QMenu&, qsizetype) { return nullptr; }
};

class NativeTextView final : public EditableTextView,
                             public StyledTextView,
                             public MarkdownLayoutHost,
                             public MarkdownTextView {
    Q_OBJECT
public:
    // The kind of the input event being handled, for the selection handling.
    enum class InputEvent { none, keyDown, leftMouseDown, leftMouseUp, leftMouseDragged };

    explicit NativeTextView(QWidget* parent = nullptr);
    ~NativeTextView() override;

    // Replaces the whole text (the file's text, with its own line breaks): not an
    // edit to undo; the undo history is emptied. No delegate call.
    void setMarkdown(const QString& text);
    // The file's text: the document text with the file's line breaks and mark.
    QString bindingText() const;
    const LineBreaks& lineBreaks() const { return breaks_; }
    // Whole copies of the text its edits made so far: an edit copies only while
    // readers hold more than the text before it (see EditedText).
    quint64 textCopies() const { return text_.copies(); }
    // Units of the text its edits moved so far (see EditedText): a key typed on or
    // taken back, between keys of a person, moves none.
    quint64 textMovedUnits() const { return text_.movedUnits(); }

    void setConfiguration(const MarkdownEditorConfiguration& configuration);
    void setBaseFont(const QFont& font);

    void setNativeDelegate(NativeTextViewDelegate* delegate);
    NativeTextViewDelegate* nativeDelegate() const { return native_; }

    // The choke point of every user edit: asks the delegate, applies an allowed edit
    // as typing (adjacent typing joins one undo step), selects `caretAfter` (default:
    // after the replacement) and announces selection and text change. False when
    // refused (a typing rule may have edited the text itself) or read-only. A
    // typing rule's edit in place of a change that inserts text comes as two undo
    // steps, the change as typed and then the rule's, so that an undo right after
    // the rule gives back exactly what was typed.
    bool applyUserEdit(TextRange range, const QString& replacement);

    // One undo step named `actionName` replacing `range` (clamped to the text); caret
    // after the inserted text; the paragraphs around it restyled.
    void replaceText(TextRange range, const QString& text, const QString& actionName);
    // One undo step named `actionName` that makes the file's text `fileText`, its
    // line breaks and mark as `fileText` has them: the stretch that differs is
    // replaced. False when no character changed (only breaks or the mark would).
    bool replaceFileText(const QString& fileText, const QString& actionName);

    // The span of the present text that the characters changed since the last
    // announced change replaced (the inserted characters; an empty range where
    // characters were only removed); none when nothing changed. Every change counts,
    // whatever its road: the styling after the announcement covers this span.
    std::optional<TextRange> editedRange() const { return editedRange_; }
    // True while a change made on the document past the view's own edit roads is
    // announced (one turn after it): nothing was asked before it was made.
    bool isAnnouncingOutsideChange() const { return announcingOutsideChange_; }

    bool canUndo() const;
    bool canRedo() const;
    // The name of the step an undo (redo) would take back (do again); empty when
    // none or unnamed.
    QString undoActionName() const;
    QString redoActionName() const;
    void undo();
    void redo();
    // True while undo or redo changes the text.
    bool isUndoingOrRedoing() const { return undoing_; }

    TextRange selectedRange() const;
    InputEvent currentInputEvent() const { return inputEvent_; }
    bool hasMarkedText() const { return !preedit_.isEmpty(); }
    // The caret hides with a selection, in a read-only view and inside a display
    // formula drawn as a picture without its drawing offset.
    bool caretShouldShow() const;
    void updateCaretVisibility();
    // Where the caret shows: after End on a line that wraps at white space it
    // stands after that white space, at the end of the line it ends (the same
    // position is also the start of the next line, where it would show else).
    QRect shownCaretRect() const;
    bool caretStandsAtLineEnd() const;

    // Turns dropped local files into Markdown inserted at the drop point as one
    // undo step ("Insert File", "Insert Files"); without it files drop as text.
    // The hook may answer later; a handler answers at once.
    using DropFilesHandler = std::function<std::optional<QString>(const QList<DroppedFile>&)>;
    void setDropFilesHandler(DropFilesHandler handler);
    void setDropFilesHook(FileDrop::Hook hook) { onDropFiles_ = std::move(hook); }
    // Turns an image on a pasted payload into Markdown ("Paste Image"); without it
    // images do not paste.
    void setPasteImageHandler(PasteHandling::PasteImageHandler handler) { onPasteImage_ = std::move(handler); }

    // Checking settings, spelling marks and their toggles.
    SpellingMarks& spelling() const { return *spelling_; }
    // Held by each edit through the choke point: the slices of the text that does
    // not show (its styling, layout ahead and spelling) wait while a person types.
    TypingPause& typingPause() { return typingPause_; }

    // Placeholder shown while the text is empty; none removes it.
    void setPlaceholder(const std::optional<QString>& placeholder);
    PlaceholderLabelView* placeholderView() const { return placeholder_; }
    void updatePlaceholderVisibility();

    // Managed frame.
    void updateManagedFrame(ClampedScrollView* scrollView, std::optional<double> width, const QString& reason);
    // With `fullLayout` the visible part and a long text's first part are laid
    // out at once (while a person types, the visible part only), the rest a
    // slice per turn (the height follows each slice).
    double measureContentHeight(bool fullLayout, double lineHeight);
    // Characters laid out at once beyond the visible part, and per later slice.
    static constexpr qsizetype layoutAheadBudget = 64 * 1024;
    static constexpr qsizetype layoutSliceBudget = 16 * 1024;
    double bottomOverscroll(double contentHeight, double visibleHeight, double lineHeight) const;
    void applyManagedFrameSize(double width);
    void refreshBottomOverscroll(ClampedScrollView* scrollView);
    void centerForReadingWidth(double containerWidth);
    // The frame width: `width`, or with a reading width that width (with the
    // insets) but never wider than the container.
    double readingFrameWidth(double width) const;
    // Frame request from outside (container restack): the managed road.
    void requestFrameSize(QSizeF size);
    double baseContentHeight() const { return baseContentHeight_; }
    double activeBottomOverscroll() const { return activeBottomOverscroll_; }
    double lineHeight() const;
    ClampedScrollView* enclosingScrollView() const;
    // Scrolls the enclosing scroll view so that `range` shows.
    void scrollRangeToVisible(TextRange range);

    // The floating marker bar, made on first use (MarkerBar.cpp).
    MarkerBarPresenter& markerBar();
    // Rewrites the attribute block of the element of `kinds` (by default those of
    // the action) at `location` as one named undo step; false when read-only, when
    // no such element is there or when the block would not change.
    bool applyMarkerAction(const MarkerAction& action, qsizetype location,
                           std::optional<QList<MarkdownAttributeTarget::Kind>> kinds = std::nullopt);
    // The pointer moved to `viewportPoint` (LinkHover.cpp): a plain link under it
    // offers its marker bar.
    void linkHover(QPointF viewportPoint);
    // The click, drag and cursor handling of the mouse (TextViewMouse.cpp).
    TextViewMouse& mouse() { return *mouse_; }

    MarkdownDocumentLayout& markdownLayout() { return *layout_; }
    LayoutBridge* layoutBridge() const { return bridge_; }
    void setLayoutBridge(LayoutBridge* bridge) { bridge_ = bridge; }

    // StyledTextView
    QString string() const override { return text_.text(); }
    void setTypingAttributes(const TextAttributes& attributes) override;
    MarkdownTextStorage* textStorage() override;
    void setNeedsDisplayInVisibleRect() override;
    MarkdownDocumentLayout* editorLayout() override { return layout_; }
    QRectF visibleRect() const override;

    // MarkdownLayoutHost
    const MarkdownEditorConfiguration& configuration() const override { return configuration_; }
    QFont baseFont() const override { return baseFont_; }
    QFont font() const override { return QTextEdit::font(); }
    QList<TextRange> selectedRanges() const override;
    std::optional<double> backingScaleFactor() const override;
    std::optional<double> shownBottom() const override { return visibleRect().bottom(); }
    std::optional<double> shownTop() const override;

    // MarkdownTextView (the typing rules)
    void performProgrammaticEdit(TextRange range, const QString& replacement) override;
    // EditableTextView: while a typing rule answers a change, the change first.
    void replaceCharacters(TextRange range, const QString& replacement) override;
    void setSelectedRange(TextRange range) override;
    ListStyle listStyle() const override { return configuration_.lists; }
    TypedPairs* typedPairs() override { return &typedPairs_; }

    // --- Rendered tables (NativeTextViewTables.cpp, WideTableOverlay.cpp) ---
    // One undo step named `actionName` replacing `range`; the caret stays put.
    void performNamedEdit(TextRange range, const QString& text, const QString& actionName);
    // Caret one character after (below) or before the table, adding a line feed
    // when the table ends (starts) the text; the caret is revealed.
    void moveCaretOutOfTable(TextRange table, bool below);
    // Restyles a rewritten table and the formula tables elsewhere, then the overlays.
    void restyleAfterTableEdit(TextRange range);
    // Where the table of `info` lies now; none when its text changed since.
    std::optional<TextRange> currentTableRange(const TableRenderInfo& info) const;
    // The rendered table whose source covers `location`, and the stretch its
    // render info covers now (the table's source, unless it was edited since it
    // was drawn); none outside rendered tables. Costs a look at the table's
    // ends, not a parse of it.
    std::optional<std::pair<TextRange, std::shared_ptr<const TableRenderInfo>>> renderedTableAt(qsizetype location) const;
    // Scrolls the document, and the table sideways, so that the grid shows
    // `match` of a rendered table's source; false when no grid shows it.
    bool revealInTableGrid(TextRange match);
    // Opens the grid of the table at `table` on its header, or on its last row when
    // the caret came from below; false when the table has no grid.
    bool openTableGridOnEntry(TextRange table, qsizetype previousCaret);
    // The overlay update: at once without overlays, else once in the next turn.
    void scheduleWideTableOverlayUpdate();
    // The update requested one turn later (after a styling pass).
    void postWideTableOverlayUpdate();
    void updateWideTableOverlays();
    void shiftWideTableOverlays(double dy);
    void realignWideTableOverlays(double dx);
    void removeAllWideTableOverlays();
    const std::map<qint64, QPointer<WideTableOverlay>>& wideTableOverlays() const { return wideTableOverlays_; }
    // The overlay whose table starts at `tableLocation`.
    WideTableOverlay* wideTableOverlayAt(qsizetype tableLocation) const;
    QHash<qint64, double>& tableHorizontalScrollOffsets() { return tableHorizontalScrollOffsets_; }
    std::optional<TableCellFocus> pendingTableFocus() const { return pendingTableFocus_; }
    void setPendingTableFocus(std::optional<TableCellFocus> focus) { pendingTableFocus_ = focus; }

signals:
    // Characters changed (not attributes): `edit` made the present text from the
    // text before it (a new text replaces the whole old one).
    void charactersEdited(scrivlet::TextEdit edit);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    QMimeData* createMimeDataFromSelection() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A link's tooltip: its address and what a click on it does.
    bool viewportEvent(QEvent* event) override;

private slots:
    // The text control asked for `rect` of the viewport to be painted again.
    void noteDamage(const QRectF& rect);

private:
    struct UndoRecord {
        QString name;
        TextRange selectionBefore;
        TextRange selectionAfter;
        LineBreaks breaksBefore;  // the file's breaks on either side of the step
        LineBreaks breaksAfter;
    };

    void textChangedAt(int from, int removed, int added);
    void noteEditedSpan(qsizetype location, qsizetype removed, qsizetype added);
    void announceOutsideChange();
    // The changed span has been styled (or the text replaced whole): the next starts afresh.
    void forgetEditedSpan();
    // The characters Ctrl+K (to the end of the line) or Ctrl+U (the whole line)
    // take away, as the platform's own text edit would.
    TextRange lineKillRange(bool wholeLine) const;
    void cursorMoved();
    void undoCommandAdded();
    void cut();
    void step(bool back);
    void beginEdit();
    void finishEdit();
    bool deleteByMoving(QTextCursor::MoveOperation move);
    // End (Shift+End) on a line that wraps at white space: after that white space,
    // at the end of the line; false where the platform's own move does that.
    bool moveToWrappedLineEnd(bool select);
    // Home (Shift+Home) with the caret standing at a line's end: that line's start.
    bool moveToWrappedLineStart(bool select);
    void revealCaret();
    void layOutAhead();
    // Lines above what shows changed their height by `delta`: the scroll position
    // follows, so that what shows stays where it stands on screen.
    void keepShownInPlace(double delta);
    void layOutAheadSlice();
    TextRange clamped(TextRange range) const;

    MarkdownEditorConfiguration configuration_ = MarkdownEditorConfiguration::defaults();
    QFont baseFont_;
    MarkdownDocumentLayout* layout_ = nullptr;
    LayoutBridge* bridge_ = nullptr;
    NativeTextViewDelegate* native_ = nullptr;
    EditedText text_;  // the document's text, shared with its readers without a copy per key
    LineBreaks breaks_;
    TypedPairs typedPairs_;  // followed through every change of the text
    PlaceholderLabelView* placeholder_ = nullptr;  // a child of the view
    SpellingMarks* spelling_ = nullptr;            // a child of the view
    MarkerBarPresenter* markerBar_ = nullptr;      // a child of the view, made on first use
    TextViewMouse* mouse_ = nullptr;               // a child of the view

    // Undo records, one per undo step of the document.
    std::vector<UndoRecord> undoRecords_;
    size_t undoIndex_ = 0;  // records below it are undo steps
    QString pendingActionName_;
    TextRange stableSelection_;  // the selection before the edit under way
    LineBreaks stableBreaks_;    // the breaks before the edit under way
    bool undoing_ = false;
    std::optional<LineBreaks> incomingBreaks_;  // the breaks an edit under way leaves
    // The change the typing rules are asked about, until a rule edits instead.
    struct TypedChange {
        TextRange range;
        QString text;
    };
    std::optional<TypedChange> typedChange_;
    bool applying_ = false;  // inside the choke point: selection callbacks wait for the edit
    bool loading_ = false;
    std::optional<TextRange> editedRange_;
    bool outsideChangePending_ = false;  // an announcement is queued
    bool announcingOutsideChange_ = false;
    TextRange lastSelection_{-1, 0};
    qsizetype lastAnchor_ = -1;
    InputEvent inputEvent_ = InputEvent::none;
    std::optional<qsizetype> caretAtLineEnd_;  // the position End left at a line's end
    TextRange selectionAtPress_;  // a click that opens a link leaves the caret there
    QString preedit_;
    FileDrop::Hook onDropFiles_;
    PasteHandling::PasteImageHandler onPasteImage_;

    double baseContentHeight_ = 0;
    double activeBottomOverscroll_ = 0;
    bool isApplyingManagedFrameSize_ = false;
    bool pendingFullLayoutMeasure_ = false;
    bool painting_ = false;
    // What the text control asked to be painted (the layout's damage, the caret,
    // the selection) since the last paint of the viewport.
    QRegion unpainted_;
    QTimer layoutAhead_;  // the next slice of the layout of a long text
    TypingPause typingPause_;

    std::map<qint64, QPointer<WideTableOverlay>> wideTableOverlays_;
    QHash<qint64, double> tableHorizontalScrollOffsets_;  // never pruned
    std::optional<TableCellFocus> pendingTableFocus_;
    bool pendingWideTableOverlayUpdate_ = false;
};

}  // namespace scrivlet

#include "ScrivletCore/Views/NativeTextView.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Views/EditorContainers.h"
#include "ScrivletCore/Views/SpellingMarks.h"
#include "ScrivletCore/Views/EditorFindBar.h"
#include "ScrivletCore/Views/TextDifference.h"
#include "ScrivletCore/Views/TextViewMouse.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace scrivlet {

namespace {

// The document form of text coming in from outside: every line break one "\n".
QString withDocumentBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

bool typesText(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() != 0x7f;
    });
}

}  // namespace

NativeTextView::NativeTextView(QWidget* parent)
    : EditableTextView(parent), layout_(new MarkdownDocumentLayout(document())) {
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout_->setLineFragmentPadding(0);
    layout_->setHost(this);
    // After the layout's own handling: the attributes have followed the edit.
    connect(document(), &QTextDocument::contentsChange, this, &NativeTextView::textChangedAt);
    connect(document(), &QTextDocument::undoCommandAdded, this, &NativeTextView::undoCommandAdded);
    connect(this, &QTextEdit::cursorPositionChanged, this, &NativeTextView::cursorMoved);
    connect(this, &QTextEdit::selectionChanged, this, &NativeTextView::cursorMoved);
    // Once the delegate has heard of a change, its span is styled: the next starts afresh.
    connect(this, &EditableTextView::textDidChange, this, &NativeTextView::forgetEditedSpan);
    viewport()->setAutoFillBackground(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setConfiguration(configuration_);
    setBaseFont(MarkdownPlatform::font(QStringLiteral("system"), 13));
    spelling_ = new SpellingMarks(*this);
    mouse_ = new TextViewMouse(this);
    connect(layout_, &MarkdownDocumentLayout::heightChangedAbove, this, &NativeTextView::keepShownInPlace);
    // The text control has no public face: its damage is heard by the signal's name.
    for (QObject* child : children()) {
        if (child->inherits("QWidgetTextControl"))
            connect(child, SIGNAL(updateRequest(QRectF)), this, SLOT(noteDamage(QRectF)));
    }
    // What the view draws at a place does not depend on its height: a taller or
    // shorter frame (a long text laid out, a line added) paints only what it
    // uncovers. A new width lays the text out again, which asks for a whole paint.
    setAttribute(Qt::WA_StaticContents);
    viewport()->setAttribute(Qt::WA_StaticContents);
    layoutAhead_.setSingleShot(true);
    layoutAhead_.setInterval(0);
    connect(&layoutAhead_, &QTimer::timeout, this, &NativeTextView::layOutAheadSlice);
    // A late styling slice, an edit below what shows or a new width takes back
    // blocks the slices had laid out: they go on, or a long text would stay half
    // laid out until keys or a scroll laid it out at once.
    connect(layout_, &MarkdownDocumentLayout::blocksLeftToLayOut, this, [this] {
        if (!layoutAhead_.isActive())
            layoutAhead_.start();
    });
}

NativeTextView::~NativeTextView() {
    setTextViewDelegate(nullptr);
    layout_->setHost(nullptr);
}

void NativeTextView::setNativeDelegate(NativeTextViewDelegate* delegate) {
    native_ = delegate;
    setTextViewDelegate(delegate);
}

void NativeTextView::setConfiguration(const MarkdownEditorConfiguration& configuration) {
    configuration_ = configuration;
    const int h = int(std::lround(configuration_.textInsets.horizontal));
    const int v = int(std::lround(configuration_.textInsets.vertical));
    setViewportMargins(h, v, h, v);
    viewport()->update();
}

void NativeTextView::setBaseFont(const QFont& font) {
    baseFont_ = font;
    QTextEdit::setFont(font);
    viewport()->update();
}

double NativeTextView::lineHeight() const { return QFontMetricsF(baseFont_).lineSpacing(); }

// --- Text ---

void NativeTextView::setMarkdown(const QString& text) {
    QString documentText;
    const qsizetype oldLength = text_.text().size();
    breaks_ = LineBreaks::fromText(text, &documentText);
    loading_ = true;
    const bool undo = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false);
    setPlainText(documentText);
    document()->setUndoRedoEnabled(undo);
    // What the document really holds (it drops what it cannot keep).
    QString held = document()->toRawText();
    held.replace(QChar::ParagraphSeparator, u'\n');
    text_.assign(std::move(held));
    loading_ = false;
    forgetEditedSpan();
    undoRecords_.clear();
    undoIndex_ = 0;
    typedPairs_.clear();
    lastSelection_ = selectedRange();
    lastAnchor_ = textCursor().anchor();
    emit charactersEdited({0, oldLength, text_.text().size()});
    updatePlaceholderVisibility();
}

QString NativeTextView::bindingText() const {
    // A text of plain line feeds is its own file text: shared, not copied.
    if (!breaks_.hasByteOrderMark() && !breaks_.isMixed() && breaks_.typedKind() == LineBreaks::Kind::lineFeed)
        return text_.text();
    return breaks_.text(text_.text());
}

void NativeTextView::textChangedAt(int from, int removed, int) {
    if (loading_)
        return;
    const MarkdownDocumentLayout::CharacterEdit edit =
        MarkdownDocumentLayout::reconciledEdit(from, removed, text_.text().size(), document()->characterCount() - 1);
    QTextCursor span(document());
    span.setPosition(int(edit.location));
    span.setPosition(int(edit.location + edit.added), QTextCursor::KeepAnchor);
    QString inserted = span.selectedText();
    inserted.replace(QChar::ParagraphSeparator, u'\n');
    // A change of formats only (the layout announcing attribute edits) is no edit.
    if (edit.removed == edit.added && QStringView(text_.text()).mid(edit.location, edit.removed) == inserted)
        return;
    if (incomingBreaks_)
        breaks_ = *incomingBreaks_;
    else
        breaks_.edit(text_.text(), edit.location, edit.removed, inserted);
    text_.replace(edit.location, edit.removed, inserted);
    typedPairs_.edited(edit.location, edit.removed, edit.added);
    noteEditedSpan(edit.location, edit.removed, edit.added);
    emit charactersEdited({edit.location, edit.removed, edit.added});
    // A change past the view's own roads (a cursor of someone else's on the document):
    // nobody restyles it nor writes the binding unless it is announced.
    if (!applying_ && !outsideChangePending_) {
        outsideChangePending_ = true;
        QMetaObject::invokeMethod(this, &NativeTextView::announceOutsideChange, Qt::QueuedConnection);
    }
}

void NativeTextView::noteEditedSpan(qsizetype location, qsizetype removed, qsizetype added) {
    if (!editedRange_) {
        editedRange_ = TextRange{location, added};
        return;
    }
    // The span so far, carried over this change, joined with the change.
    const auto carried = [&](qsizetype position) {
        if (position <= location)
            return position;
        return position >= location + removed ? position - removed + added : location + added;
    };
    const qsizetype start = std::min(carried(editedRange_->location), location);
    const qsizetype end = std::max(carried(editedRange_->end()), location + added);
    editedRange_ = TextRange{start, end - start};
}

void NativeTextView::forgetEditedSpan() {
    editedRange_.reset();
    outsideChangePending_ = false;
}

void NativeTextView::announceOutsideChange() {
    if (!outsideChangePending_)
        return;  // an edit of the view's own announced it with its own
    announcingOutsideChange_ = true;
    cursorMoved();
    didChangeText();
    announcingOutsideChange_ = false;
    updatePlaceholderVisibility();
}

TextRange NativeTextView::clamped(TextRange range) const {
    const qsizetype length = text_.text().size();
    range.location = std::clamp<qsizetype>(range.location, 0, length);
    range.length = std::clamp<qsizetype>(range.length, 0, length - range.location);
    return range;
}

TextRange NativeTextView::selectedRange() const {
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

QList<TextRange> NativeTextView::selectedRanges() const { return {selectedRange()}; }

void NativeTextView::setSelectedRange(TextRange range) {
    range = clamped(range);
    QTextCursor cursor = textCursor();
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void NativeTextView::cursorMoved() {
    if (applying_ || loading_)
        return;
    const TextRange selection = selectedRange();
    typedPairs_.selectionChanged(selection);
    if (caretAtLineEnd_ && *caretAtLineEnd_ != textCursor().position()) {
        caretAtLineEnd_.reset();
        viewport()->update();
    }
    const qsizetype anchor = textCursor().anchor();
    if (selection == lastSelection_ && anchor == lastAnchor_)
        return;
    // The layout draws some things by the selection (a task's box or a bullet in
    // it gives way to its characters): the lines of the old and the new one.
    if (lastSelection_.location >= 0)
        layout_->damageRange(lastSelection_);
    layout_->damageRange(selection);
    lastSelection_ = selection;
    lastAnchor_ = anchor;
    if (native_)
        native_->selectionDidChange(*this);
    updateCaretVisibility();
}

bool NativeTextView::caretShouldShow() const {
    const TextRange selection = selectedRange();
    if (isReadOnly() || selection.length > 0 || selection.location > text_.text().size())
        return false;
    // The view draws it at the end of the line it ends.
    if (caretStandsAtLineEnd())
        return false;
    if (selection.location == text_.text().size())
        return true;
    // Inside a display formula drawn as a picture there is no text to stand in,
    // unless the formula's characters carry their drawing offset.
    const TextRange paragraph = text::paragraphRange(text_.text(), {selection.location, 0});
    for (const MarkdownTextStorage::Run& run : layout_->textStorage().runs(paragraph)) {
        if (!run.attributes->custom.value(MarkdownAttributeKey::latexIsBlock).toBool())
            continue;
        const TextAttributes& first = layout_->textStorage().attributes(run.range.location);
        if (!first.custom.contains(MarkdownAttributeKey::latexBlockOffsetY))
            return false;
    }
    return true;
}

bool NativeTextView::caretStandsAtLineEnd() const {
    return caretAtLineEnd_ && *caretAtLineEnd_ == textCursor().position();
}

QRect NativeTextView::shownCaretRect() const {
    if (!caretStandsAtLineEnd())
        return cursorRect();
    // The rectangle of the position before the white space ending the line,
    // moved on past that white space.
    QTextCursor before = textCursor();
    before.clearSelection();
    before.setPosition(int(*caretAtLineEnd_ - 1));
    const QTextBlock block = before.block();
    QRect rect = cursorRect(before);
    if (const QTextLayout* layout = block.layout()) {
        const int at = int(*caretAtLineEnd_ - block.position());
        const QTextLine line = layout->lineForTextPosition(at - 1);
        if (line.isValid())
            rect.translate(int(std::lround(line.cursorToX(at) - line.cursorToX(at - 1))), 0);
    }
    return rect;
}

bool NativeTextView::moveToWrappedLineEnd(bool select) {
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() < 2)
        return false;
    const int at = cursor.position() - block.position();
    // Standing at a line's end already, End has nowhere further to go on it.
    if (caretStandsAtLineEnd())
        return true;
    const QTextLine line = layout->lineForTextPosition(at);
    if (!line.isValid() || line.lineNumber() == layout->lineCount() - 1)
        return false;
    const int end = line.textStart() + line.textLength();
    const QString text = block.text();
    // A line broken inside a word has no white space to step over.
    if (end <= 0 || end >= text.size() || !text[end - 1].isSpace())
        return false;
    cursor.setPosition(block.position() + end, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
    caretAtLineEnd_ = cursor.position();
    updateCaretVisibility();
    viewport()->update();
    return true;
}

bool NativeTextView::moveToWrappedLineStart(bool select) {
    if (!caretStandsAtLineEnd())
        return false;
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const QTextLayout* layout = block.layout();
    const QTextLine line = layout ? layout->lineForTextPosition(cursor.position() - block.position() - 1) : QTextLine();
    if (!line.isValid())
        return false;
    cursor.setPosition(block.position() + line.textStart(), select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
    return true;
}

void NativeTextView::updateCaretVisibility() {
    const int width = caretShouldShow() ? 1 : 0;
    if (cursorWidth() != width)
        setCursorWidth(width);
}

// --- The choke point ---

bool NativeTextView::applyUserEdit(TextRange range, const QString& replacement) {
    if (isReadOnly())
        return false;
    // Refused edits count too: a typing rule may have made its own edit instead.
    typingPause_.noteTyping();
    beginEdit();
    const QString text = withDocumentBreaks(replacement);
    // Only a change that inserts text is given back by an undo of the rule: a
    // deletion a rule widens (Backspace taking a typed pair) is undone whole.
    if (!text.isEmpty())
        typedChange_ = TypedChange{clamped(range), text};
    const bool allowed = shouldChangeText(range, text);
    typedChange_.reset();
    if (allowed) {
        const TextRange target = clamped(range);
        applying_ = true;
        QTextCursor cursor = textCursor();
        cursor.setPosition(int(target.location));
        cursor.setPosition(int(target.end()), QTextCursor::KeepAnchor);
        if (text.isEmpty())
            cursor.removeSelectedText();
        else
            cursor.insertText(text);
        setTextCursor(cursor);
        applying_ = false;
        cursorMoved();
        didChangeText();
    }
    finishEdit();
    updatePlaceholderVisibility();
    revealCaret();
    // Between this key and the next, once the binding write queued above has let
    // the text before it go, that buffer is made ready for the next key.
    QMetaObject::invokeMethod(this, [this] { text_.prepareForNextKey(); }, Qt::QueuedConnection);
    return allowed;
}

void NativeTextView::beginEdit() {
    stableSelection_ = selectedRange();
    stableBreaks_ = breaks_;
}

void NativeTextView::finishEdit() {
    if (undoIndex_ > 0 && undoIndex_ == undoRecords_.size()) {
        undoRecords_.back().selectionAfter = selectedRange();
        undoRecords_.back().breaksAfter = breaks_;
    }
}

void NativeTextView::performProgrammaticEdit(TextRange range, const QString& replacement) {
    beginEdit();
    const bool applying = std::exchange(applying_, true);
    scrivlet::performProgrammaticEdit(*this, range, withDocumentBreaks(replacement));
    applying_ = applying;
    finishEdit();
    cursorMoved();
}

void NativeTextView::replaceCharacters(TextRange range, const QString& replacement) {
    if (!typedChange_) {
        EditableTextView::replaceCharacters(range, replacement);
        return;
    }
    const TypedChange typed = *std::exchange(typedChange_, std::nullopt);
    // The stretch both the typed change and the rule's touch, as the rule
    // leaves it: put over the typed change's result, it gives the rule's text.
    const qsizetype from = std::min(range.location, typed.range.location);
    const qsizetype to = std::max(range.end(), typed.range.end());
    const QString& before = text_.text();
    QString ruled = before.mid(from, range.location - from) + replacement + before.mid(range.end(), to - range.end());
    // The change as typed: typing, which joins the typing before it.
    QTextCursor cursor(document());
    cursor.setPosition(int(typed.range.location));
    cursor.setPosition(int(typed.range.end()), QTextCursor::KeepAnchor);
    cursor.insertText(typed.text);
    const TextRange afterTyping{typed.range.location + typed.text.size(), 0};
    if (undoIndex_ > 0 && undoIndex_ == undoRecords_.size()) {
        undoRecords_.back().selectionAfter = afterTyping;
        undoRecords_.back().breaksAfter = breaks_;
    }
    // The rule's edit, its own step, replaces only what differs.
    const QString& now = text_.text();
    qsizetype start = from;
    qsizetype end = to - typed.range.length + typed.text.size();
    qsizetype ruledStart = 0;
    qsizetype ruledEnd = ruled.size();
    const auto splitsPair = [](const QString& text, qsizetype at) {
        return at > 0 && at < text.size() && text[at].isLowSurrogate();
    };
    while (start < end && ruledStart < ruledEnd && now[start] == ruled[ruledStart] && !splitsPair(now, start + 1) &&
           !splitsPair(ruled, ruledStart + 1)) {
        ++start;
        ++ruledStart;
    }
    while (end > start && ruledEnd > ruledStart && now[end - 1] == ruled[ruledEnd - 1] && !splitsPair(now, end - 1) &&
           !splitsPair(ruled, ruledEnd - 1)) {
        --end;
        --ruledEnd;
    }
    stableSelection_ = afterTyping;
    stableBreaks_ = breaks_;
    EditableTextView::replaceCharacters({start, end - start}, ruled.mid(ruledStart, ruledEnd - ruledStart));
}

void NativeTextView::undoCommandAdded() {
    if (undoing_)
        return;
    // One record per step of the document's undo stack (typing that the document
    // joins to the step before adds none); the steps above the index are redo steps.
    undoRecords_.resize(undoIndex_);
    undoRecords_.push_back({pendingActionName_, stableSelection_, selectedRange(), stableBreaks_, breaks_});
    undoIndex_ = undoRecords_.size();
}

void NativeTextView::replaceText(TextRange range, const QString& text, const QString& actionName) {
    range = clamped(range);
    beginEdit();
    pendingActionName_ = actionName;
    performProgrammaticEdit(range, text);
    pendingActionName_.clear();
    const qsizetype end = range.location + withDocumentBreaks(text).size();
    setSelectedRange({end, 0});
    finishEdit();
    if (native_)
        native_->restyleRanges(*this, {text::paragraphRange(text_.text(), {range.location, end - range.location})});
    updatePlaceholderVisibility();
    scheduleWideTableOverlayUpdate();
}

bool NativeTextView::replaceFileText(const QString& fileText, const QString& actionName) {
    QString documentText;
    LineBreaks target = LineBreaks::fromText(fileText, &documentText);
    const QString& current = text_.text();
    ChangedStretch stretch = changedStretch(current, documentText);
    // Never between the halves of a surrogate pair.
    const auto splits = [](const QString& text, qsizetype at) { return at > 0 && at < text.size() && text[at].isLowSurrogate(); };
    while (stretch.head > 0 && (splits(current, stretch.head) || splits(documentText, stretch.head)))
        --stretch.head;
    while (stretch.tail > 0 && (splits(current, current.size() - stretch.tail) ||
                                splits(documentText, documentText.size() - stretch.tail)))
        --stretch.tail;
    if (stretch.head == current.size() && stretch.head == documentText.size())
        return false;
    const TextRange range{stretch.head, current.size() - stretch.head - stretch.tail};
    // The breaks the text will have are there before anyone hears of the change.
    incomingBreaks_ = std::move(target);
    replaceText(range, documentText.mid(stretch.head, stretch.addedIn(documentText)), actionName);
    incomingBreaks_.reset();
    return true;
}

bool NativeTextView::canUndo() const { return document()->isUndoAvailable(); }
bool NativeTextView::canRedo() const { return document()->isRedoAvailable(); }

QString NativeTextView::undoActionName() const {
    return canUndo() && undoIndex_ > 0 ? undoRecords_[undoIndex_ - 1].name : QString();
}

QString NativeTextView::redoActionName() const {
    return canRedo() && undoIndex_ < undoRecords_.size() ? undoRecords_[undoIndex_].name : QString();
}

void NativeTextView::undo() { step(true); }
void NativeTextView::redo() { step(false); }

void NativeTextView::step(bool back) {
    if ((back ? !canUndo() : !canRedo()) || isReadOnly())
        return;
    // The record of the step taken back (done again), whose selection returns.
    std::optional<UndoRecord> record;
    if (back && undoIndex_ > 0)
        record = undoRecords_[--undoIndex_];
    else if (!back && undoIndex_ < undoRecords_.size())
        record = undoRecords_[undoIndex_++];
    // A change past the view's roads still unannounced goes first, on its own.
    announceOutsideChange();
    if (native_)
        native_->willUndoOrRedo(*this);
    // A step back or forth is no typing: the brackets it brings are characters.
    typedPairs_.clear();
    undoing_ = true;
    applying_ = true;
    QTextCursor cursor = textCursor();
    if (back)
        document()->undo(&cursor);
    else
        document()->redo(&cursor);
    setTextCursor(cursor);
    if (record) {
        // A break the step brings back is the file's own again, not the typed kind.
        breaks_ = back ? record->breaksBefore : record->breaksAfter;
        setSelectedRange(back ? record->selectionBefore : record->selectionAfter);
    }
    applying_ = false;
    if (native_)
        native_->didUndoOrRedo(*this);
    forgetEditedSpan();
    cursorMoved();
    undoing_ = false;
    updatePlaceholderVisibility();
    revealCaret();
}

// --- The roads into the choke point ---

bool NativeTextView::deleteByMoving(QTextCursor::MoveOperation move) {
    const TextRange selection = selectedRange();
    if (selection.length > 0)
        return applyUserEdit(selection, {});
    QTextCursor cursor = textCursor();
    cursor.movePosition(move, QTextCursor::KeepAnchor);
    if (!cursor.hasSelection())
        return false;
    return applyUserEdit({cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()}, {});
}

TextRange NativeTextView::lineKillRange(bool wholeLine) const {
    QTextCursor cursor = textCursor();
    if (wholeLine) {
        cursor.select(QTextCursor::BlockUnderCursor);
        if (!cursor.hasSelection())
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    } else {
        const QTextBlock block = cursor.block();
        if (cursor.position() == block.position() + block.length() - 2)
            cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor);
        else
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    }
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void NativeTextView::cut() {
    const TextRange selection = selectedRange();
    if (selection.length == 0 || isReadOnly())
        return;
    copy();
    applyUserEdit(selection, {});
}

void NativeTextView::keyPressEvent(QKeyEvent* event) {
    inputEvent_ = InputEvent::keyDown;
    const auto done = [&] {
        event->accept();
        inputEvent_ = InputEvent::none;
    };
    // The view uses its find bar, as the platform's text views do.
    const QKeySequence pressed(event->keyCombination());
    const bool replacing = EditorFindBar::replaceShortcuts().contains(pressed);
    if (event->matches(QKeySequence::Find) || replacing) {
        EditorFindBar::of(*this).showFinding(replacing && !isReadOnly());
        return done();
    }
    if (event->matches(QKeySequence::Undo)) {
        undo();
        return done();
    }
    if (event->matches(QKeySequence::Redo)) {
        redo();
        return done();
    }
    if (event->matches(QKeySequence::Cut)) {
        cut();
        return done();
    }
    if ((event->matches(QKeySequence::MoveToEndOfLine) && moveToWrappedLineEnd(false)) ||
        (event->matches(QKeySequence::SelectEndOfLine) && moveToWrappedLineEnd(true)) ||
        (event->matches(QKeySequence::MoveToStartOfLine) && moveToWrappedLineStart(false)) ||
        (event->matches(QKeySequence::SelectStartOfLine) && moveToWrappedLineStart(true))) {
        revealCaret();
        return done();
    }
    // Up and Down from the end of a line go from that line, not from the next
    // one whose start is the same position.
    if (caretStandsAtLineEnd() &&
        (event->matches(QKeySequence::MoveToPreviousLine) || event->matches(QKeySequence::MoveToNextLine) ||
         event->matches(QKeySequence::SelectPreviousLine) || event->matches(QKeySequence::SelectNextLine))) {
        QTextCursor cursor = textCursor();
        const bool select = event->matches(QKeySequence::SelectPreviousLine) || event->matches(QKeySequence::SelectNextLine);
        cursor.setPosition(cursor.position() - 1, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        setTextCursor(cursor);
    }
    if (!isReadOnly()) {
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if (event->key() == Qt::Key_Backtab) {
            if (native_)
                native_->handleBacktab(*this);
            return done();
        }
        // The line kills of the X11 scheme (Ctrl+K, Ctrl+U) are edits like any other.
        if (event->matches(QKeySequence::DeleteEndOfLine) || event->matches(QKeySequence::DeleteCompleteLine)) {
            const TextRange killed = lineKillRange(event->matches(QKeySequence::DeleteCompleteLine));
            if (killed.length > 0)
                applyUserEdit(killed, {});
            return done();
        }
        if (event->matches(QKeySequence::DeleteStartOfWord)) {
            deleteByMoving(QTextCursor::PreviousWord);
            return done();
        }
        if (event->matches(QKeySequence::DeleteEndOfWord)) {
            deleteByMoving(QTextCursor::NextWord);
            return done();
        }
        if (modifiers == Qt::NoModifier) {
            switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                applyUserEdit(selectedRange(), QStringLiteral("\n"));
                return done();
            case Qt::Key_Tab:
                applyUserEdit(selectedRange(), QStringLiteral("\t"));
                return done();
            case Qt::Key_Backspace:
                deleteByMoving(QTextCursor::PreviousCharacter);
                return done();
            case Qt::Key_Delete:
                deleteByMoving(QTextCursor::NextCharacter);
                return done();
            default: break;
            }
        }
        if (!(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && typesText(event->text())) {
            applyUserEdit(selectedRange(), event->text());
            return done();
        }
    }
    QTextEdit::keyPressEvent(event);
    revealCaret();
    inputEvent_ = InputEvent::none;
}

void NativeTextView::inputMethodEvent(QInputMethodEvent* event) {
    preedit_ = event->preeditString();
    if (event->commitString().isEmpty() && event->replacementLength() == 0) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    TextRange range = selectedRange();
    if (event->replacementLength() > 0 || event->replacementStart() != 0)
        range = clamped({range.location + event->replacementStart(), event->replacementLength()});
    applyUserEdit(range, event->commitString());
    // The composition that goes on, without what was committed.
    QInputMethodEvent rest(event->preeditString(), event->attributes());
    QTextEdit::inputMethodEvent(&rest);
    if (!preedit_.isEmpty() && native_) {
        const TextRange caret = selectedRange();
        native_->restyleRanges(*this, {text::paragraphRange(text_.text(), {caret.location, 0})});
    }
}

bool NativeTextView::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasText() || QTextEdit::canInsertFromMimeData(source) ||
           PasteHandling::canPasteBeyondText(*source, bool(onPasteImage_));
}

QMimeData* NativeTextView::createMimeDataFromSelection() const {
    // The file's characters, with its own line breaks.
    const TextRange selection = selectedRange();
    auto* data = new QMimeData;
    data->setText(breaks_.text(text_.text(), selection.location, selection.length));
    return data;
}

void NativeTextView::insertFromMimeData(const QMimeData* source) {
    PasteHandling::paste(*this, *source, onPasteImage_);
}

void NativeTextView::setDropFilesHandler(DropFilesHandler handler) {
    if (!handler) {
        onDropFiles_ = nullptr;
        return;
    }
    onDropFiles_ = [handler = std::move(handler)](const QList<DroppedFile>& files, const FileDrop::Reply& reply) {
        reply(handler(files));
    };
}

void NativeTextView::dragEnterEvent(QDragEnterEvent* event) {
    QTextEdit::dragEnterEvent(event);
    FileDrop::offerCopy(*this, *event, onDropFiles_);
}

void NativeTextView::dragMoveEvent(QDragMoveEvent* event) {
    QTextEdit::dragMoveEvent(event);
    FileDrop::offerCopy(*this, *event, onDropFiles_);
}

void NativeTextView::dropEvent(QDropEvent* event) {
    if (FileDrop::performDrop(*this, *event, onDropFiles_))
        return;
    if (isReadOnly() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const QString text = event->mimeData()->text();
    qsizetype at = cursorForPosition(event->position().toPoint()).position();
    const TextRange dragged = selectedRange();
    const bool move = event->source() == this && event->proposedAction() == Qt::MoveAction && dragged.length > 0;
    if (move && at >= dragged.location && at <= dragged.end()) {
        event->ignore();
        return;
    }
    if (move && applyUserEdit(dragged, {}) && at > dragged.location)
        at -= dragged.length;
    setSelectedRange({at, 0});
    applyUserEdit({at, 0}, text);
    event->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void NativeTextView::mousePressEvent(QMouseEvent* event) {
    if (mouse_->mouseDown(*event)) {
        event->accept();
        return;
    }
    inputEvent_ = event->button() == Qt::LeftButton ? InputEvent::leftMouseDown : InputEvent::none;
    selectionAtPress_ = selectedRange();
    QTextEdit::mousePressEvent(event);
    inputEvent_ = InputEvent::none;
}

void NativeTextView::mouseMoveEvent(QMouseEvent* event) {
    inputEvent_ = (event->buttons() & Qt::LeftButton) ? InputEvent::leftMouseDragged : InputEvent::none;
    QTextEdit::mouseMoveEvent(event);
    inputEvent_ = InputEvent::none;
    mouse_->mouseMoved(*event);
}

void NativeTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        mouse_->mouseUp();
    inputEvent_ = event->button() == Qt::LeftButton ? InputEvent::leftMouseUp : InputEvent::none;
    const bool click = event->button() == Qt::LeftButton && selectedRange().length == 0;
    QTextEdit::mouseReleaseEvent(event);
    if (click && native_) {
        const qsizetype at = cursorForPosition(event->position().toPoint()).position();
        const TextAttributes& here = layout_->textStorage().attributes(at);
        if (here.link && native_->clickedOnLink(*this, here.link->toString())) {
            // The link opens; the person did not mean to edit it.
            setSelectedRange(selectionAtPress_);
            event->accept();
        }
    }
    // The end of a drag selection: one more selection report, so a restyle put off
    // during the drag happens now.
    lastAnchor_ = -1;
    cursorMoved();
    inputEvent_ = InputEvent::none;
}

bool NativeTextView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const qsizetype at = cursorForPosition(help->pos()).position();
        const TextAttributes& here = layout_->textStorage().attributes(at);
        if (here.link && native_) {
            QToolTip::showText(help->globalPos(),
                               Qt::convertFromPlainText(here.link->toString() + u'\n' +
                                                        tr("Click to open. With the caret in the link, a click "
                                                           "places the caret."),
                                                        Qt::WhiteSpaceNormal),
                               viewport());
            return true;
        }
        QToolTip::hideText();
    }
    return QTextEdit::viewportEvent(event);
}

void NativeTextView::contextMenuEvent(QContextMenuEvent* event) {
    // Our own items: the standard ones would edit past the choke point.
    QMenu menu(this);
    const bool editable = !isReadOnly();
    const bool selected = selectedRange().length > 0;
    const auto name = [](const QString& base, const QString& action) {
        return action.isEmpty() ? base : base + u' ' + action;
    };
    QAction* undoAction = menu.addAction(name(tr("Undo"), undoActionName()), this, &NativeTextView::undo);
    undoAction->setEnabled(editable && canUndo());
    QAction* redoAction = menu.addAction(name(tr("Redo"), redoActionName()), this, &NativeTextView::redo);
    redoAction->setEnabled(editable && canRedo());
    menu.addSeparator();
    menu.addAction(tr("Cut"), this, &NativeTextView::cut)->setEnabled(editable && selected);
    menu.addAction(tr("Copy"), this, &QTextEdit::copy)->setEnabled(selected);
    menu.addAction(tr("Paste"), this, &QTextEdit::paste)->setEnabled(editable && canPaste());
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &QTextEdit::selectAll);
    const qsizetype index = event->reason() == QContextMenuEvent::Mouse ? cursorForPosition(event->pos()).position()
                                                                         : selectedRange().location;
    const std::unique_ptr<QMenu> shown = native_ ? native_->menuForEvent(*this, menu, index) : nullptr;
    (shown ? shown.get() : &menu)->exec(event->globalPos());
}

// --- Placeholder ---

void NativeTextView::setPlaceholder(const std::optional<QString>& placeholder) {
    if (!placeholder) {
        delete placeholder_;
        placeholder_ = nullptr;
        return;
    }
    if (!placeholder_) {
        placeholder_ = new PlaceholderLabelView(this);
        placeholder_->setFont(baseFont_);
    }
    placeholder_->setText(*placeholder);
    const QMargins insets = viewportMargins();
    const QRect frame(insets.left(), insets.top(), std::max(0, width() - insets.left() - insets.right()),
                      std::max(0, height() - insets.top()));
    if (placeholder_->geometry() != frame)
        placeholder_->setGeometry(frame);
    updatePlaceholderVisibility();
    if (placeholder_->isVisible())
        applyManagedFrameSize(width());
}

void NativeTextView::updatePlaceholderVisibility() {
    if (!placeholder_)
        return;
    const bool hidden = !text_.text().isEmpty();
    if (placeholder_->isHidden() != hidden)
        placeholder_->setHidden(hidden);
}

// --- Managed frame ---

ClampedScrollView* NativeTextView::enclosingScrollView() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<ClampedScrollView*>(w))
            return scroll;
    }
    return nullptr;
}

namespace {
double headerHeightOf(const QWidget* view) {
    const auto* container = qobject_cast<const NativeTextViewContainer*>(view->parentWidget());
    return container ? container->headerHeight() : 0;
}
}  // namespace

void NativeTextView::layOutAhead() {
    // What shows first, then a long text a slice per turn of the event loop, its
    // content height growing from estimates to the laid-out height as it goes.
    layout_->ensureLayout(visibleRect().bottom());
    // A view not shown yet has its width still to come: what it laid out ahead now
    // would be laid out again before the first frame. A person's key lays out what
    // shows and no more: the text below is the slices' work once typing pauses.
    const bool ahead = isVisible() && !typingPause_.isActive();
    if ((ahead && layout_->ensureLayoutSlice(layoutAheadBudget)) || layout_->isFullyLaidOut() ||
        layoutAhead_.isActive())
        return;
    layoutAhead_.start();
}

void NativeTextView::layOutAheadSlice() {
    // Below what shows (a paint lays out what it shows): it waits while a person types.
    if (typingPause_.holdBack(layoutAhead_))
        return;
    const bool done = layout_->ensureLayoutSlice(layoutSliceBudget);
    if (ClampedScrollView* scroll = enclosingScrollView()) {
        const double line = lineHeight();
        const double content = measureContentHeight(false, line);
        const double overscroll = bottomOverscroll(content, scroll->visibleHeight(), line);
        if (std::abs(content - baseContentHeight_) > 0.5 || std::abs(overscroll - activeBottomOverscroll_) > 0.5) {
            baseContentHeight_ = content;
            activeBottomOverscroll_ = overscroll;
            applyManagedFrameSize(width());
        }
    }
    if (!done)
        layoutAhead_.start();
}

void NativeTextView::updateManagedFrame(ClampedScrollView* scrollView, std::optional<double> width, const QString& reason) {
    if (reason == u"?")
        pendingFullLayoutMeasure_ = true;
    const double line = lineHeight();
    const double content = measureContentHeight(pendingFullLayoutMeasure_, line);
    const double visible = scrollView ? scrollView->visibleHeight() : 0;
    const double overscroll = bottomOverscroll(content, visible, line);
    if (std::abs(content - baseContentHeight_) > 0.5 || std::abs(overscroll - activeBottomOverscroll_) > 0.5) {
        baseContentHeight_ = content;
        activeBottomOverscroll_ = overscroll;
        applyManagedFrameSize(width.value_or(this->width()));
    } else {
        pendingFullLayoutMeasure_ = false;
    }
}

double NativeTextView::measureContentHeight(bool fullLayout, double lineHeight) {
    const double inset = configuration_.textInsets.vertical;
    const double minimum = std::ceil(2 * inset + std::max(lineHeight, 0.0));
    if (fullLayout)
        layOutAhead();
    const double bottom = layout_->documentSize().height();
    return std::max(std::ceil(2 * inset + bottom), minimum);
}

double NativeTextView::bottomOverscroll(double contentHeight, double visibleHeight, double lineHeight) const {
    const OverscrollPolicy& policy = configuration_.overscroll;
    const double e = contentHeight + headerHeightOf(this);
    double progress = (e - policy.activationStartFraction * visibleHeight) /
                      std::max(1.0, policy.activationRangeFraction * visibleHeight);
    if (progress <= 0)
        return 0;
    progress = std::min(progress, 1.0);
    const double band = std::max(policy.minPoints, std::min(policy.maxPoints, policy.percent * visibleHeight));
    const double extra = std::max(0.0, std::floor(band - lineHeight));
    return std::floor((extra + std::max(0.0, visibleHeight - e)) * progress);
}

double NativeTextView::readingFrameWidth(double width) const {
    if (!configuration_.readingWidth)
        return std::max(0.0, width);
    const double wanted = 2 * configuration_.textInsets.horizontal + *configuration_.readingWidth;
    // The reading width is the most the text takes: a narrower pane wraps it.
    const auto* container = qobject_cast<const NativeTextViewContainer*>(parentWidget());
    return container && container->width() > 0 ? std::min(wanted, double(container->width())) : wanted;
}

void NativeTextView::applyManagedFrameSize(double width) {
    const ClampedScrollView* scroll = enclosingScrollView();
    const double visible = scroll ? std::max(0.0, scroll->visibleHeight() - headerHeightOf(this)) : 0;
    const double height = std::max(std::max(0.0, std::ceil(baseContentHeight_ + activeBottomOverscroll_)), visible);
    const double w = readingFrameWidth(width);
    if (std::abs(w - this->width()) > 0.5 || std::abs(height - this->height()) > 0.5) {
        isApplyingManagedFrameSize_ = true;
        resize(int(std::lround(w)), int(std::lround(height)));
        isApplyingManagedFrameSize_ = false;
        auto* container = qobject_cast<NativeTextViewContainer*>(parentWidget());
        if (container && !container->isRestacking())
            container->restack(false);
    }
}

void NativeTextView::refreshBottomOverscroll(ClampedScrollView* scrollView) {
    if (!scrollView)
        return;
    const double overscroll = bottomOverscroll(baseContentHeight_, scrollView->visibleHeight(), lineHeight());
    if (std::abs(overscroll - activeBottomOverscroll_) > 0.5) {
        activeBottomOverscroll_ = overscroll;
        applyManagedFrameSize(width());
    }
}

void NativeTextView::centerForReadingWidth(double containerWidth) {
    if (!configuration_.readingWidth)
        return;
    const double wanted = 2 * configuration_.textInsets.horizontal + *configuration_.readingWidth;
    const double x = std::max(0.0, std::floor((containerWidth - wanted) / 2));
    if (std::abs(x - pos().x()) > 0.5) {
        const double dx = int(x) - pos().x();
        move(int(x), pos().y());
        realignWideTableOverlays(dx);
    }
    // A pane narrower than the reading width takes the text at its own width.
    if (std::abs(readingFrameWidth(width()) - width()) > 0.5)
        requestFrameSize(QSizeF(readingFrameWidth(width()), height()));
}

void NativeTextView::requestFrameSize(QSizeF size) {
    if (isApplyingManagedFrameSize_) {
        resize(size.toSize());
        return;
    }
    ClampedScrollView* scroll = enclosingScrollView();
    if (!scroll) {
        baseContentHeight_ = std::max(size.height(), 0.0);
        resize(size.toSize());
        return;
    }
    if (std::abs(size.width() - width()) <= 0.5) {
        updateManagedFrame(scroll, size.width(), QStringLiteral("setFrameSize"));
        return;
    }
    pendingFullLayoutMeasure_ = true;
    isApplyingManagedFrameSize_ = true;
    resize(int(std::lround(size.width())), height());
    isApplyingManagedFrameSize_ = false;
    updateManagedFrame(scroll, size.width(), QStringLiteral("setFrameSize"));
}

void NativeTextView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    scheduleWideTableOverlayUpdate();
    if (placeholder_) {
        const QMargins insets = viewportMargins();
        placeholder_->setGeometry(insets.left(), insets.top(), std::max(0, width() - insets.left() - insets.right()),
                                  std::max(0, height() - insets.top()));
    }
}

void NativeTextView::scrollRangeToVisible(TextRange range) {
    ClampedScrollView* scroll = enclosingScrollView();
    if (!scroll || !scroll->widget())
        return;
    range = clamped(range);
    QTextCursor cursor(document());
    cursor.setPosition(int(range.location));
    QRect rect = cursorRect(cursor);
    rect.translate(viewport()->pos());
    const QPoint inContainer = mapTo(scroll->widget(), rect.topLeft());
    const double before = scroll->clipY();
    scroll->ensureVisible(inContainer.x(), inContainer.y() + rect.height() / 2, 0, rect.height() / 2 + 24);
    // Where the range shows is where the view is to stay: a resize settling
    // does not take it back to where it was before (the caret would hide).
    if (scroll->clipY() != before)
        scroll->scrollClipTo(scroll->clipY());
}

void NativeTextView::keepShownInPlace(double delta) {
    ClampedScrollView* scroll = enclosingScrollView();
    if (!scroll) {
        viewport()->update();
        return;
    }
    if (painting_) {
        // The paint under way draws the moved text where the view stands: once
        // it is done the view follows, and paints what shows again.
        QMetaObject::invokeMethod(
            this,
            [this, delta] {
                keepShownInPlace(delta);
                viewport()->update();
            },
            Qt::QueuedConnection);
        return;
    }
    // The frame grows before the scroll position follows, and shrinks after it,
    // so that the scroll range holds both positions.
    const auto frame = [&] { updateManagedFrame(scroll, std::nullopt, QStringLiteral("heightChangedAbove")); };
    if (delta > 0)
        frame();
    const bool followed = scroll->followContent(delta);
    if (delta < 0)
        frame();
    if (!followed) {
        viewport()->update();
        return;
    }
    // What was asked to be painted and is not painted yet stood where the text
    // stood: the text below the lines above moved on by `delta`, and so does
    // what is to be painted of it.
    if (!unpainted_.isEmpty()) {
        const QRegion moved = unpainted_.translated(0, int(std::lround(delta)));
        unpainted_ += moved;
        viewport()->update(moved);
    }
}

void NativeTextView::noteDamage(const QRectF& rect) {
    // A view not shown paints nothing: what it asks is dropped.
    if (!viewport()->isVisible())
        return;
    unpainted_ += rect.toAlignedRect();
    // A few rectangles are plenty: past them their bounds, so that a burst of
    // damage adds to it at no growing cost.
    if (unpainted_.rectCount() > 16)
        unpainted_ = unpainted_.boundingRect();
}

void NativeTextView::paintEvent(QPaintEvent* event) {
    painting_ = true;
    QTextEdit::paintEvent(event);
    painting_ = false;
    if (caretStandsAtLineEnd() && !isReadOnly() && !textCursor().hasSelection() && hasFocus()) {
        QPainter painter(viewport());
        const QRect caret = shownCaretRect();
        painter.fillRect(QRect(caret.left(), caret.top(), 1, caret.height()), palette().color(QPalette::Text));
    }
    unpainted_ = {};
}

void NativeTextView::revealCaret() {
    if (enclosingScrollView())
        scrollRangeToVisible({textCursor().position(), 0});
}

// --- Styling and layout host ---

void NativeTextView::setTypingAttributes(const TextAttributes& attributes) {
    layout_->setTypingAttributes(std::make_shared<const TextAttributes>(attributes));
}

MarkdownTextStorage* NativeTextView::textStorage() { return &layout_->textStorage(); }

// The layout asks for the lines whose characters or attributes changed (and what
// they moved) to be painted again, and the text control for the caret and the
// selection: a restyle of a line leaves the rest of the view as it was drawn.
// What the drawing takes from outside the attributes (the configuration, the
// fonts) repaints the whole view where it changes.
void NativeTextView::setNeedsDisplayInVisibleRect() {}

QRectF NativeTextView::visibleRect() const {
    QRect visible = viewport()->visibleRegion().boundingRect();
    if (visible.isEmpty()) {
        // Not shown yet (or hidden): what the enclosing scroll view's clip would show.
        // The view stands as tall as its text, so its whole rectangle would have a
        // long text laid out and styled whole before the first frame.
        visible = viewport()->rect();
        if (const ClampedScrollView* scroll = enclosingScrollView()) {
            const QWidget* clip = scroll->viewport();
            visible &= QRect(-viewport()->mapTo(clip, QPoint(0, 0)), clip->size());
        }
    }
    return QRectF(visible);
}

std::optional<double> NativeTextView::shownTop() const {
    if (!enclosingScrollView())
        return std::nullopt;
    return visibleRect().top();
}

std::optional<double> NativeTextView::backingScaleFactor() const {
    if (const QWidget* top = window(); top && top->windowHandle())
        return top->devicePixelRatioF();
    return std::nullopt;
}

}  // namespace scrivlet

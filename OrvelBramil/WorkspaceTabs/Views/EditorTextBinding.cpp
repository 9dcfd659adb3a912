/*
 * Keeps a plain text editor's document and an EditorBuffer's text in step while preserving each
 * line break exactly as the file has it. The document has one block per line, or several for a
 * long line, and a property on a block's format names the break before it. load() and takeAsEdit()
 * carry the buffer's text into the document; documentChanged() carries edits back, changing only
 * the stretch that was touched. breaks_ mirrors the kinds of all breaks in block order and
 * displayLength_ the document's length, both as of the last change handled. suppress_ keeps the
 * binding's own loading from being taken for an edit.
 */
#include "OrvelBramil/WorkspaceTabs/Views/EditorTextBinding.h"

#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewParts.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace orvel {
namespace {

// The block format property that names the break before a block. Blocks
// without it follow the file's own line end.
constexpr int kBreakProperty = QTextFormat::UserProperty + 0x0B17;

// U+2029 is what selectedText() returns between blocks, so the display text uses it for every kind
// of break, and a break found in a selection is looked up in the block that follows it.
constexpr char16_t kParagraph = 0x2029;
constexpr char16_t kFrameStart = 0xFDD0;
constexpr char16_t kFrameEnd = 0xFDD1;

// The characters a text document turns into a block break (QTextCursor's
// insertText splits at these, "\r\n" counting once).
bool startsBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == kParagraph || u == kFrameStart || u == kFrameEnd;
}

}  // namespace

EditorTextBinding::EditorTextBinding(QPlainTextEdit* editor, EditorBuffer* buffer)
    : QObject(editor), editor_(editor), buffer_(buffer) {
    // Only the document the editor has now is followed; a document set on the editor later would
    // not be connected.
    connect(editor->document(), &QTextDocument::contentsChange, this, &EditorTextBinding::documentChanged);
}

QTextDocument* EditorTextBinding::document() const { return editor_ ? editor_->document() : nullptr; }

// Has to agree with the length of breakText() for each kind. In the document every break counts as
// one character, so callers add this length minus one: 1 for "\r\n", 0 for "\n" and -1 for a soft
// break.
int EditorTextBinding::bufferLength(Break kind) {
    switch (kind) {
    case Break::Soft: return 0;
    case Break::CarriageReturnLineFeed: return 2;
    default: return 1;
    }
}

QString EditorTextBinding::breakText(Break kind) {
    switch (kind) {
    case Break::Soft: return {};
    case Break::LineFeed: return QStringLiteral("\n");
    case Break::CarriageReturnLineFeed: return QStringLiteral("\r\n");
    case Break::CarriageReturn: return QStringLiteral("\r");
    case Break::Paragraph: return QString(QChar(kParagraph));
    case Break::FrameStart: return QString(QChar(kFrameStart));
    case Break::FrameEnd: return QString(QChar(kFrameEnd));
    }
    return {};
}

EditorTextBinding::Break EditorTextBinding::breakBefore(const QTextBlock& block) const {
    const QVariant kind = block.blockFormat().property(kBreakProperty);
    // A block without the property follows newBreak_, which is why blocks that arise from ordinary
    // typing need no mark.
    return kind.isValid() ? Break(kind.toInt()) : newBreak_;
}

void EditorTextBinding::markBreakBefore(QTextBlock block, Break kind) {
    QTextBlockFormat format = block.blockFormat();
    // The file's own kind is stored as no property at all, the same form that insertWithBreaks()
    // gives to new breaks.
    if (kind == newBreak_)
        format.clearProperty(kBreakProperty);
    else
        format.setProperty(kBreakProperty, int(kind));
    QTextCursor(block).setBlockFormat(format);
}

void EditorTextBinding::load() {
    QTextDocument* doc = document();
    if (!doc || !buffer_)
        return;
    const QString& text = buffer_->text();
    // The first line end or paragraph separator found decides the file's own kind, with "\n" when
    // there is none. For "a\r\nb\nc" that is "\r\n": breaks_ becomes "\r\n", "\n", and only the
    // block holding "c" gets a mark.
    newBreak_ = Break::LineFeed;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\n' || u == kParagraph) {
            newBreak_ = u == u'\n' ? Break::LineFeed : Break::Paragraph;
            break;
        }
        if (u == u'\r') {
            newBreak_ = i + 1 < text.size() && text[i + 1] == u'\n' ? Break::CarriageReturnLineFeed
                                                                    : Break::CarriageReturn;
            break;
        }
    }

    QString display;
    display.reserve(text.size() + text.size() / chunkLength + 1);
    breaks_.clear();
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (startsBreak(c)) {
            breaks_.push_back(readBreak(text, i));
            display += QChar(kParagraph);
            run = 0;
            continue;
        }
        // Counted in UTF-16 units. No cut is made at the end of the text or just before a real
        // break, as it would leave an empty block.
        display += c;
        // A long line is cut into blocks, never inside a surrogate pair.
        if (++run >= chunkLength && !c.isHighSurrogate() && i + 1 < text.size() && !startsBreak(text[i + 1])) {
            breaks_.push_back(Break::Soft);
            display += QChar(kParagraph);
            run = 0;
        }
    }

    // Without this, documentChanged() would write to the buffer while the blocks are still
    // unmarked and breaks_ already describes the new text.
    suppress_ = true;
    editor_->setPlainText(display);
    // The marks are part of the loaded text, not an edit to undo.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextBlock block = doc->begin();
    for (const Break kind : breaks_) {
        block = block.next();
        if (kind != newBreak_)
            markBreakBefore(block, kind);
    }
    doc->setUndoRedoEnabled(undo);
    // characterCount() includes the document's final break, which stands for nothing in the
    // buffer.
    displayLength_ = doc->characterCount() - 1;
    suppress_ = false;
}

// Brings a text set on the buffer from elsewhere into the document as one undoable edit, where
// load() would drop the undo history. If "abXd" becomes "abYYd", with a head of 2 and a tail of 1,
// positions 2 to 3 are replaced by "YY".
void EditorTextBinding::takeAsEdit() {
    QTextDocument* doc = document();
    if (!doc || !buffer_)
        return;
    const QString before = documentText();
    const QString after = buffer_->text();
    // Equal texts return before the document is touched, so cursor and undo history stay as they
    // are.
    if (before == after)
        return;
    const scrivlet::ChangedStretch stretch = wholeCharacterStretch(before, after);
    const int from = documentPosition(stretch.head);
    const int to = documentPosition(before.size() - stretch.tail);
    suppress_ = true;
    QTextCursor cursor(doc);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    // The break before the first block touched stays; a removal across
    // blocks leaves that block with the format of the last one it joined.
    const QTextBlockFormat first = doc->findBlock(from).blockFormat();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.setBlockFormat(first);
    insertWithBreaks(cursor, after.mid(stretch.head, stretch.addedIn(after)), true);
    cursor.endEditBlock();
    suppress_ = false;
    // documentChanged() was held off during the edit, so breaks_ and displayLength_ are still
    // those of the old document.
    rebuildBreaks();
    // Whatever the document could not stand for exactly is loaded whole.
    if (documentText() != after)
        return load();
    // Blocks may grow to twice chunkLength before they are cut, so typing in a full one does not
    // split it at each key. The cut waits for the event loop, and splitQueued_ keeps it to one
    // pending call.
    if (longestBlock() > 2 * chunkLength && !splitQueued_) {
        splitQueued_ = true;
        QTimer::singleShot(0, this, &EditorTextBinding::splitLongBlocks);
    }
}

// The reverse of bufferOffset(). In "a\r\nb", offset 3 skips one character and a break of two, and
// gives position 2, the start of the second block. It relies on breaks_ still matching the
// document.
int EditorTextBinding::documentPosition(qsizetype offset) const {
    QTextDocument* doc = document();
    qsizetype start = 0;
    int index = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next(), ++index) {
        const qsizetype length = block.length() - 1;
        // At a soft break the same offset fits two positions, and the end of the earlier block is
        // taken. An offset between "\r" and "\n" gives -1 here, which is also the end of the
        // earlier block.
        if (offset <= start + length || size_t(index) >= breaks_.size())
            return block.position() + int(std::min(offset - start, length));
        start += length + bufferLength(breaks_[size_t(index)]);
    }
    return doc->characterCount() - 1;
}

void EditorTextBinding::insertWithBreaks(QTextCursor& cursor, const QString& text, bool exactBreaks) {
    qsizetype begin = 0;
    // Runs one step past the end so that the text after the last break is inserted too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !startsBreak(text[i]))
            continue;
        if (i > begin)
            cursor.insertText(text.mid(begin, i - begin));
        if (i == text.size())
            break;
        const Break kind = readBreak(text, i);
        // Without `exactBreaks`, a new break of the file's own kind, whatever
        // the block it splits says.
        QTextBlockFormat format = cursor.blockFormat();
        if (!exactBreaks || kind == newBreak_)
            format.clearProperty(kBreakProperty);
        else
            format.setProperty(kBreakProperty, int(kind));
        cursor.insertBlock(format, cursor.charFormat());
        begin = i + 1;
    }
}

void EditorTextBinding::rebuildBreaks() {
    QTextDocument* doc = document();
    breaks_.clear();
    // The first block has no break before it, so breaks_[0] belongs to the second block and there
    // is one entry fewer than blocks.
    for (QTextBlock block = doc->begin().next(); block.isValid(); block = block.next())
        breaks_.push_back(breakBefore(block));
    displayLength_ = doc->characterCount() - 1;
}

// Expects text[i] to start a break. For "\r\n" it leaves i on the "\n", so the caller's own
// increment steps past the pair.
EditorTextBinding::Break EditorTextBinding::readBreak(const QString& text, qsizetype& i) {
    switch (text[i].unicode()) {
    case u'\r':
        if (i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
            return Break::CarriageReturnLineFeed;
        }
        return Break::CarriageReturn;
    case kParagraph: return Break::Paragraph;
    case kFrameStart: return Break::FrameStart;
    case kFrameEnd: return Break::FrameEnd;
    default: return Break::LineFeed;
    }
}

// Position 10 behind two "\r\n" breaks and one soft break is buffer offset 10 + 1 + 1 - 1 = 11.
qsizetype EditorTextBinding::bufferOffset(int breaksBefore, int position) const {
    qsizetype offset = position;
    for (int i = 0; i < breaksBefore; ++i)
        offset += bufferLength(breaks_[size_t(i)]) - 1;
    return offset;
}

// Called when the document has already changed, while breaks_, displayLength_ and the buffer still
// describe the state before. The change is worked out from the two, and whenever the numbers do
// not fit, resynchronise() rebuilds everything from the document.
void EditorTextBinding::documentChanged(int position, int removed, int added) {
    QTextDocument* doc = document();
    if (suppress_ || !doc || !buffer_)
        return;
    const int newLength = doc->characterCount() - 1;
    if (position < 0 || position > displayLength_)
        return resynchronise();
    // Qt counts the document's final break in changes that reach the end.
    removed = std::clamp(removed, 0, displayLength_ - position);
    added = std::clamp(added, 0, newLength - position);
    // What lies outside the change must be equally long before and after: replacing 3 of 10
    // characters by 5 gives 12, and 10 - 3 equals 12 - 5.
    if (displayLength_ - removed != newLength - added)
        return resynchronise();

    const QTextBlock first = doc->findBlock(position);
    const int breaksBefore = first.blockNumber();
    QTextCursor range(doc);
    range.setPosition(position);
    range.setPosition(position + added, QTextCursor::KeepAnchor);
    const QString inserted = range.selectedText();
    const int newBreaks = int(inserted.count(QChar(kParagraph)));
    // Qt reports how many characters went, not how many breaks. With 4 breaks before, 3 now and 1
    // of them new, 2 were removed.
    const int removedBreaks = int(breaks_.size()) - (doc->blockCount() - 1) + newBreaks;
    if (removedBreaks < 0 || breaksBefore + removedBreaks > int(breaks_.size()))
        return resynchronise();

    std::vector<Break> kinds;
    kinds.reserve(size_t(newBreaks));
    QString replacement;
    replacement.reserve(inserted.size());
    QTextBlock block = first;
    for (const QChar c : inserted) {
        if (c.unicode() != kParagraph) {
            replacement += c;
            continue;
        }
        block = block.next();
        kinds.push_back(breakBefore(block));
        replacement += breakText(kinds.back());
    }

    // The start and the removed length are measured with the old breaks, so both must be worked
    // out before breaks_ is changed below. Joining two lines over a "\r\n" removes 1 document
    // character but 2 from the buffer; over a soft break it removes 0.
    const qsizetype start = bufferOffset(breaksBefore, position);
    qsizetype removedLength = removed;
    for (int i = breaksBefore; i < breaksBefore + removedBreaks; ++i)
        removedLength += bufferLength(breaks_[size_t(i)]) - 1;
    const auto at = breaks_.begin() + breaksBefore;
    breaks_.erase(at, at + removedBreaks);
    breaks_.insert(breaks_.begin() + breaksBefore, kinds.begin(), kinds.end());
    displayLength_ = newLength;

    // Only the blocks the change touched can have grown, so the others are not measured. The split
    // is queued because this runs inside the document's own change signal.
    for (QTextBlock b = first; b.isValid() && b.position() <= position + added; b = b.next()) {
        if (b.length() > 2 * chunkLength && !splitQueued_) {
            splitQueued_ = true;
            QTimer::singleShot(0, this, &EditorTextBinding::splitLongBlocks);
        }
    }

    QString text = buffer_->text();
    if (start + removedLength > text.size())
        return resynchronise();
    // Breaks alone that stand for nothing (a long line cut anew) change no text.
    if (removedLength == 0 && replacement.isEmpty())
        return;
    text.replace(start, removedLength, replacement);
    buffer_->updateText(text, false);
}

QString EditorTextBinding::documentText() const {
    QTextDocument* doc = document();
    QString text;
    for (QTextBlock block = doc ? doc->begin() : QTextBlock(); block.isValid(); block = block.next()) {
        if (block != doc->begin())
            text += breakText(breakBefore(block));
        text += block.text();
    }
    return text;
}

void EditorTextBinding::resynchronise() {
    // The document and the formats of its blocks say everything: rebuild the
    // buffer's text from them.
    QTextDocument* doc = document();
    if (!doc || !buffer_)
        return;
    // Also resets displayLength_, so the next change is measured from the document as it is now.
    rebuildBreaks();
    buffer_->updateText(documentText(), false);
}

// Cuts pieces of chunkLength off a block until at most twice that is left: a line of five times
// chunkLength becomes blocks of 1, 1, 1 and 2. These edits are not suppressed; documentChanged()
// records the soft breaks, and the buffer's text comes out the same.
void EditorTextBinding::splitLongBlocks() {
    splitQueued_ = false;
    QTextDocument* doc = document();
    if (!doc)
        return;
    QTextCursor cursor(doc);
    bool joined = false;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        while (block.length() - 1 > 2 * chunkLength) {
            const QString text = block.text();
            int cut = chunkLength;
            // The cut would fall inside a surrogate pair, so it moves behind the pair's second
            // half.
            if (text[cut - 1].isHighSurrogate())
                ++cut;
            if (!joined) {
                // Part of the edit that made the line long: one undo step.
                cursor.joinPreviousEditBlock();
                joined = true;
            }
            cursor.setPosition(block.position() + cut);
            QTextBlockFormat format = block.blockFormat();
            format.setProperty(kBreakProperty, int(Break::Soft));
            cursor.insertBlock(format);
            // Goes on with the rest behind the cut, which may still be too long.
            block = cursor.block();
        }
    }
    if (joined)
        cursor.endEditBlock();
}

void EditorTextBinding::insertText(QTextCursor& cursor, const QString& text) {
    cursor.beginEditBlock();
    if (cursor.hasSelection())
        cursor.removeSelectedText();
    // Line ends within the text become the file's own kind, so "\n" put into a "\r\n" file is
    // written as "\r\n".
    insertWithBreaks(cursor, text, false);
    cursor.endEditBlock();
}

// Takes document positions, in either order and limited to the document, and returns the text as
// the buffer spells it: a soft break inside the range adds nothing, a "\r\n" break adds both
// characters.
QString EditorTextBinding::bufferText(int from, int to) const {
    QTextDocument* doc = document();
    if (!doc)
        return {};
    QTextCursor range(doc);
    range.setPosition(std::clamp(from, 0, doc->characterCount() - 1));
    range.setPosition(std::clamp(to, 0, doc->characterCount() - 1), QTextCursor::KeepAnchor);
    const QString shown = range.selectedText();
    QTextBlock block = doc->findBlock(range.selectionStart());
    QString text;
    text.reserve(shown.size());
    for (const QChar c : shown) {
        if (c.unicode() != kParagraph) {
            text += c;
            continue;
        }
        block = block.next();
        text += breakText(breakBefore(block));
    }
    return text;
}

// Returns true when the key has been dealt with here and false when the editor should handle it as
// usual.
bool EditorTextBinding::handleKey(QKeyEvent* event) {
    if (!editor_ || editor_->isReadOnly())
        return false;
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (modifiers != Qt::NoModifier)
        return false;
    QTextCursor cursor = editor_->textCursor();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift+Return too: a plain text file has no line separator of its own.
        insertText(cursor, QStringLiteral("\n"));
        break;
    case Qt::Key_Backspace:
        // A soft break is not a character of the file, so a plain Backspace at the start of its
        // block would only join two pieces of one line. The cursor steps over the break first and
        // deletes the character before it; Delete does the same forwards.
        if (cursor.hasSelection() || !cursor.atBlockStart() || cursor.atStart() ||
            breakBefore(cursor.block()) != Break::Soft)
            return false;
        cursor.movePosition(QTextCursor::PreviousCharacter);
        cursor.deletePreviousChar();
        break;
    case Qt::Key_Delete:
        if (cursor.hasSelection() || !cursor.atBlockEnd() || cursor.atEnd() ||
            breakBefore(cursor.block().next()) != Break::Soft)
            return false;
        cursor.movePosition(QTextCursor::NextCharacter);
        cursor.deleteChar();
        break;
    default: return false;
    }
    // textCursor() gave a copy, so the editor's own cursor moves only when it is set back.
    editor_->setTextCursor(cursor);
    editor_->ensureCursorVisible();
    return true;
}

int EditorTextBinding::longestBlock() const {
    QTextDocument* doc = document();
    int longest = 0;
    for (QTextBlock block = doc ? doc->begin() : QTextBlock(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length() - 1);
    return longest;
}

}  // namespace orvel

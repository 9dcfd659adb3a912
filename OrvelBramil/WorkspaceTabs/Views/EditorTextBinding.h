#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextBlock>

#include <vector>

class QKeyEvent;
class QPlainTextEdit;
class QTextCursor;
class QTextDocument;

namespace orvel {

class EditorBuffer;

// Shows an editor buffer's text in a plain text editor and hands every edit
// made there back to the buffer as a change of the buffer's own text.
//
// A text document keeps no line-end characters: "\r\n", "\r", "\n" and
// U+2029 all become block breaks, and its plain text turns U+00A0 into a
// space and U+2028 into "\n". The binding records which line end each break
// stands for in the format of the block after it (undo and redo restore it
// with the block), so an edit changes exactly the characters the person
// changed: CRLF and CR files, U+00A0, U+2028 and U+2029 survive typing and
// saving. A break the person makes takes the file's own line end (its first
// one; "\n" in a file without any).
//
// Lines longer than `chunkLength` are shown in blocks of that length joined
// by breaks that stand for nothing in the buffer, so a keystroke lays out a
// few thousand characters instead of a whole megabyte-long line. Backspace
// and Delete step over such a break, and a copied selection holds the
// buffer's text without them.
//
// Main thread only. The editor and the buffer must outlive the binding or be
// deleted through QObject (the binding then does nothing).
class EditorTextBinding final : public QObject {
    Q_OBJECT

public:
    static constexpr int chunkLength = 4096;

    EditorTextBinding(QPlainTextEdit* editor, EditorBuffer* buffer);

    // Replaces the editor's text by the buffer's; nothing is sent back. The
    // editor's undo history starts anew.
    void load();

    // Takes the buffer's text, changed from outside (the agent), as one
    // undoable edit of the stretch that differs, so undo brings back what it
    // replaced (and hands that back to the buffer); nothing is sent back now.
    void takeAsEdit();

    // Inserts `text` at the cursor as one undoable edit; its line breaks
    // become breaks with the file's line end.
    void insertText(QTextCursor& cursor, const QString& text);

    // The buffer text shown between the document positions `from` and `to`.
    QString bufferText(int from, int to) const;

    // Return, Enter, Backspace and Delete where the binding must act itself;
    // true when the key was handled.
    bool handleKey(QKeyEvent* event);

    // The longest block of the document, in characters.
    int longestBlock() const;

    // The buffer text the whole document stands for, rebuilt from its blocks
    // and their marks (what every edit keeps the buffer equal to).
    QString documentText() const;

private:
    enum class Break : quint8 { Soft, LineFeed, CarriageReturnLineFeed, CarriageReturn, Paragraph, FrameStart, FrameEnd };

    QTextDocument* document() const;
    void documentChanged(int position, int removed, int added);
    void resynchronise();
    void splitLongBlocks();
    Break breakBefore(const QTextBlock& block) const;
    void markBreakBefore(QTextBlock block, Break kind);
    qsizetype bufferOffset(int breaksBefore, int position) const;
    // The break that starts at text[i]; `i` moves onto the "\n" of a "\r\n".
    static Break readBreak(const QString& text, qsizetype& i);
    // The document position of a buffer offset that falls on no "\r\n".
    int documentPosition(qsizetype offset) const;
    // Inserts buffer text at the cursor, each break of its own kind with
    // `exactBreaks`, else of the file's own kind.
    void insertWithBreaks(QTextCursor& cursor, const QString& text, bool exactBreaks);
    void rebuildBreaks();
    static int bufferLength(Break kind);
    static QString breakText(Break kind);

    QPointer<QPlainTextEdit> editor_;
    QPointer<EditorBuffer> buffer_;
    std::vector<Break> breaks_;  // the kind of each block break, in order
    int displayLength_ = 0;      // characters of the document, its last break excluded
    Break newBreak_ = Break::LineFeed;
    bool suppress_ = false;
    bool splitQueued_ = false;
};

}  // namespace orvel

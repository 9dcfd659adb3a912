#pragma once

#include "OrvelBramil/Conversation/ChatMessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QFile>

#include <optional>

namespace orvel {

// Reading a thread file a line at a time, for the readers that must not hold
// a very long line whole (the start's check, the search for unlisted threads).
// Any thread.

// Where a piece handed on by forEachThreadLine stands in its line.
enum class LinePiece {
    whole,   // the whole line, of at most `longest` bytes
    first,   // the start of a longer line: more than `longest` bytes of it
    middle,  // more of that line
    last,    // its end, after which the next line starts (may be empty)
};

// Hands each line of an open file, without its line feed, to
// `take(QByteArrayView piece, LinePiece kind, qint64 lineStart)` in order,
// reading 64 KiB at a time, until `take` returns false. A line of more than
// `longest` bytes is handed on in pieces as it is read, never held whole.
// `lineStart` is the line's offset in the file. Returns false when a read failed.
template <typename Take>
bool forEachThreadLine(QFile& file, qsizetype longest, Take&& take) {
    QByteArray pending;  // the line so far, while it is not longer than `longest`
    bool isLong = false;
    qint64 chunkStart = 0;
    qint64 lineStart = 0;
    for (;;) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        for (qsizetype start = 0;;) {
            const qsizetype end = chunk.indexOf('\n', start);
            const QByteArrayView segment(chunk.constData() + start, (end < 0 ? chunk.size() : end) - start);
            if (isLong) {
                if (!segment.isEmpty() && !take(segment, LinePiece::middle, lineStart))
                    return true;
            } else {
                pending.append(segment);
                if (pending.size() > longest) {
                    isLong = true;
                    if (!take(QByteArrayView(pending), LinePiece::first, lineStart))
                        return true;
                    pending.clear();
                }
            }
            if (end < 0)
                break;
            if (!take(QByteArrayView(pending), isLong ? LinePiece::last : LinePiece::whole, lineStart))
                return true;
            pending.clear();
            isLong = false;
            start = end + 1;
            lineStart = chunkStart + start;
        }
        chunkStart += chunk.size();
    }
    if (file.error() != QFileDevice::NoError)
        return false;
    if (isLong)
        take(QByteArrayView(), LinePiece::last, lineStart);
    else if (!pending.isEmpty())
        take(QByteArrayView(pending), LinePiece::whole, lineStart);
    return true;
}

// The top-level "createdAt" and "role" of a JSON object given piece by piece:
// what dates a message too long to decode on the way, without holding it.
// Everything else is passed over, brackets and strings counted so that
// nothing inside a value is taken for a member. Not a validation: a line that
// only looks like a message passes too.
class MessageSkim {
public:
    void feed(QByteArrayView piece);
    // Both known only once the object has closed with nothing after it, and
    // only when written without escapes.
    std::optional<QDateTime> createdAt() const;
    std::optional<ChatRole> role() const;

private:
    void take(char c);
    void endTopLevelString();

    enum class Expect { open, firstKey, key, colon, value, scalar, comma, closed, failed };
    Expect expect_ = Expect::open;
    int depth_ = 0;  // inside a member's array or object
    bool inString_ = false;
    bool escaped_ = false;
    bool escapes_ = false;  // the string being read has one
    QByteArray text_;       // the top-level key or string value being read, its start only
    QByteArray key_;
    std::optional<QByteArray> createdAt_;
    std::optional<QByteArray> role_;
};

}  // namespace orvel

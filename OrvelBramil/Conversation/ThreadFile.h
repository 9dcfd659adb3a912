#pragma once

#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Conversation/ThreadSummary.h"
#include "OrvelBramil/Foundation/RegularFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace orvel {

// One thread file ("<id>.jsonl", docs/threads.md) as the store reads and
// writes it. Only regular files are read; nothing here waits on a FIFO.

// A line that did not decode: a message written by a newer release, or one
// cut short by an interrupted append. It is written back by every rewrite, so
// nothing the store cannot read is ever lost by it.
struct KeptThreadLine {
    std::optional<QUuid> after;  // the readable message it followed; none: the file's start
    QByteArray bytes;            // without its line feed
    friend bool operator==(const KeptThreadLine&, const KeptThreadLine&) = default;
};

struct ThreadFileContents {
    enum class State {
        missing,     // no file
        empty,       // no byte other than white space
        unreadable,  // not a regular file, or it could not be opened or read
        read,        // read; `messages` may still be empty when no line decoded
    };
    State state = State::missing;
    QList<ChatMessage> messages;      // in file order
    QList<KeptThreadLine> keptLines;  // in file order
    // The file as it was opened, before a byte was read (empty and read only):
    // a later stamp that differs means the file changed since.
    std::optional<FileStamp> stamp;
};

// The file's messages, each growth line (what a reply added while it
// streamed) applied to the latest message of its id above it, and the lines
// that did not decode or fit. Any thread.
ThreadFileContents readThreadFile(const QString& path);

// The summary the index would hold for the thread file at `path`: titled from
// its first user message, updated when its newest message was written; none
// when it holds no readable message. Reads one line at a time; a line of more
// than a megabyte is not held or decoded but skimmed for its date and role,
// like the start's check counts it as a message (only when it is the first
// user message is it read whole, for the title). Any thread.
std::optional<ThreadSummary> summarizeThreadFile(const QString& path, const QUuid& id);

// The messages of a thread file that another program changed since the store
// last read or wrote it, taken together with the store's own: `saved` is what
// the file held then, `ours` the store's messages now, `theirs` the file's now.
// Nothing either side added is lost: the result is `theirs` in its order, with
// each message the store changed since `saved` in the store's version, the
// messages only the store holds after the one they follow in `ours`, and
// without the messages the store removed since `saved`. A message the other
// program removed stays (the store never drops what it holds but what it
// removed itself). A message is known by its id (and, for an id used more than
// once, by which of them it is).
QList<ChatMessage> mergeThreadMessages(const QList<ChatMessage>& saved, const QList<ChatMessage>& ours,
                                       const QList<ChatMessage>& theirs);

// Whether a thread belongs in the list, read only as far as its first
// readable message (a start-up over many long threads reads little). A first
// line of more than a megabyte that opens a JSON object counts as a message
// without being read to its end.
enum class ThreadFileCheck {
    missing,      // no file: the thread is gone
    empty,        // nothing in it: the thread and its file may go
    unreadable,   // it holds something that cannot be read now: keep the file
    hasMessages,  // at least one readable message
};
ThreadFileCheck checkThreadFile(const QString& path);

// The lines of a thread file, re-encoding only messages that changed since the
// cache last saw them (a rewrite during a turn changes the last message only).
// Main thread; one cache per thread shown.
class ThreadLineCache {
public:
    // The file's bytes: each message's line, with the kept lines after the
    // message they followed (at the start when they had none, at the end when
    // it is gone).
    QByteArray encode(const QList<ChatMessage>& messages, const QList<KeptThreadLine>& kept);
    // The line of a message just appended, for the next rewrite.
    void remember(const ChatMessage& message, const QByteArray& line);
    void clear() { entries_.clear(); }

private:
    struct Entry {
        ChatMessage message;
        QByteArray line;
    };
    QHash<QUuid, Entry> entries_;
};

}  // namespace orvel

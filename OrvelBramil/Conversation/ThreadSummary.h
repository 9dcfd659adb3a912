#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

namespace orvel {

// One entry of the thread index "index.json".
struct ThreadSummary {
    QUuid id;
    QString title;
    QDateTime updatedAt;
    friend bool operator==(const ThreadSummary&, const ThreadSummary&) = default;
};

// The whole index as written to "index.json": one compact JSON array.
QByteArray encodeThreadIndex(const QList<ThreadSummary>& summaries);

// What could be read back from an index file.
struct DecodedThreadIndex {
    QList<ThreadSummary> summaries;  // every entry that decoded, in file order
    bool complete = false;           // false when the text was not an array or an entry was skipped
};

// Reads the index entry by entry: one damaged entry (missing member, a date with
// a fraction of a second, an id that is not a strict UUID) costs only itself.
DecodedThreadIndex decodeThreadIndex(const QByteArray& utf8);

// "New chat", or the words of `text` joined by single spaces and cut to 48
// user-perceived characters followed by "…".
QString threadTitle(const QString& text);

// A title as one line to show: each control character (a line feed, a tab, a
// BEL) and each line or paragraph separator becomes a space, so nothing after
// it is hidden and nothing shows as a box. The stored title is left as it is.
QString shownThreadTitle(const QString& title);

}  // namespace orvel

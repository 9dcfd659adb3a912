#include "OrvelBramil/Conversation/ThreadFile.h"

#include "OrvelBramil/Foundation/RegularFile.h"

#include <QFile>

#include <algorithm>

namespace orvel {

namespace {

// Lines longer than this are not decoded to tell whether a thread has messages.
constexpr qsizetype kLongestCheckedLine = 1024 * 1024;

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isBlank(QByteArrayView bytes) { return std::all_of(bytes.begin(), bytes.end(), isBlankByte); }

// Whether the first byte that is not white space opens a JSON object.
bool opensObject(QByteArrayView bytes) {
    const auto first = std::find_if_not(bytes.begin(), bytes.end(), isBlankByte);
    return first != bytes.end() && *first == '{';
}

}  // namespace

ThreadFileContents readThreadFile(const QString& path) {
    ThreadFileContents contents;
    RegularFileOpen outcome = RegularFileOpen::missing;
    const std::optional<QByteArray> bytes = readRegularFile(path, &outcome);
    if (!bytes) {
        contents.state = outcome == RegularFileOpen::missing ? ThreadFileContents::State::missing
                                                             : ThreadFileContents::State::unreadable;
        return contents;
    }
    if (isBlank(*bytes)) {
        contents.state = ThreadFileContents::State::empty;
        return contents;
    }
    contents.state = ThreadFileContents::State::read;
    // Each line is checked on its own (UTF-8 included): a damaged line, such as
    // one cut short inside a character by an interrupted append, costs only itself.
    std::optional<QUuid> previous;
    qsizetype start = 0;
    while (start < bytes->size()) {
        qsizetype end = bytes->indexOf('\n', start);
        if (end < 0)
            end = bytes->size();
        const QByteArrayView line(bytes->constData() + start, end - start);
        if (!isBlank(line)) {
            if (auto message = decodeMessageLine(line.toByteArray())) {
                previous = message->id;
                contents.messages.append(std::move(*message));
            } else {
                contents.keptLines.append(KeptThreadLine{previous, line.toByteArray()});
            }
        }
        start = end + 1;
    }
    return contents;
}

ThreadFileCheck checkThreadFile(const QString& path) {
    QFile file;
    switch (openRegularFile(file, path)) {
    case RegularFileOpen::missing: return ThreadFileCheck::missing;
    case RegularFileOpen::notRegular:
    case RegularFileOpen::unreadable: return ThreadFileCheck::unreadable;
    case RegularFileOpen::opened: break;
    }
    bool sawContent = false;
    QByteArray pending;     // the line read so far
    bool skipping = false;  // the rest of a long line that cannot be a message
    auto lineHasMessage = [&](const QByteArray& line) {
        if (isBlank(line))
            return false;
        sawContent = true;
        return decodeMessageLine(line).has_value();
    };
    for (;;) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        qsizetype start = 0;
        for (qsizetype end = chunk.indexOf('\n'); end >= 0; end = chunk.indexOf('\n', start)) {
            if (!skipping) {
                pending.append(chunk.constData() + start, end - start);
                if (lineHasMessage(pending))
                    return ThreadFileCheck::hasMessages;
            }
            pending.clear();
            skipping = false;
            start = end + 1;
        }
        if (skipping)
            continue;
        pending.append(chunk.constData() + start, chunk.size() - start);
        // A line this long is one very large message: reading and decoding it
        // whole here would hold the start back by seconds and hundreds of
        // megabytes. The opening of a JSON object counts; the thread is
        // decoded when it is opened, like any other.
        if (pending.size() > kLongestCheckedLine) {
            if (opensObject(pending))
                return ThreadFileCheck::hasMessages;
            sawContent = true;
            skipping = true;
            pending.clear();
        }
    }
    if (file.error() != QFileDevice::NoError)
        return ThreadFileCheck::unreadable;
    if (lineHasMessage(pending))
        return ThreadFileCheck::hasMessages;
    return sawContent ? ThreadFileCheck::unreadable : ThreadFileCheck::empty;
}

QByteArray ThreadLineCache::encode(const QList<ChatMessage>& messages, const QList<KeptThreadLine>& kept) {
    QHash<QUuid, Entry> next;
    next.reserve(messages.size());
    for (const ChatMessage& message : messages)
        next.insert(message.id, Entry{});

    QByteArray out;
    qsizetype estimate = 0;
    for (const Entry& entry : std::as_const(entries_))
        estimate += entry.line.size() + 1;
    out.reserve(estimate + 4096);

    QMultiHash<QUuid, const QByteArray*> keptAfter;
    QList<const QByteArray*> trailing;
    for (const KeptThreadLine& line : kept) {
        if (!line.after) {
            out += line.bytes;
            out += '\n';
        } else if (next.contains(*line.after)) {
            keptAfter.insert(*line.after, &line.bytes);
        } else {
            trailing.append(&line.bytes);
        }
    }
    for (const ChatMessage& message : messages) {
        Entry& entry = next[message.id];
        const auto cached = entries_.constFind(message.id);
        if (cached != entries_.constEnd() && cached->message == message) {
            entry = *cached;
        } else if (!(entry.message == message) || entry.line.isEmpty()) {
            entry = Entry{message, encodeMessageLine(message)};
        }
        out += entry.line;
        out += '\n';
        // A multi-hash gives the lines newest first; they go back in file order,
        // and only once even if two messages share the id.
        QList<const QByteArray*> lines = keptAfter.values(message.id);
        keptAfter.remove(message.id);
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            out += **it;
            out += '\n';
        }
    }
    for (const QByteArray* line : std::as_const(trailing)) {
        out += *line;
        out += '\n';
    }
    entries_ = std::move(next);
    return out;
}

void ThreadLineCache::remember(const ChatMessage& message, const QByteArray& line) {
    entries_.insert(message.id, Entry{message, line});
}

}  // namespace orvel

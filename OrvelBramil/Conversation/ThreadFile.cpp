#include "OrvelBramil/Conversation/ThreadFile.h"

#include "OrvelBramil/Conversation/ThreadFileLines.h"
#include "OrvelBramil/Conversation/ThreadFileWriter.h"
#include "OrvelBramil/Foundation/RegularFile.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace orvel {

namespace {

// Lines longer than this are not decoded to tell whether a thread has
// messages, or to title and date a thread no index lists.
constexpr qsizetype kLongestCheckedLine = 1024 * 1024;

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isBlank(QByteArrayView bytes) { return std::all_of(bytes.begin(), bytes.end(), isBlankByte); }

// Whether the first byte that is not white space opens a JSON object.
bool opensObject(QByteArrayView bytes) {
    const auto first = std::find_if_not(bytes.begin(), bytes.end(), isBlankByte);
    return first != bytes.end() && *first == '{';
}

std::optional<ChatMessage> decodeLine(QByteArrayView line) {
    // The decoder only reads the bytes: no copy of a long line.
    return decodeMessageLine(QByteArray::fromRawData(line.data(), line.size()));
}

// What a reply added while it streamed, written after its message: applied
// to the latest message of its id read so far. False when it fits no message
// (its line is then kept like any other line).
bool takeGrowth(const ChatMessageGrowth& growth, const QHash<QUuid, qsizetype>& latest, QList<ChatMessage>& messages) {
    const auto at = latest.constFind(growth.id);
    return at != latest.constEnd() && applyGrowth(messages[*at], growth);
}

// A message and which of the messages with its id it is, in list order.
using MessageKey = std::pair<QUuid, int>;

QHash<MessageKey, qsizetype> positionsByKey(const QList<ChatMessage>& messages, QList<MessageKey>* keys = nullptr) {
    QHash<QUuid, int> seen;
    QHash<MessageKey, qsizetype> positions;
    positions.reserve(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const MessageKey key{messages[i].id, seen[messages[i].id]++};
        positions.insert(key, i);
        if (keys)
            keys->append(key);
    }
    return positions;
}

// Gives the memory of stretches of a buffer back to the system, whole pages
// at a time, as a reader that does not go back passes them: the lines read
// so far, and within a line the long strings already decoded. The bytes given
// back read as zeros afterwards.
class ReadBytesGiveBack {
public:
    explicit ReadBytesGiveBack(QByteArray& bytes) : bytes_(bytes) {}
    // The buffer before `offset`, once a few megabytes of it wait.
    void upTo(qsizetype offset) {
        if (offset - given_ >= kAtOnce)
            give(bytes_.constData() + given_, bytes_.constData() + offset);
    }
    void give(const char* from, const char* to) {
        static const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
        const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(to) / page * page;
        if (last <= first)
            return;
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
        given_ = std::max(given_, qsizetype(last - reinterpret_cast<std::uintptr_t>(bytes_.constData())));
    }
    // Whether any byte from `offset` on was given back.
    bool gaveFrom(qsizetype offset) const { return given_ > offset; }

private:
    static constexpr qsizetype kAtOnce = 4 << 20;
    QByteArray& bytes_;
    qsizetype given_ = 0;  // the end of what was given back
};

}  // namespace

ThreadFileContents readThreadFile(const QString& path) {
    // What this process asked to be written goes first.
    ThreadFileWriter::waitForWritesOf(path);
    ThreadFileContents contents;
    QFile file;
    const RegularFileOpen outcome = openRegularFile(file, path);
    if (outcome != RegularFileOpen::opened) {
        contents.state = outcome == RegularFileOpen::missing ? ThreadFileContents::State::missing
                                                             : ThreadFileContents::State::unreadable;
        return contents;
    }
    const std::optional<FileStamp> stamp = openFileStamp(file.handle());
    // Read at the size the file has, then whatever was added meanwhile:
    // reading all at once grows the buffer by doubling, a third more than a
    // 100 MB file at the peak.
    QByteArray bytes;
    if (const qint64 size = file.size(); size > 0 && size < std::numeric_limits<qsizetype>::max() / 2) {
        bytes.resize(qsizetype(size));
        const qint64 read = file.read(bytes.data(), size);
        bytes.truncate(qsizetype(std::max<qint64>(0, read)));
    }
    bytes += file.readAll();
    if (file.error() != QFileDevice::NoError) {
        contents.state = ThreadFileContents::State::unreadable;
        return contents;
    }
    contents.stamp = stamp;
    if (isBlank(bytes)) {
        contents.state = ThreadFileContents::State::empty;
        return contents;
    }
    contents.state = ThreadFileContents::State::read;
    // Each line is checked on its own (UTF-8 included): a damaged line, such as
    // one cut short inside a character by an interrupted append, costs only itself.
    std::optional<QUuid> previous;
    // Where the latest message of each id stands, for the growth lines after it.
    QHash<QUuid, qsizetype> latest;
    qsizetype start = 0;
    ReadBytesGiveBack giveBack(bytes);
    while (start < bytes.size()) {
        // The lines read so far are not read again: their room goes back as
        // the messages take theirs, or a long thread would hold both at once.
        giveBack.upTo(start);
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView line(bytes.constData() + start, end - start);
        if (!isBlank(line)) {
            // As decodeLine, reading a growth line too.
            ThreadLine decoded = decodeThreadLine(QByteArray::fromRawData(line.data(), line.size()),
                                                  [&](const char* from, const char* to) { giveBack.give(from, to); });
            if (auto* message = std::get_if<ChatMessage>(&decoded)) {
                previous = message->id;
                latest.insert(message->id, contents.messages.size());
                contents.messages.append(std::move(*message));
            } else if (const auto* growth = std::get_if<ChatMessageGrowth>(&decoded);
                       !growth || !takeGrowth(*growth, latest, contents.messages)) {
                // A line kept as it is must be whole: what of it was given
                // back (a damaged line's long string, or all of a growth line
                // that fits no message) is read again from the file.
                if (giveBack.gaveFrom(start) &&
                    ::pread(file.handle(), bytes.data() + start, std::size_t(end - start), start) != end - start) {
                    contents = ThreadFileContents{};
                    contents.state = ThreadFileContents::State::unreadable;
                    return contents;
                }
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
    bool hasMessage = false;
    const bool read = forEachThreadLine(file, kLongestCheckedLine, [&](QByteArrayView piece, LinePiece kind, qint64) {
        switch (kind) {
        case LinePiece::whole:
            if (!isBlank(piece)) {
                sawContent = true;
                hasMessage = decodeLine(piece).has_value();
            }
            break;
        // A line this long is one very large message: reading and decoding it
        // whole here would hold the start back by seconds and hundreds of
        // megabytes. The opening of a JSON object counts; the thread is
        // decoded when it is opened, like any other. Anything else is passed
        // over to the next line.
        case LinePiece::first:
            sawContent = true;
            hasMessage = opensObject(piece);
            break;
        case LinePiece::middle:
        case LinePiece::last: break;
        }
        return !hasMessage;
    });
    if (hasMessage)
        return ThreadFileCheck::hasMessages;
    if (!read)
        return ThreadFileCheck::unreadable;
    return sawContent ? ThreadFileCheck::unreadable : ThreadFileCheck::empty;
}

std::optional<ThreadSummary> summarizeThreadFile(const QString& path, const QUuid& id) {
    QFile file;
    if (openRegularFile(file, path) != RegularFileOpen::opened)
        return std::nullopt;
    std::optional<ThreadSummary> summary;
    bool titled = false;
    // Where the first user message starts, when it was too long to decode on the way.
    std::optional<qint64> longFirstQuestion;
    auto add = [&](const QDateTime& createdAt, ChatRole role) {
        if (!summary)
            summary = ThreadSummary{id, QStringLiteral("New chat"), createdAt};
        summary->updatedAt = std::max(summary->updatedAt, createdAt);
        const bool titles = !titled && role == ChatRole::User;
        titled = titled || titles;
        return titles;
    };
    MessageSkim skim;
    forEachThreadLine(file, kLongestCheckedLine, [&](QByteArrayView piece, LinePiece kind, qint64 lineStart) {
        switch (kind) {
        case LinePiece::whole:
            if (const std::optional<ChatMessage> message = isBlank(piece) ? std::nullopt : decodeLine(piece)) {
                if (add(message->createdAt, message->role))
                    summary->title = threadTitle(message->text());
            }
            break;
        // A very long line is dated and placed without being held: its
        // members are skimmed as it goes by.
        case LinePiece::first: skim = MessageSkim(); [[fallthrough]];
        case LinePiece::middle: skim.feed(piece); break;
        case LinePiece::last:
            skim.feed(piece);
            if (const auto createdAt = skim.createdAt(); createdAt && skim.role()) {
                if (add(*createdAt, *skim.role()))
                    longFirstQuestion = lineStart;
            }
            break;
        }
        return true;
    });
    // The person's very first message is itself very long (a paste): it alone
    // is read whole, to title the thread as opening it would.
    if (summary && longFirstQuestion && file.seek(*longFirstQuestion)) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (const std::optional<ChatMessage> message = decodeLine(line))
            summary->title = threadTitle(message->text());
    }
    return summary;
}

QList<ChatMessage> mergeThreadMessages(const QList<ChatMessage>& saved, const QList<ChatMessage>& ours,
                                       const QList<ChatMessage>& theirs) {
    QList<MessageKey> ourKeys;
    QList<MessageKey> theirKeys;
    const QHash<MessageKey, qsizetype> savedAt = positionsByKey(saved);
    const QHash<MessageKey, qsizetype> ourAt = positionsByKey(ours, &ourKeys);
    const QHash<MessageKey, qsizetype> theirAt = positionsByKey(theirs, &theirKeys);

    // The messages only the store holds, by the message of both they follow.
    QList<qsizetype> leading;
    QHash<MessageKey, QList<qsizetype>> following;
    std::optional<MessageKey> anchor;
    for (qsizetype i = 0; i < ours.size(); ++i) {
        if (theirAt.contains(ourKeys[i]))
            anchor = ourKeys[i];
        else if (anchor)
            following[*anchor].append(i);
        else
            leading.append(i);
    }

    QList<ChatMessage> merged;
    merged.reserve(theirs.size() + ours.size());
    for (qsizetype i : std::as_const(leading))
        merged.append(ours[i]);
    for (qsizetype j = 0; j < theirs.size(); ++j) {
        const MessageKey& key = theirKeys[j];
        const auto mine = ourAt.constFind(key);
        if (mine == ourAt.constEnd()) {
            // Removed by the store since, or added by the other program.
            if (!savedAt.contains(key))
                merged.append(theirs[j]);
            continue;
        }
        const auto before = savedAt.constFind(key);
        const bool changedHere = before == savedAt.constEnd() || !(saved[*before] == ours[*mine]);
        merged.append(changedHere ? ours[*mine] : theirs[j]);
        for (qsizetype i : following.value(key))
            merged.append(ours[i]);
    }
    return merged;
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

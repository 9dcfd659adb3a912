#include "OrvelBramil/Conversation/ChatDrafts.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Foundation/WriteProblems.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>

namespace orvel {

namespace {

using namespace Qt::StringLiterals;

const auto kAttachments = "attachments"_L1;
const auto kText = "text"_L1;

QUuid keyOf(const std::optional<QUuid>& threadID) { return threadID.value_or(QUuid()); }
std::optional<QUuid> threadOf(const QUuid& key) { return key.isNull() ? std::nullopt : std::optional(key); }

}  // namespace

QString chatDraftURL(const std::optional<QUuid>& threadID) {
    const QString name = threadID ? uuidText(*threadID) : u"new"_s;
    return draftsDirectory() + u"/chat-"_s + name + u".json"_s;
}

QByteArray encodeChatDraft(const ChatDraft& draft) {
    // Written straight from the strings: a draft of megabytes is never copied
    // into a JSON object and out again.
    JsonWriter writer;
    writer.beginObject();
    if (!draft.attachments.isEmpty()) {
        writer.key(kAttachments);
        writer.beginArray();
        for (const QUrl& url : draft.attachments)
            writer.string(url.toString(QUrl::FullyEncoded));
        writer.endArray();
    }
    writer.key(kText);
    writer.string(draft.text);
    writer.endObject();
    return writer.take();
}

std::optional<ChatDraft> decodeChatDraft(const QByteArray& bytes) {
    const std::optional<QJsonValue> parsed = parseJson(bytes);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    try {
        const QJsonObject object = parsed->toObject();
        ChatDraft draft;
        draft.text = requireString(object, kText);
        for (const QJsonValue& value : optionalArray(object, kAttachments).value_or(QJsonArray())) {
            // An entry that names no file is passed over; the rest stand.
            const QUrl url(value.toString(), QUrl::StrictMode);
            if (value.isString() && url.isValid() && !url.isEmpty())
                draft.attachments.append(url);
        }
        return draft;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// What one write on the writer's thread did, for the main thread.
struct ChatDrafts::Written {
    QUuid key;
    quint64 write = 0;
    bool removal = false;
    bool done = false;
    bool tooLarge = false;
    int error = 0;
    std::chrono::nanoseconds took{0};
};

ChatDrafts::ChatDrafts(std::function<QString(const std::optional<QUuid>&)> describe) : describe_(std::move(describe)) {
    // One thread: the writes of a draft run in the order asked, so its file
    // ends as the newest of them left it.
    writer_.setMaxThreadCount(1);
}

ChatDrafts::~ChatDrafts() {
    // What could not be written gets one more try as the application goes.
    for (const QUuid& key : std::exchange(unwritten_, {}))
        writeNow(key);
    flush();
    for (auto it = newestWrite_.cbegin(); it != newestWrite_.cend(); ++it)
        WriteProblems::shared().clear(problemKey(it.key()));
}

ChatDraft ChatDrafts::draft(const std::optional<QUuid>& threadID) {
    const QUuid key = keyOf(threadID);
    if (const auto known = drafts_.constFind(key); known != drafts_.constEnd())
        return known.value();
    ChatDraft read;
    const QString path = chatDraftURL(threadID);
    QFile file;
    // Never more than the limit is read: a file that large was not written
    // here, and reading it could hold the window for long.
    if (openRegularFile(file, path) == RegularFileOpen::opened && file.size() <= kChatDraftFileLimit) {
        if (const std::optional<ChatDraft> decoded = decodeChatDraft(file.read(kChatDraftFileLimit)))
            read = *decoded;
    }
    drafts_.insert(key, read);
    return read;
}

void ChatDrafts::setDraft(const std::optional<QUuid>& threadID, const ChatDraft& draft) {
    const QUuid key = keyOf(threadID);
    if (const auto known = drafts_.constFind(key); known != drafts_.constEnd() && known.value() == draft)
        return;
    drafts_.insert(key, draft);
    if (draft.isEmpty()) {
        // Nothing is left to keep: the file goes at once, so a crash never
        // brings back a text the person sent or cleared.
        pacer_.cancel(key);
        queue(key, std::nullopt);
        return;
    }
    pacer_.request(key);
}

void ChatDrafts::remove(const std::optional<QUuid>& threadID) {
    const QUuid key = keyOf(threadID);
    // Known as empty from now on: the file is never read back, even before
    // its removal has run.
    drafts_.insert(key, ChatDraft());
    pacer_.cancel(key);
    queue(key, std::nullopt);
}

void ChatDrafts::flush() {
    pacer_.flush();
    writer_.waitForDone();
}

bool ChatDrafts::isWritePending() const { return pacer_.isPending() || running_ > 0; }

void ChatDrafts::writeNow(const QUuid& key) {
    const ChatDraft draft = drafts_.value(key);
    queue(key, draft.isEmpty() ? std::nullopt : std::optional(draft));
    // The pace follows how long the last write took on the writer's thread.
    pacer_.wrote(key, lastTook_);
}

void ChatDrafts::queue(const QUuid& key, std::optional<ChatDraft> draft) {
    const quint64 write = ++writes_;
    newestWrite_.insert(key, write);
    ++running_;
    const QString path = chatDraftURL(threadOf(key));
    writer_.start([this, key, write, path, draft = std::move(draft)] {
        QElapsedTimer took;
        took.start();
        Written written{key, write, !draft.has_value()};
        if (!draft) {
            written.done = QFile::remove(path) || !QFile::exists(path);
        } else {
            const QByteArray bytes = encodeChatDraft(*draft);
            written.tooLarge = bytes.size() > kChatDraftFileLimit;
            written.done = !written.tooLarge && writeFileAtomically(path, bytes, FileAccess::Private, &written.error);
        }
        written.took = std::chrono::nanoseconds(took.nsecsElapsed());
        // Taken in from the event loop. The store waits for its writes before
        // the receiver goes, and an outcome not taken in by then is dropped.
        QMetaObject::invokeMethod(&receiver_, [this, written] { tookIn(written); }, Qt::QueuedConnection);
    });
}

void ChatDrafts::tookIn(const Written& written) {
    --running_;
    if (!written.removal)
        lastTook_ = written.took;
    // An older write's outcome says nothing about the draft as it is now.
    if (newestWrite_.value(written.key) != written.write)
        return;
    const QString key = problemKey(written.key);
    unwritten_.remove(written.key);
    if (written.done || written.removal) {
        // A file that could not be removed only leaves an older draft behind.
        WriteProblems::shared().clear(key);
        return;
    }
    const QString where = describe_ ? describe_(threadOf(written.key)) : QString();
    if (written.tooLarge) {
        WriteProblems::shared().report(
            key, u"Your unsent message in %1 is over 16 MB, so it isn\u2019t saved: it stays in the chat while Orvel "
                 "Bramil is open. Send it or shorten it to keep it."_s
                     .arg(where));
        return;
    }
    unwritten_.insert(written.key);
    WriteProblems::shared().report(key, u"Your unsent message in %1 couldn\u2019t be saved%2. It stays in the chat "
                                        "while Orvel Bramil is open, and saving it is tried again at the next change."_s
                                            .arg(where, writeFailureReason(written.error)));
}

QString ChatDrafts::problemKey(const QUuid& key) const {
    return u"chat draft "_s + (key.isNull() ? u"new"_s : uuidText(key));
}

}  // namespace orvel

// What the kernel sees of the store's writes: whole-file writes arrive by
// rename, appends modify in place, and a reply without tools touches nothing
// until it ends. inotify queues events as the calls happen, so reading the queue
// after an operation needs no waiting.
#include "ConversationTestSupport.h"
#include "EventLoop.h"
#include "OrvelBramil/Conversation/Testing/ScriptedAgentTurn.h"
#include "TestEnvironment.h"

#include "OrvelBramil/Conversation/ThreadStore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <sys/inotify.h>
#include <unistd.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;

struct FileEvent {
    uint32_t mask;
    QString name;
};

class FolderWatch {
public:
    explicit FolderWatch(const QString& folder, uint32_t mask = IN_MODIFY | IN_MOVED_TO | IN_CREATE)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), mask);
    }
    ~FolderWatch() { ::close(fd_); }

    // The events for files named `name` queued since they were last taken.
    std::vector<FileEvent> take(const QString& name) {
        readQueue();
        std::vector<FileEvent> events;
        std::erase_if(pending_, [&](const FileEvent& e) {
            if (e.name != name)
                return false;
            events.push_back(e);
            return true;
        });
        return events;
    }

private:
    void readQueue() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const QString file = event->len ? QFile::decodeName(event->name) : QString();
                pending_.push_back({event->mask, file});
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    int fd_;
    std::vector<FileEvent> pending_;
};

bool any(const std::vector<FileEvent>& events, uint32_t mask) {
    return std::any_of(events.begin(), events.end(), [&](const FileEvent& e) { return e.mask & mask; });
}

TEST(FileEvents, IndexArrivesByRenameAndMessagesAreAppendedInPlace) {
    test::ScopedHome home;
    test::skipExamples();
    ThreadStore store;
    FolderWatch watch(threadsDirectory());

    store.createThread(u"Hello"_s);
    const QString file = uuidText(*store.selection()) + u".jsonl"_s;
    EXPECT_TRUE(any(watch.take(file), IN_MOVED_TO)) << "the new empty thread file";
    std::vector<FileEvent> index = watch.take(u"index.json"_s);
    EXPECT_TRUE(any(index, IN_MOVED_TO));
    EXPECT_FALSE(any(index, IN_MODIFY)) << "index.json is never written in place";

    store.appendMessage(ChatMessage::userText(u"Hello"_s), *store.selection());
    const std::vector<FileEvent> appended = watch.take(file);
    EXPECT_TRUE(any(appended, IN_MODIFY));
    EXPECT_FALSE(any(appended, IN_MOVED_TO)) << "an append does not replace the file";
    index = watch.take(u"index.json"_s);
    EXPECT_TRUE(any(index, IN_MOVED_TO));
    EXPECT_FALSE(any(index, IN_MODIFY));
}

// A thread file that no index lists is read whole to be titled and dated, so
// the start (before the window's first frame) never opens one: it is found
// afterwards, on a pool thread, and joins the list in date order beside the
// thread the start selected.
TEST(FileEvents, StartOpensNoUnlistedThreadAndItIsListedAfterwards) {
    test::ScopedHome home;
    test::skipExamples();
    const ChatMessage listedMessage =
        test::textMessage("0000000C-0000-4000-8000-000000000000", ChatRole::User, "2025-03-01T08:00:00Z", u"Old"_s);
    const QUuid listed = test::uuid("0000000A-0000-4000-8000-000000000000");
    test::writeBytes(threadFileURL(listed), encodeMessageLine(listedMessage) + '\n');
    test::writeBytes(threadsIndexURL(), encodeThreadIndex({{listed, u"Listed"_s, test::utc("2025-03-01T08:00:00Z")}}));
    const QUuid unlisted = test::uuid("0000000B-0000-4000-8000-000000000000");
    QByteArray lines;
    lines += encodeMessageLine(test::textMessage("0000000D-0000-4000-8000-000000000000", ChatRole::User,
                                                 "2025-03-02T08:00:00Z", u"Newer question"_s)) + '\n';
    lines += encodeMessageLine(test::textMessage("0000000E-0000-4000-8000-000000000000", ChatRole::Assistant,
                                                 "2025-03-02T08:05:00Z", u"Answer"_s)) + '\n';
    test::writeBytes(threadFileURL(unlisted), lines);
    const QString unlistedName = uuidText(unlisted) + u".jsonl"_s;

    FolderWatch watch(threadsDirectory(), IN_OPEN | IN_ACCESS);
    ThreadStore store;
    EXPECT_TRUE(watch.take(unlistedName).empty()) << "the start opened a thread no index lists";
    ASSERT_EQ(store.summaries().size(), 1);
    EXPECT_EQ(store.selection(), listed);
    EXPECT_TRUE(store.isRecoveringThreads());

    QSignalSpy recovered(&store, &ThreadStore::recoveringThreadsChanged);
    store.startRecoveringThreads();
    store.startRecoveringThreads();  // asked twice (two frames): one search
    ASSERT_TRUE(recovered.wait(10000));
    EXPECT_FALSE(store.isRecoveringThreads());
    EXPECT_EQ(store.summaries(), (QList<ThreadSummary>{{unlisted, u"Newer question"_s, test::utc("2025-03-02T08:05:00Z")},
                                                       {listed, u"Listed"_s, test::utc("2025-03-01T08:00:00Z")}}));
    EXPECT_EQ(store.selection(), listed);
    EXPECT_EQ(decodeThreadIndex(test::readBytes(threadsIndexURL())).summaries, store.summaries());
    test::drainEvents();
    EXPECT_EQ(recovered.count(), 1);
}

// A reply reaches its file as it streams, by appends in place: its message
// when it first shows something, what it added a second later as a growth
// line. The file is replaced whole only once the reply has ended.
TEST(FileEvents, AStreamingReplyIsAppendedAndReplacesTheFileOnlyAtTheEnd) {
    test::ScopedHome home;
    test::skipExamples();
    auto runner = std::make_shared<test::ScriptedAgentTurnRunner>(std::make_shared<test::FakeAccessTokens>());
    QObject workspace;
    StreamTail stream;
    ThreadStore store;
    store.setAgentTurnRunner(runner);
    store.setWorkspace(&workspace);
    ASSERT_TRUE(store.send(u"Hello"_s, stream, u"anthropic/claude-sonnet-5.5"_s));
    test::drainEvents();
    const QString file = uuidText(*store.selection()) + u".jsonl"_s;
    FolderWatch watch(threadsDirectory());

    runner->last().publish({ChatTextPart{u"text"_s, u"One"_s, ChatTextState::Streaming}});
    std::vector<FileEvent> events = watch.take(file);
    EXPECT_TRUE(any(events, IN_MODIFY)) << "the reply is appended once it shows something";
    EXPECT_FALSE(any(events, IN_MOVED_TO));
    for (const QString& text : {u"One two"_s, u"One two three"_s})
        runner->last().publish({ChatTextPart{u"text"_s, text, ChatTextState::Streaming}});
    EXPECT_TRUE(watch.take(file).empty()) << "what it adds waits for the pacer";
    ASSERT_TRUE(test::waitFor([&] { return !store.isRewritePending(); }, 30000));
    events = watch.take(file);
    EXPECT_TRUE(any(events, IN_MODIFY)) << "what it added is appended";
    EXPECT_FALSE(any(events, IN_MOVED_TO));

    runner->last().endNormally();
    test::drainEvents();
    store.finishWrites();
    const std::vector<FileEvent> atEnd = watch.take(file);
    EXPECT_TRUE(any(atEnd, IN_MOVED_TO)) << "the finished reply replaces the file whole";
    EXPECT_FALSE(any(atEnd, IN_MODIFY));
}

}  // namespace
}  // namespace orvel

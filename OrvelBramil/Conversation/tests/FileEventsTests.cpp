// What the kernel sees of the store's writes: whole-file writes arrive by
// rename, appends modify in place, and a reply without tools touches nothing
// until it ends. inotify queues events as the calls happen, so reading the queue
// after an operation needs no waiting.
#include "ConversationTestSupport.h"
#include "EventLoop.h"
#include "ScriptedAgentTurn.h"
#include "TestEnvironment.h"

#include "OrvelBramil/Conversation/ThreadStore.h"

#include <gtest/gtest.h>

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
    explicit FolderWatch(const QString& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MODIFY | IN_MOVED_TO | IN_CREATE);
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

TEST(FileEvents, ATextOnlyReplyTouchesTheThreadFileOnlyAtTheEnd) {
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

    for (const QString& text : {u"One"_s, u"One two"_s, u"One two three"_s})
        runner->last().publish({ChatTextPart{u"text"_s, text, ChatTextState::Streaming}});
    EXPECT_TRUE(watch.take(file).empty()) << "nothing is written while the reply streams";

    runner->last().endNormally();
    test::drainEvents();
    const std::vector<FileEvent> atEnd = watch.take(file);
    EXPECT_TRUE(any(atEnd, IN_MOVED_TO)) << "the finished reply replaces the file whole";
    EXPECT_FALSE(any(atEnd, IN_MODIFY));
}

}  // namespace
}  // namespace orvel

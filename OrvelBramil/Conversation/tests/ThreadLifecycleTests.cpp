/*
 * Drives a ThreadStore against real thread files and an index on disk, checking which thread is
 * selected, when its messages are read, and what deletion, reselection and new-thread mode do to
 * the list and the gate. The fixture writes three one-message threads plus their index before each
 * test body. A test then overwrites whichever files it needs and constructs the store last, since
 * construction already picks the selection from disk. Outcomes are read back through the store,
 * through signal counts, and from the files themselves. Results delivered through the event loop
 * need it drained before they are checked.
 */
#include "ConversationTestSupport.h"
#include "EventLoop.h"
#include "TestEnvironment.h"

#include "OrvelBramil/Conversation/ThreadStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;
using test::readBytes;
using test::utc;
using test::uuid;

// Named after the dates SetUp gives them, not after anything in the ids. The same constants also
// serve as message ids, and DeleteThreadTable compares them by pointer.
constexpr const char* kNewest = "0000000A-0000-4000-8000-000000000000";
constexpr const char* kMiddle = "0000000B-0000-4000-8000-000000000000";
constexpr const char* kOldest = "0000000C-0000-4000-8000-000000000000";

// One option has an empty second field and the other has "Warm", so both forms pass through
// encoding and decoding.
ChatAskPayload colourQuestion() {
    return ChatAskPayload{{ChatAskItem{u"Colour?"_s, {ChatAskOption{u"Blue"_s, {}}, ChatAskOption{u"Red"_s, u"Warm"_s}}}},
                          {}};
}

// The last message of a thread whose turn stopped while its question was open.
ChatMessage openQuestionMessage(const char* id, const char* callId) {
    // The text part comes first and the tool part second;
    // OpenQuestionNeedsAPayloadAndTheLastAssistantMessage reaches for parts[1] and depends on that
    // order.
    return ChatMessage{uuid(id), ChatRole::Assistant,
                       {ChatTextPart{u"text"_s, u"Let me ask."_s, ChatTextState::Done},
                        ChatToolPart{u"tool-ask_question"_s, QString::fromLatin1(callId), u"ask_question"_s,
                                     ChatToolState::ApprovalRequested, {}, {}, {}, colourQuestion()}},
                       utc("2025-03-01T09:00:00Z")};
}

// The home is a member, so it exists before SetUp writes and outlasts every store that a test body
// declares locally.
class ThreadLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        test::skipExamples();
        QList<ThreadSummary> summaries;
        // Ids and dates run in parallel, newest first, which is also the order the index is
        // written in.
        const char* ids[] = {kNewest, kMiddle, kOldest};
        const char* dates[] = {"2025-03-03T09:00:00Z", "2025-03-02T09:00:00Z", "2025-03-01T09:00:00Z"};
        for (int i = 0; i < 3; ++i) {
            // The message id is taken from the next thread along, so it never equals the id of its
            // own thread: for i = 0 thread kNewest holds message kMiddle, and for i = 2 thread
            // kOldest holds message kNewest.
            const ChatMessage message = test::textMessage(ids[(i + 1) % 3], ChatRole::User, dates[i],
                                                          QStringLiteral("Message %1").arg(i));
            writeThread(ids[i], {message});
            summaries.append({uuid(ids[i]), QStringLiteral("Thread %1").arg(i), utc(dates[i])});
        }
        test::writeBytes(threadsIndexURL(), encodeThreadIndex(summaries));
    }

    // Writes one encoded line per message, each ended by a newline. The index is left alone, so a
    // test can swap a thread's content while its listing, title and date stay as SetUp wrote them.
    static void writeThread(const char* id, const QList<ChatMessage>& messages) {
        QByteArray bytes;
        for (const ChatMessage& message : messages)
            bytes += encodeMessageLine(message) + '\n';
        test::writeBytes(threadFileURL(uuid(id)), bytes);
    }

    test::ScopedHome home_;
};

// The newest thread is selected at start, but its messages are read only once
// asked (by the transcript after its first frame), on a pool thread, and
// arrive from the event loop in one change: a long thread never holds the
// window back and is read once.
TEST_F(ThreadLifecycle, StartSelectsTheNewestThreadAndReadsItsMessagesOnceInTheBackground) {
    ThreadStore store;
    EXPECT_EQ(store.selection(), uuid(kNewest));
    EXPECT_EQ(store.selectedTitle(), u"Thread 0"_s);
    EXPECT_FALSE(store.isNewThread());
    EXPECT_TRUE(store.isLoadingMessages());
    EXPECT_TRUE(store.messages().isEmpty()) << "nothing is read before it is asked for";

    // Both spies are attached before the read is asked for, so no change can slip by uncounted.
    QSignalSpy messages(&store, &ThreadStore::messagesChanged);
    QSignalSpy loading(&store, &ThreadStore::loadingMessagesChanged);
    store.startLoadingMessages();
    store.startLoadingMessages();  // asked twice (two frames): still one read
    ASSERT_TRUE(loading.wait(10000));
    EXPECT_FALSE(store.isLoadingMessages());
    EXPECT_EQ(messages.count(), 1);
    ASSERT_EQ(store.messages().size(), 1);
    EXPECT_EQ(store.messages()[0].text(), u"Message 0"_s);
    // A second read would deliver its result through the event loop; draining it gives such a
    // result the chance to show up in the counts.
    test::drainEvents();
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(loading.count(), 1);
}

// Whatever happens while the thread is still to be read works on the whole
// thread: what changes it or sends from it reads it first, and another
// selection drops the read.
TEST_F(ThreadLifecycle, OperationsBeforeTheStartingThreadIsReadSeeAllOfIt) {
    writeThread(kNewest, {test::textMessage(kOldest, ChatRole::User, "2025-03-01T08:00:00Z", u"One"_s),
                          test::textMessage(kMiddle, ChatRole::Assistant, "2025-03-01T08:01:00Z", u"Two"_s)});
    const ChatMessage next = test::textMessage("0000000D-0000-4000-8000-000000000000", ChatRole::User,
                                               "2025-03-04T09:00:00Z", u"Three"_s);
    {
        SCOPED_TRACE("appending and rewriting, before the read has started");
        ThreadStore store;
        store.appendMessage(next, uuid(kNewest));
        EXPECT_FALSE(store.isLoadingMessages());
        ASSERT_EQ(store.messages().size(), 3);
        // Had the append kept only "Three" in memory, this rewrite would cut the file down to one
        // message; three lines read back show that the two older ones were loaded first.
        store.rewriteThreadFile(uuid(kNewest));
        EXPECT_EQ(ThreadStore::readThreadMessages(threadFileURL(uuid(kNewest))).size(), 3);
    }
    {
        // The three messages expected here include "Three", which the block above appended to the
        // same file. The blocks share one home, so their order matters.
        SCOPED_TRACE("rewriting while the read is under way");
        ThreadStore store;
        store.startLoadingMessages();
        store.rewriteThreadFile(uuid(kNewest));
        EXPECT_EQ(store.messages().size(), 3);
        EXPECT_EQ(ThreadStore::readThreadMessages(threadFileURL(uuid(kNewest))).size(), 3);
    }
    {
        SCOPED_TRACE("another thread selected while the read is under way");
        ThreadStore store;
        store.startLoadingMessages();
        store.select(uuid(kOldest));
        EXPECT_FALSE(store.isLoadingMessages());
        // Attached after select, so the change made by the selection itself is not counted and
        // only a late result of the dropped read could raise the number.
        QSignalSpy messages(&store, &ThreadStore::messagesChanged);
        // First the pool thread finishes, then the loop delivers whatever it posted. Without both
        // steps a count of zero could just mean the result was still on its way.
        QThreadPool::globalInstance()->waitForDone();
        test::drainEvents();
        EXPECT_EQ(messages.count(), 0);
        ASSERT_EQ(store.messages().size(), 1);
        EXPECT_EQ(store.messages()[0].text(), u"Message 2"_s);
    }
}

// No load is requested here, so constructing the store must be enough to notice that the newest
// thread has no readable line and to move on to kMiddle.
TEST_F(ThreadLifecycle, NewestThreadWithoutReadableLinesLeavesTheListAndTheNextIsSelected) {
    test::writeBytes(threadFileURL(uuid(kNewest)), "damaged\n");
    ThreadStore store;
    EXPECT_EQ(store.selection(), uuid(kMiddle));
    EXPECT_EQ(store.summaries().size(), 2);
    EXPECT_EQ(test::readBytes(threadFileURL(uuid(kNewest))), "damaged\n") << "what cannot be read is never deleted";
}

// One row of the table: the state before the deletion, the id deleted, and the list and selection
// expected afterwards.
struct DeleteCase {
    const char* name;
    std::vector<const char*> threads;  // listed, newest first
    const char* selected;              // nullptr: new-thread mode
    const char* deleted;
    std::vector<const char*> remaining;
    // nullptr means that no thread is left selected, and the row then also checks for new-thread
    // mode with no messages.
    const char* selectedAfter;
};

TEST_F(ThreadLifecycle, DeleteThreadTable) {
    const DeleteCase cases[] = {
        {"selected, others remain", {kNewest, kMiddle, kOldest}, kNewest, kNewest, {kMiddle, kOldest}, kMiddle},
        {"selected in the middle", {kNewest, kMiddle, kOldest}, kMiddle, kMiddle, {kNewest, kOldest}, kNewest},
        {"not selected", {kNewest, kMiddle, kOldest}, kNewest, kOldest, {kNewest, kMiddle}, kNewest},
        {"the only thread", {kNewest}, kNewest, kNewest, {}, nullptr},
        {"unknown id", {kNewest, kMiddle}, kMiddle, "0000000F-0000-4000-8000-000000000000", {kNewest, kMiddle}, kMiddle},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadStore store;
        for (const char* id : {kNewest, kMiddle, kOldest}) {
            // This compares pointers, not text. It works because the rows and this loop use the
            // same constants; an id spelled out as a literal in a row's threads could fail to
            // match and have its thread deleted.
            if (std::find(c.threads.begin(), c.threads.end(), id) == c.threads.end())
                store.deleteThread(uuid(id));
        }
        store.select(uuid(c.selected));
        const QList<ChatMessage> messagesBefore = store.messages();
        // Taken after the trimming deletions and the selection, so only the deletion under test
        // can account for a new inode.
        struct stat before {};
        ::stat(QFile::encodeName(threadsIndexURL()).constData(), &before);

        store.deleteThread(uuid(c.deleted));

        QList<QUuid> remaining;
        for (const ThreadSummary& summary : store.summaries())
            remaining.append(summary.id);
        QList<QUuid> expected;
        for (const char* id : c.remaining)
            expected.append(uuid(id));
        EXPECT_EQ(remaining, expected);
        EXPECT_EQ(store.selection(), c.selectedAfter ? std::optional(uuid(c.selectedAfter)) : std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(threadFileURL(uuid(c.deleted))));
        // The index on disk must match the list in memory byte for byte, including for the unknown
        // id, where the list has not changed.
        EXPECT_EQ(readBytes(threadsIndexURL()), encodeThreadIndex(store.summaries()));
        struct stat after {};
        ::stat(QFile::encodeName(threadsIndexURL()).constData(), &after);
        // A changed inode shows that a new file took the place of the old one. Comparing contents
        // could not show this for the unknown id, whose index is the same before and after.
        EXPECT_NE(after.st_ino, before.st_ino) << "the index is saved every time";
        // Holds for the "not selected" and "unknown id" rows, where the selection stays and its
        // messages must not change. The null check comes first because a string_view cannot be
        // built from nullptr.
        if (c.selectedAfter && std::string_view(c.selectedAfter) == c.selected) {
            EXPECT_EQ(store.messages(), messagesBefore);
        }
        if (!c.selectedAfter) {
            EXPECT_TRUE(store.isNewThread());
            EXPECT_TRUE(store.messages().isEmpty());
        }
        // Deletions removed thread files and shortened the index in the shared home, so all three
        // threads and the index are written again.
        SetUp();  // fresh threads for the next row
    }
}

TEST_F(ThreadLifecycle, ThreadWhoseFileCannotBeRemovedStaysListed) {
    ThreadStore store;
    const QByteArray indexBefore = readBytes(threadsIndexURL());
    // A folder with content where the file was: removing it fails.
    const QString path = threadFileURL(uuid(kNewest));
    // The file has to go first, because mkpath cannot create a folder where a file of that name
    // exists.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path + u"/held"_s));

    // A failed removal must change nothing: the thread stays listed and selected and the index
    // keeps its bytes. The deletion of kMiddle further down shows that the store still works
    // afterwards.
    EXPECT_FALSE(store.deleteThread(uuid(kNewest)));
    EXPECT_EQ(store.summaries().size(), 3);
    EXPECT_EQ(store.selection(), uuid(kNewest));
    EXPECT_EQ(readBytes(threadsIndexURL()), indexBefore);

    EXPECT_TRUE(store.deleteThread(uuid(kMiddle)));
    EXPECT_EQ(store.summaries().size(), 2);
}

TEST_F(ThreadLifecycle, SelectingTheSelectedThreadReloadsAndInterruptsNothing) {
    writeThread(kNewest, {test::textMessage(kOldest, ChatRole::User, "2025-03-01T08:00:00Z", u"Pick"_s),
                          openQuestionMessage(kMiddle, "call_q")});
    ThreadStore store;
    // Loads the messages at once, without the event loop, which also brings the open question back
    // into the gate. The spies come later so that they do not count this load.
    store.finishLoadingMessages();
    ASSERT_TRUE(store.gate().question().has_value());
    QSignalSpy messages(&store, &ThreadStore::messagesChanged);
    QSignalSpy question(&store.gate(), &HumanGate::questionChanged);
    test::writeBytes(threadFileURL(uuid(kNewest)), QByteArray());  // a reload would empty the list
    store.select(uuid(kNewest));
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(question.count(), 0);
    EXPECT_EQ(store.messages().size(), 2);
}

TEST_F(ThreadLifecycle, SelectingAnotherThreadEndsTheWaitAndRestoresItsOwnQuestion) {
    writeThread(kMiddle, {openQuestionMessage(kOldest, "call_other")});
    ThreadStore store;
    std::vector<QString> resumes;
    // The handler stands for a live turn waiting on an answer. Leaving the thread must call it
    // exactly once, with the interrupted status, rather than leave it waiting.
    store.gate().ask(u"call_live"_s, colourQuestion(), [&](const QString& result) { resumes.push_back(result); });
    store.select(uuid(kMiddle));
    test::drainEvents();
    EXPECT_EQ(resumes, std::vector<QString>{u"{\"status\":\"interrupted\"}"_s});
    EXPECT_EQ(store.liveAssistantID(), std::nullopt);
    ASSERT_TRUE(store.gate().question().has_value());
    EXPECT_EQ(store.gate().question()->id, u"call_other"_s);
    // The restored question is shown, but it came from the file, so no handler is waiting for its
    // answer.
    EXPECT_FALSE(store.gate().hasWaitingQuestion());
}

TEST_F(ThreadLifecycle, OpenQuestionNeedsAPayloadAndTheLastAssistantMessage) {
    ChatMessage message = openQuestionMessage(kOldest, "call_without");
    // Leaves a tool part still in the ApprovalRequested state but without a payload. The part
    // appended next has one, so the search must pass over "call_without" and settle on
    // "call_with".
    std::get<ChatToolPart>(message.parts[1]).question.reset();
    message.parts.append(ChatToolPart{u"tool-ask_question"_s, u"call_with"_s, u"ask_question"_s,
                                      ChatToolState::ApprovalRequested, {}, {}, {}, colourQuestion()});
    writeThread(kNewest, {message});
    // The question has its payload, but a user message follows it, so it no longer counts as open
    // and selecting this thread leaves the gate empty.
    writeThread(kMiddle, {openQuestionMessage(kOldest, "call_old"),
                          test::textMessage(kNewest, ChatRole::User, "2025-03-01T10:00:00Z", u"later"_s)});
    ThreadStore store;
    store.finishLoadingMessages();
    ASSERT_TRUE(store.gate().question().has_value());
    EXPECT_EQ(store.gate().question()->id, u"call_with"_s);
    store.select(uuid(kMiddle));
    EXPECT_EQ(store.gate().question(), std::nullopt);
}

TEST_F(ThreadLifecycle, StartNewThreadEmptiesMessagesAndInterruptsTheGate) {
    ThreadStore store;
    store.startNewThread();
    EXPECT_TRUE(store.isNewThread());
    EXPECT_TRUE(store.messages().isEmpty());
    EXPECT_EQ(store.summaries().size(), 3) << "no thread is created before a message is sent";

    // Already in new-thread mode: the selection stays none and a waiting handler is let go.
    QSignalSpy selection(&store, &ThreadStore::selectionChanged);
    std::vector<bool> resumes;
    // An approval let go by startNewThread resumes with false, so an interruption is never taken
    // for consent.
    store.gate().requestApproval(u"c"_s, u"x"_s, u"X"_s, [&](bool approved) { resumes.push_back(approved); });
    store.startNewThread();
    test::drainEvents();
    EXPECT_EQ(resumes, std::vector<bool>{false});
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(store.selectedTitle(), u"New chat"_s);
}

TEST_F(ThreadLifecycle, SelectedTitleFallsBackToNewChat) {
    ThreadStore store;
    // The id is in neither the index nor a file; selecting it must give the fallback title and an
    // empty list.
    store.select(uuid("0000000F-0000-4000-8000-000000000000"));
    EXPECT_EQ(store.selectedTitle(), u"New chat"_s);
    EXPECT_TRUE(store.messages().isEmpty());
}

}  // namespace
}  // namespace orvel

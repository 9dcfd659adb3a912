/*
 * Plays chat turns through a ThreadStore with a scripted agent, a manual clock and predictable
 * ids, then compares the request, the messages in memory and the bytes on disk. A test sends text
 * through the fixture, publishes the reply's parts on the newest turn, and ends, fails or stops
 * it. While a reply grows, its file is appended to in place; a changed part or the end of the
 * reply replaces the file by a rename, and the inode tells the two apart. Two derived fixtures
 * write thread files first and start a store on them, to check what a restart finds.
 */
#include "ConversationTestSupport.h"
#include "EventLoop.h"
#include "OrvelBramil/Conversation/Testing/ScriptedAgentTurn.h"
#include "TestEnvironment.h"

#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/Clock.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <functional>

#include <sys/stat.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;
using test::readBytes;
using test::SequentialUuids;
using test::utc;
using test::uuid;

const QString kModel = u"anthropic/claude-sonnet-5.5"_s;

// Tells an append from a replacement: writing in place keeps the inode, while a new file renamed
// over the path brings its own. Take the value before the step under test, since it describes the
// file of that moment.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

// What a thread file holds when it has been written whole: one encoded message per line, each with
// its newline. A file that still has growth lines differs from this even where a reader gets the
// same messages from it, so comparing bytes proves more than comparing messages.
QByteArray linesOf(const QList<ChatMessage>& messages) {
    QByteArray bytes;
    for (const ChatMessage& message : messages)
        bytes += encodeMessageLine(message) + '\n';
    return bytes;
}

// Another program writing the file at `path` ($1 of the shell `script`), with
// `input` on its standard input.
void otherProgramWrites(const char* script, const QString& path, const QByteArray& input) {
    QProcess writer;
    // The word after the script becomes $0 of the shell, which makes the path $1.
    writer.start(u"/bin/sh"_s, {u"-c"_s, QString::fromLatin1(script), u"sh"_s, path});
    // A fatal assertion returns from this helper alone; the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(writer.waitForStarted(30000));
    writer.write(input);
    // Gives cat its end of input. Without it the script would keep reading and the wait below
    // would time out.
    writer.closeWriteChannel();
    ASSERT_TRUE(writer.waitForFinished(30000));
    ASSERT_EQ(writer.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
}

class SendTurn : public ::testing::Test {
public:
    void SetUp() override {
        test::skipExamples();
        startStore();
    }

    // Also used to restart on files that are already there. A restart resets store_ first, because
    // the assignment builds the new store before it destroys the one still held. The runner stays
    // the same object, so turns recorded earlier remain reachable.
    void startStore() {
        store_ = std::make_unique<ThreadStore>();
        // What the window asks for once it has been drawn.
        store_->finishLoadingMessages();
        store_->setAgentTurnRunner(runner_);
        store_->setWorkspace(&workspace_);
    }

    // Returns what the store said inside the call. The drain comes after that, so when a test
    // looks at the turn or the files, the queued events and writes are done.
    bool send(const QString& text) {
        const bool taken = store_->send(text, stream_, kModel);
        drain();
        return taken;
    }
    // The event loop, and the writes the turn asked of the store's writer.
    void drain() {
        // Events first, because handling them can ask for further writes, which finishWrites()
        // then waits for.
        test::drainEvents();
        if (store_)
            store_->finishWrites();
    }
    // Needs a selected thread and a living store; a test about to drop the store keeps the path
    // beforehand.
    QString threadFile() const { return threadFileURL(*store_->selection()); }
    // Moves on with each new turn, so a test that needs an older one takes its reference before
    // sending again.
    test::ScriptedTurn& turn() { return runner_->last(); }

    // The order of these members matters. store_ comes last and is destroyed first, while the
    // runner, the workspace and the home it works with still exist; tokens_ comes before runner_,
    // which is built from it.
    test::ScopedHome home_;
    test::ManualClock clock_{utc("2025-03-01T09:00:00Z")};
    // Ids follow the order in which they are asked for, so one more id drawn along the way would
    // shift those written out in the expected lines.
    SequentialUuids ids_;
    std::shared_ptr<test::FakeAccessTokens> tokens_ = std::make_shared<test::FakeAccessTokens>();
    std::shared_ptr<test::ScriptedAgentTurnRunner> runner_ = std::make_shared<test::ScriptedAgentTurnRunner>(tokens_);
    QObject workspace_;
    StreamTail stream_;
    std::unique_ptr<ThreadStore> store_;
};

// The reply reaches its file while it streams: its message once it shows
// something (appended, dated from the turn's start), then what it added, at
// the pacer's pace, as a growth line a reader folds into it; once it ends,
// the file is replaced whole with the finished message.
TEST_F(SendTurn, AReplyIsWrittenAsItStreamsAndWholeWhenItEnds) {
    EXPECT_FALSE(send(u" \n\t "_s)) << "blank text is not taken";
    EXPECT_TRUE(store_->isNewThread());

    ASSERT_TRUE(send(u"  Hello there  "_s));
    ASSERT_EQ(runner_->turns.size(), 1u);
    EXPECT_EQ(store_->selectedTitle(), u"Hello there"_s);
    EXPECT_EQ(turn().request().userText, u"Hello there"_s);
    // The new text travels in userText alone, so a first question comes with an empty history.
    EXPECT_TRUE(turn().request().history.isEmpty());
    EXPECT_EQ(turn().request().modelID, kModel);
    EXPECT_TRUE(turn().modelStarted());
    const QByteArray afterUser = readBytes(threadFile());
    const ino_t inode = inodeOf(threadFile());

    // Moves the clock so that two dates can be told apart: the reply is dated 09:00:00, from the
    // turn's start, and finishes at 09:00:06, after this step of five seconds and the later one of
    // one second.
    clock_.advance(5);
    turn().publish({ChatTextPart{u"text"_s, u" \n"_s, ChatTextState::Streaming}});
    EXPECT_EQ(readBytes(threadFile()), afterUser) << "nothing is written before there is something to see";
    EXPECT_EQ(store_->liveAssistantID(), std::nullopt);

    turn().publish({ChatTextPart{u"text"_s, u"Hi"_s, ChatTextState::Streaming}});
    // Thread 1, user message 2, assistant message 3.
    const QByteArray withReply =
        afterUser +
        R"({"createdAt":"2025-03-01T09:00:00Z","id":"00000000-0000-4000-8000-000000000003","parts":[{"state":"streaming","text":"Hi","type":"text"}],"role":"assistant"})"
        "\n";
    EXPECT_EQ(readBytes(threadFile()), withReply);
    EXPECT_EQ(inodeOf(threadFile()), inode) << "appended in place";
    EXPECT_EQ(store_->liveAssistantID(), uuid("00000000-0000-4000-8000-000000000003"));

    clock_.advance(1);
    // A publish passes the whole list of parts so far, not a delta. Both updates come before the
    // event loop turns, so they end up in one growth line, and the text \" the\" of the first one
    // does not reach the file by itself.
    turn().publish({ChatTextPart{u"text"_s, u"Hi"_s, ChatTextState::Streaming},
                    ChatReasoningPart{u"reasoning"_s, u"think"_s, ChatTextState::Streaming},
                    ChatTextPart{u"text"_s, u" the"_s, ChatTextState::Streaming}});
    turn().publish({ChatTextPart{u"text"_s, u"Hi"_s, ChatTextState::Streaming},
                    ChatReasoningPart{u"reasoning"_s, u"think"_s, ChatTextState::Streaming},
                    ChatTextPart{u"text"_s, u" there"_s, ChatTextState::Streaming}});
    // The tail joins the text parts and leaves the reasoning out: \"Hi\" and \" there\".
    EXPECT_EQ(stream_.text(), u"Hi there"_s);
    EXPECT_EQ(readBytes(threadFile()), withReply) << "what the reply adds waits for the pacer";
    // Checked before the wait, which would otherwise pass at once even if no write had been
    // planned.
    ASSERT_TRUE(store_->isRewritePending());
    ASSERT_TRUE(test::waitFor([&] { return !store_->isRewritePending(); }, 30000));
    // The growth line names the message it extends and carries what was added: the part \"Hi\" is
    // on disk already and is not repeated.
    EXPECT_EQ(readBytes(threadFile()),
              withReply +
                  R"({"extends":"00000000-0000-4000-8000-000000000003","parts":[{"state":"streaming","text":"think","type":"reasoning"},{"state":"streaming","text":" there","type":"text"}]})"
                  "\n");
    EXPECT_EQ(inodeOf(threadFile()), inode);
    EXPECT_EQ(ThreadStore::readThreadMessages(threadFile()), store_->messages()) << "a reader folds the growth in";

    turn().endNormally();
    drain();
    EXPECT_FALSE(stream_.isStreaming());
    EXPECT_EQ(turn().doneCalls(), 1);
    EXPECT_EQ(readBytes(threadFile()),
              afterUser +
                  R"({"createdAt":"2025-03-01T09:00:00Z","finishedAt":"2025-03-01T09:00:06Z","id":"00000000-0000-4000-8000-000000000003","parts":[{"state":"done","text":"Hi","type":"text"},{"state":"done","text":"think","type":"reasoning"},{"state":"done","text":" there","type":"text"}],"role":"assistant"})"
                  "\n");
    EXPECT_NE(inodeOf(threadFile()), inode) << "the finished reply replaces the file by a rename";
    // updatedAt stays at the turn's start, 09:00:00, although the reply finished six seconds
    // later.
    EXPECT_EQ(readBytes(threadsIndexURL()),
              R"([{"id":"00000000-0000-4000-8000-000000000001","title":"Hello there","updatedAt":"2025-03-01T09:00:00Z"}])");
}

// What a reply adds after its last part is appended; a part that changes
// (a tool's result) is a rewrite, by a rename, never in place. The reply
// keeps its id and its date throughout.
TEST_F(SendTurn, AReplyWithToolsKeepsItsIdAndIsRewrittenOnlyWhenAPartChanges) {
    ASSERT_TRUE(send(u"Look at my tabs"_s));
    const QUuid thread = *store_->selection();
    // Another thread moves in front before the reply appears.
    store_->createThread(u"Other"_s);
    // Dated 09:00:30, half a minute after the question in the first thread, so that Other stands
    // in front when the reply appears.
    store_->appendMessage(test::textMessage("0000000F-0000-4000-8000-000000000000", ChatRole::User,
                                            "2025-03-01T09:00:30Z", u"x"_s),
                          *store_->selection());
    store_->select(thread);
    // Selecting away and back resolved the old wait, but the running generation stays current here.
    ASSERT_EQ(store_->summaries()[0].title, u"Other"_s);

    clock_.advance(60);
    turn().appendText(u"Let me look."_s);
    ASSERT_TRUE(store_->liveAssistantID().has_value());
    const QUuid liveID = *store_->liveAssistantID();
    // One line for the question and one for the reply that has just appeared.
    EXPECT_EQ(readBytes(threadFileURL(thread)).count('\n'), 2);
    // The thread is back in front although its date, 09:00:00, is earlier than that of the message
    // in Other, so its place does not come from comparing dates.
    EXPECT_EQ(store_->summaries()[0].id, thread);
    EXPECT_EQ(store_->summaries()[0].updatedAt, utc("2025-03-01T09:00:00Z")) << "the reply is dated from its turn's start";
    const QByteArray indexWithLive = readBytes(threadsIndexURL());
    EXPECT_EQ(indexWithLive, encodeThreadIndex(store_->summaries()));

    ino_t inode = inodeOf(threadFileURL(thread));
    // A tool call behind the last part is still an addition, so it goes to the file as growth,
    // like the texts after it.
    turn().appendTool(u"list_tabs"_s, u"call_1"_s);
    for (int update = 0; update < 3; ++update) {
        clock_.advance(1);
        turn().appendText(QStringLiteral(" step %1").arg(update));
        // Waiting in each round makes every update its own append; without it the three could be
        // merged into one write and the inode would be checked against less.
        ASSERT_TRUE(test::waitFor([&] { return !store_->isRewritePending(); }, 30000)) << "update " << update;
        EXPECT_EQ(inodeOf(threadFileURL(thread)), inode) << "appended, update " << update;
        EXPECT_EQ(ThreadStore::readThreadMessages(threadFileURL(thread)), store_->messages()) << "update " << update;
    }

    ChatParts changed = turn().parts();
    // Index 1 is the tool call, between the first text and the step texts. Its line is on disk
    // already, and growth can add to the end but not alter an earlier part, so this change needs
    // the whole file written again.
    auto& tool = std::get<ChatToolPart>(changed[1]);
    tool.state = ChatToolState::OutputAvailable;
    tool.outputJSON = u"{\"tabs\":[]}"_s;
    turn().publish(changed);
    ASSERT_TRUE(test::waitFor([&] { return !store_->isRewritePending(); }, 30000));
    EXPECT_NE(inodeOf(threadFileURL(thread)), inode) << "replaced by rename, not written in place";
    // The rewrite also takes in the growth lines so far, leaving one line per message while the
    // reply is still running.
    EXPECT_EQ(readBytes(threadFileURL(thread)), linesOf(store_->messages()));

    const ino_t indexInode = inodeOf(threadsIndexURL());
    turn().endNormally();
    drain();
    const QList<ChatMessage> stored = ThreadStore::readThreadMessages(threadFileURL(thread));
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].id, liveID);
    EXPECT_EQ(stored[1].createdAt, utc("2025-03-01T09:00:00Z"));
    // 09:00:00 plus the 60 seconds before the reply and three updates of one second.
    EXPECT_EQ(stored[1].finishedAt, utc("2025-03-01T09:01:03Z"));
    // One text, one tool call and three step texts: an appendText here adds a part of its own and
    // does not lengthen the last one.
    ASSERT_EQ(stored[1].parts.size(), 5);
    EXPECT_EQ(std::get<ChatTextPart>(stored[1].parts[0]).state, ChatTextState::Done);
    EXPECT_EQ(std::get<ChatToolPart>(stored[1].parts[1]).state, ChatToolState::OutputAvailable);
    EXPECT_EQ(readBytes(threadFileURL(thread)), linesOf(stored)) << "the growth lines are folded in";
    EXPECT_EQ(store_->liveAssistantID(), std::nullopt);
    EXPECT_EQ(inodeOf(threadsIndexURL()), indexInode) << "the index is not saved at completion";
    EXPECT_EQ(readBytes(threadsIndexURL()), indexWithLive);
}

// Another program changes the thread file while the thread is open: between
// two exchanges it replaces the file (a new file renamed over it, as editors
// and sync tools save), and during a reply with tools it appends a line in
// place. What it wrote is shown, the person's messages and the reply follow
// where they belong, and no write of the store loses any of it.
TEST_F(SendTurn, WhatAnotherProgramWritesToTheOpenThreadIsNeverOverwritten) {
    ASSERT_TRUE(send(u"First"_s));
    turn().appendText(u"One"_s);
    turn().endNormally();
    drain();
    const QString path = threadFile();
    // Dated before the first question, yet expected behind the first exchange below: messages keep
    // their order in the file and are not sorted by date.
    const ChatMessage renamedIn = test::textMessage("0000000E-0000-4000-8000-000000000000", ChatRole::User,
                                                    "2025-03-01T08:59:00Z", u"Written elsewhere"_s);
    // The copy is completed under another name and then moved over the path, so the thread's file
    // becomes a different one and anything held open on the old one would miss the new line.
    otherProgramWrites(R"(cat > "$1.elsewhere" && mv "$1.elsewhere" "$1")", path,
                       readBytes(path) + encodeMessageLine(renamedIn) + '\n');
    ASSERT_EQ(ThreadStore::readThreadMessages(path).size(), 3);

    clock_.advance(60);
    ASSERT_TRUE(send(u"Second"_s));
    // First, One, the line from the other program, then Second. Sending has to take in the changed
    // file before it adds the person's message, or that line would be missing here and in the
    // history.
    ASSERT_EQ(store_->messages().size(), 4);
    EXPECT_EQ(store_->messages()[2], renamedIn);
    EXPECT_EQ(store_->messages()[3].text(), u"Second"_s);
    ASSERT_EQ(turn().request().history.size(), 3) << "the reply is asked with it";
    EXPECT_EQ(turn().request().history[2], renamedIn);

    turn().appendTool(u"list_tabs"_s, u"call_1"_s);
    // The reply's first visible part puts its line in the file at once, so the line appended next
    // by the other program lands behind it.
    EXPECT_EQ(readBytes(path), linesOf(store_->messages()));
    const ChatMessage appended = test::textMessage("0000000F-0000-4000-8000-000000000000", ChatRole::Assistant,
                                                   "2025-03-01T09:01:30Z", u"Appended elsewhere"_s);
    otherProgramWrites(R"(cat >> "$1")", path, encodeMessageLine(appended) + '\n');
    turn().appendText(u"Looked."_s);
    turn().endNormally();
    drain();

    const QList<ChatMessage> stored = ThreadStore::readThreadMessages(path);
    // The first exchange, the renamed-in line, Second, the reply and the appended line. The final
    // rewrite keeps the reply in its own place at index 4 and carries the foreign line along
    // behind it.
    ASSERT_EQ(stored.size(), 6);
    EXPECT_EQ(stored[2], renamedIn);
    EXPECT_EQ(stored[3].text(), u"Second"_s);
    EXPECT_EQ(stored[4].text(), u"Looked."_s);
    EXPECT_EQ(stored[5], appended);
    EXPECT_EQ(store_->messages(), stored);
    EXPECT_EQ(readBytes(path), linesOf(stored));
}

// However the turn is cut short before its reply ends, the reply is written
// at once as the person saw it: its parts as shown, settled, marked stopped,
// with the moment it stopped. Nothing reported after that changes it.
TEST_F(SendTurn, AReplyCutShortIsWrittenAsShownAndMarkedStopped) {
    // A way to end a turn, given the fixture so that it can act on the store and the stream. The
    // name goes into the trace, as the same checks run for every way.
    struct Ending {
        const char* name;
        std::function<void(SendTurn&)> end;
    };
    const std::vector<Ending> endings{
        {"Stop", [](SendTurn& t) {
             // Stopping takes both calls: the gate releases a handler that waits for the person,
             // and the stream ends the generation.
             t.store_->gate().interrupt();
             t.stream_.stop();
         }},
        {"another thread", [](SendTurn& t) {
             const QUuid thread = *t.store_->selection();
             // Leaving the thread is what ends the reply; coming back lets the checks below
             // compare the store's messages with the file.
             t.store_->startNewThread();
             t.store_->select(thread);
         }},
        {"the store going, as the application quits", [](SendTurn& t) {
             // The store has to be gone before the next one starts, so that the new one reads what
             // the old one wrote on its way out.
             t.store_.reset();
             t.startStore();
         }},
    };
    for (const bool withTool : {false, true}) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(ending.name) + (withTool ? ", with a tool call" : ", text only"));
            // The six runs share one home, so each takes a new thread; otherwise the file would
            // hold more than the two messages expected below.
            store_->startNewThread();
            ASSERT_TRUE(send(u"Hello"_s));
            const QString path = threadFile();
            // The turns belong to the runner and not to the store, so this reference still holds
            // after the ending that destroys the store.
            test::ScriptedTurn& running = turn();
            if (withTool)
                running.appendTool(u"list_tabs"_s, u"call_1"_s);
            running.appendText(u"Partial"_s);
            running.appendText(u" answer"_s);
            // A copy made before the ending, since the late text below is still appended to the
            // running turn.
            const ChatParts shown = running.parts();
            clock_.advance(3);
            const QDateTime stoppedAt = currentDateTime();
            ending.end(*this);
            running.appendText(u" More after the stop."_s);  // late reports are ignored
            running.endNormally();                            // and so is a completion of a stopped generation
            drain();

            const QList<ChatMessage> stored = ThreadStore::readThreadMessages(path);
            ASSERT_EQ(stored.size(), 2);
            EXPECT_EQ(stored[1].parts, settledParts(shown));
            EXPECT_EQ(stored[1].text(), u"Partial answer"_s);
            EXPECT_TRUE(stored[1].stopped);
            EXPECT_EQ(stored[1].finishedAt, stoppedAt);
            // Stopped and cut off are different states: a stopped reply was settled and given a
            // finish date, while a cut-off one was left in the middle by a process that died.
            EXPECT_FALSE(isCutOff(stored[1]));
            EXPECT_EQ(readBytes(path), linesOf(stored)) << "written whole";
            EXPECT_EQ(store_->messages(), stored);
            EXPECT_FALSE(store_->isRewritePending());
            EXPECT_EQ(store_->liveAssistantID(), std::nullopt);
            EXPECT_FALSE(stream_.isStreaming());
            EXPECT_EQ(stream_.error(), std::nullopt);
            // The stop and the late completion together still report the end once.
            EXPECT_EQ(running.doneCalls(), 1);
        }
    }
}

// A turn stopped before its reply showed anything leaves only the question.
TEST_F(SendTurn, StopBeforeTheReplyShowsAnythingStoresNothingOfIt) {
    ASSERT_TRUE(send(u"Hello"_s));
    const QByteArray afterUser = readBytes(threadFile());
    // A step start and blank text show nothing, so no live message is made and the file stays as
    // it was after the question.
    turn().publish({ChatStepStartPart{}, ChatTextPart{u"text"_s, u" "_s, ChatTextState::Streaming}});
    store_->gate().interrupt();
    stream_.stop();
    drain();
    EXPECT_TRUE(turn().ended());
    EXPECT_EQ(readBytes(threadFile()), afterUser);
    EXPECT_EQ(store_->messages().size(), 1);
}

// A long tool input streamed in many deltas: rewriting the whole file for
// each made the cost grow with the square of the input.
TEST_F(SendTurn, AStreamingToolInputIsWrittenAtABoundedPace) {
    ASSERT_TRUE(send(u"Write it all"_s));
    // 8,192 characters of one byte each, sent 160 times: 1,310,720 bytes of input in all.
    const QString delta(8 * 1024, u'x');
    turn().streamToolInput(u"editEditor"_s, u"call_1"_s, u"{\"text\":\""_s);
    ASSERT_TRUE(store_->liveAssistantID().has_value()) << "the live message is written when it appears";
    ino_t inode = inodeOf(threadFile());
    int rewrites = 0;
    for (int i = 0; i < 160; ++i) {
        turn().streamToolInput(u"editEditor"_s, u"call_1"_s, delta);
        const ino_t now = inodeOf(threadFile());
        // Adds one when the inode has changed since the last delta. Appends keep the inode, so
        // this counts whole-file replacements alone.
        rewrites += now != inode;
        inode = now;
    }
    // No delta waits for a write, and none replaces the file: what they
    // added is appended once, from the event loop.
    EXPECT_EQ(rewrites, 0);
    // The loop above did not turn the event loop, so what the deltas added is still waiting here.
    ASSERT_TRUE(store_->isRewritePending());
    ASSERT_TRUE(test::waitFor([&] { return !store_->isRewritePending(); }, 30000));
    EXPECT_EQ(inodeOf(threadFile()), inode);
    EXPECT_EQ(ThreadStore::readThreadMessages(threadFile()), store_->messages());
    // The limit is twice the input, 2,621,440 bytes. That leaves room for the first line and the
    // JSON around the text, while a second full copy of the input would go past it.
    EXPECT_LT(readBytes(threadFile()).size(), 2 * 160 * delta.size()) << "the input is on disk about once";

    // What is still pending when the store closes is written then, with
    // the reply stopped there.
    turn().streamToolInput(u"editEditor"_s, u"call_1"_s, u"tail\"}"_s);
    // The message and the path are both fetched now, because they come from the store that is
    // about to go.
    ChatMessage lastShown = store_->messages().last();
    const QString path = threadFile();
    ASSERT_TRUE(store_->isRewritePending());
    store_.reset();
    const QList<ChatMessage> stored = ThreadStore::readThreadMessages(path);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].parts, lastShown.parts);
    EXPECT_TRUE(stored[1].stopped);
}

TEST_F(SendTurn, AToolWaitingForThePersonIsWrittenAtOnce) {
    ASSERT_TRUE(send(u"Close it"_s));
    turn().streamToolInput(u"closeTab"_s, u"call_1"_s, u"{\"tabId\""_s);
    // The first piece made the live message appear and was written with it; this one is growth and
    // waits for the pacer.
    turn().streamToolInput(u"closeTab"_s, u"call_1"_s, u":\"x\"}"_s);
    ASSERT_TRUE(store_->isRewritePending());
    turn().requestApproval(u"call_2"_s, u"closeTab"_s, u"Close the tab \u201cNotes\u201d"_s);
    // Checked without draining or waiting: the request itself has to bring the file up to date, as
    // the turn may now stand still for as long as the person takes.
    EXPECT_FALSE(store_->isRewritePending());
    EXPECT_EQ(ThreadStore::readThreadMessages(threadFile()), store_->messages());
    const QList<ChatMessage> stored = ThreadStore::readThreadMessages(threadFile());
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(std::get<ChatToolPart>(stored[1].parts.last()).state, ChatToolState::ApprovalRequested);
    // Lets the waiting handler finish before the fixture is taken down.
    store_->gate().resolveApproval(false);
    drain();
}

TEST_F(SendTurn, SendWhileStreamingSupersedesTheRunningTurn) {
    ASSERT_TRUE(send(u"First"_s));
    test::ScriptedTurn& first = turn();
    first.appendTool(u"list_tabs"_s, u"call_1"_s);
    first.appendText(u"Looking"_s);
    // Copied while the reply still runs, to compare its id and parts with what is stored once the
    // next question has replaced the turn.
    const ChatMessage live = store_->messages().last();
    const quint64 firstGeneration = first.request().generation;

    ASSERT_TRUE(send(u"Second"_s));
    // Aborting goes by generation number, so the first turn is marked while the second, started by
    // the same send, goes on streaming.
    EXPECT_TRUE(stream_.abortBox()->isAborted(firstGeneration));
    EXPECT_TRUE(first.ended());
    ASSERT_EQ(runner_->turns.size(), 2u);
    const QList<ChatMessage> stored = ThreadStore::readThreadMessages(threadFile());
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[1].id, live.id);
    EXPECT_EQ(stored[1].parts, settledParts(live.parts));
    EXPECT_TRUE(stored[1].stopped) << "the superseded reply is kept as stopped";
    EXPECT_EQ(stored[2].text(), u"Second"_s);
    // The model reads what it said before the new question.
    const QList<ChatMessage>& history = turn().request().history;
    // The first question and the stopped reply. Second is left out, as it travels in userText.
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[1], stored[1]);
    EXPECT_EQ(turn().request().userText, u"Second"_s);
    EXPECT_TRUE(stream_.isStreaming());

    // The second turn's reply is a new message; the stopped one stays.
    turn().appendText(u"Answer"_s);
    turn().endNormally();
    drain();
    EXPECT_EQ(ThreadStore::readThreadMessages(threadFile()).size(), 4);
}

TEST_F(SendTurn, WithoutAWorkspaceNothingIsStoredAndTheTextIsNotTaken) {
    store_->setWorkspace(nullptr);
    // The thread is created and titled from the text before the refusal, which is why a selected
    // thread without messages is left behind.
    EXPECT_FALSE(send(u"Hello"_s));
    EXPECT_EQ(stream_.error(), u"Workspace is not ready."_s);
    ASSERT_FALSE(store_->isNewThread()) << "the thread created for the text stays";
    EXPECT_EQ(store_->selectedTitle(), u"Hello"_s);
    EXPECT_EQ(readBytes(threadFile()), QByteArray());
    EXPECT_TRUE(runner_->turns.empty());
    EXPECT_FALSE(stream_.isStreaming());
}

TEST_F(SendTurn, WithoutSignInTheErrorShowsAndTheUserMessageStays) {
    tokens_->failure = u"Sign in to chat."_s;
    // Taken even though the turn fails: the message was stored before the sign-in was asked for,
    // so the text is not handed back.
    ASSERT_TRUE(send(u"Hello"_s));
    EXPECT_EQ(stream_.error(), u"Sign in to chat."_s);
    EXPECT_FALSE(stream_.isStreaming());
    EXPECT_FALSE(turn().modelStarted());
    EXPECT_EQ(turn().browserReleases(), 0);
    const QList<ChatMessage> stored = ThreadStore::readThreadMessages(threadFile());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].role, ChatRole::User);
}

TEST_F(SendTurn, FailureAfterPartsKeepsAReplyWithContentOnly) {
    ASSERT_TRUE(send(u"Hello"_s));
    turn().appendText(u"Half an answer"_s);
    turn().streamFailure(u"The network connection was lost."_s);
    drain();
    EXPECT_EQ(stream_.error(), u"The network connection was lost."_s);
    QList<ChatMessage> stored = ThreadStore::readThreadMessages(threadFile());
    ASSERT_EQ(stored.size(), 2);
    // The failure settles the parts that came, so the streaming text is stored as Done.
    EXPECT_EQ(stored[1].parts, (ChatParts{ChatTextPart{u"text"_s, u"Half an answer"_s, ChatTextState::Done}}));

    // A live message whose reply ends without content is removed again.
    ASSERT_TRUE(send(u"Again"_s));
    turn().appendTool(u"list_tabs"_s, u"call_1"_s);
    // Hello, its half answer, Again and the live reply, which the tool call has made visible.
    EXPECT_EQ(ThreadStore::readThreadMessages(threadFile()).size(), 4);
    // Replaces the whole list, so the tool call is gone and nothing visible remains. When the turn
    // then fails, the reply has no content to keep and its line is taken out, from four messages
    // to three.
    turn().publish({ChatStepStartPart{}, ChatTextPart{u"text"_s, u" \n"_s, ChatTextState::Streaming}});
    turn().errorPart(u"Model overloaded"_s);
    drain();
    EXPECT_EQ(stream_.error(), u"Model overloaded"_s);
    stored = ThreadStore::readThreadMessages(threadFile());
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[2].text(), u"Again"_s);
    EXPECT_EQ(store_->liveAssistantID(), std::nullopt);
}

TEST_F(SendTurn, ACompletionAfterTheThreadChangedWritesNothingMore) {
    store_->createThread(u"Elsewhere"_s);
    const QUuid elsewhere = *store_->selection();
    store_->startNewThread();
    ASSERT_TRUE(send(u"Hello"_s));
    const QUuid thread = *store_->selection();
    turn().appendText(u"Reply"_s);
    // Leaving the thread settles the reply as it stands. The tool call and the completion that
    // follow belong to a generation that is no longer current and reach neither thread.
    store_->select(elsewhere);
    turn().appendTool(u"list_tabs"_s, u"call_1"_s);
    turn().endNormally();
    drain();
    EXPECT_TRUE(store_->messages().isEmpty());
    const QList<ChatMessage> stored = ThreadStore::readThreadMessages(threadFileURL(thread));
    ASSERT_EQ(stored.size(), 2) << "the reply as it was when its thread was left";
    EXPECT_EQ(stored[1].text(), u"Reply"_s);
    EXPECT_TRUE(stored[1].stopped);
    EXPECT_EQ(readBytes(threadFileURL(elsewhere)), QByteArray());
}

TEST_F(SendTurn, TextWhileAnApprovalWaitsIsNotTaken) {
    ASSERT_TRUE(send(u"Clean up"_s));
    turn().requestApproval(u"call_1"_s, u"close_tab"_s, u"Close the tab \u201cNotes\u201d"_s);
    const QByteArray before = readBytes(threadFile());
    // Refused while the approval is open: the file, the approval and the number of turns stay as
    // they were, and the person still has to decide.
    EXPECT_FALSE(send(u"wait, no"_s));
    EXPECT_EQ(readBytes(threadFile()), before);
    ASSERT_TRUE(store_->gate().approval().has_value());
    EXPECT_EQ(runner_->turns.size(), 1u);
    store_->gate().resolveApproval(false);
    drain();
    // The refusal reaches the handler as its result, so the turn gets an answer and is not left
    // waiting.
    EXPECT_EQ(turn().toolResults(), std::vector<QString>{u"denied"_s});
}

TEST_F(SendTurn, TextWhileAHandlerWaitsOnAQuestionGoesToTheHandler) {
    ASSERT_TRUE(send(u"Pick for me"_s));
    turn().askQuestion(u"call_q"_s, ChatAskPayload{{ChatAskItem{u"Colour?"_s, {ChatAskOption{u"Blue"_s, {}}}}}, {}});
    const qsizetype messages = store_->messages().size();
    // Taken, but as the answer to the open question: the trimmed text goes to the handler, with no
    // new message in the thread and no second turn.
    EXPECT_TRUE(send(u"  Blue  "_s));
    EXPECT_EQ(turn().toolResults(), std::vector<QString>{u"{\"answer\":\"Blue\",\"status\":\"answered\"}"_s});
    EXPECT_EQ(store_->messages().size(), messages);
    EXPECT_EQ(runner_->turns.size(), 1u);
    const ChatToolPart& part = std::get<ChatToolPart>(store_->messages().last().parts.last());
    EXPECT_EQ(part.state, ChatToolState::OutputAvailable);
}

// A thread as a restart finds it: the last reply holds three question calls, of which call_1 and
// call_2 are still open and call_3 was denied. No handler is running for them, so an answer has to
// be stored in the parts and a new turn started from there.
class RestoredQuestion : public SendTurn {
protected:
    // Does not call the base SetUp, because the files have to be in place before the store starts
    // and reads them.
    void SetUp() override {
        test::skipExamples();
        const ChatAskPayload payload{{ChatAskItem{u"Colour?"_s, {ChatAskOption{u"Blue"_s, {}}, ChatAskOption{u"Red"_s, {}}}}},
                                     {}};
        const ChatMessage user = test::textMessage("0000000B-0000-4000-8000-000000000000", ChatRole::User,
                                                   "2025-03-01T08:00:00Z", u"Choose"_s);
        asked_ = ChatMessage{uuid("0000000C-0000-4000-8000-000000000000"), ChatRole::Assistant,
                             {ChatStepStartPart{},
                              ChatToolPart{u"tool-ask_question"_s, u"call_1"_s, u"ask_question"_s,
                                           ChatToolState::ApprovalRequested, {}, {}, {}, payload},
                              ChatToolPart{u"tool-ask_question"_s, u"call_2"_s, u"ask_question"_s,
                                           ChatToolState::ApprovalRequested, {}, {}, {}, payload},
                              ChatToolPart{u"tool-ask_question"_s, u"call_3"_s, u"ask_question"_s,
                                           ChatToolState::OutputDenied, {}, {}, {}, payload}},
                             utc("2025-03-01T08:01:00Z")};
        test::writeBytes(threadFileURL(kThread), linesOf({user, asked_}));
        test::writeBytes(threadsIndexURL(), encodeThreadIndex({{kThread, u"Choose"_s, utc("2025-03-01T08:01:00Z")}}));
        startStore();
    }

    const QUuid kThread = uuid("0000000A-0000-4000-8000-000000000000");
    ChatMessage asked_;
};

TEST_F(RestoredQuestion, AnswerIsStoredInTheQuestionPartsAndTheTurnRestarts) {
    ASSERT_TRUE(store_->gate().question().has_value());
    EXPECT_EQ(store_->gate().question()->id, u"call_1"_s);
    // The question is shown, but nothing is suspended on it; this decides that the answer is
    // stored and not passed to a handler.
    EXPECT_FALSE(store_->gate().hasWaitingQuestion());

    ASSERT_TRUE(send(u"  Blue  "_s));
    const QString answer = u"{\"answer\":\"Blue\",\"status\":\"answered\"}"_s;
    ChatMessage answered = asked_;
    // Part 0 is the step start, so these are call_1 and call_2. One answer closes both open calls,
    // while the denied one at index 3 stays as it was.
    for (int i : {1, 2}) {
        auto& tool = std::get<ChatToolPart>(answered.parts[i]);
        tool.state = ChatToolState::OutputAvailable;
        tool.outputJSON = answer;
    }
    const QList<ChatMessage> stored = ThreadStore::readThreadMessages(threadFileURL(kThread));
    ASSERT_EQ(stored.size(), 2) << "no user message is added";
    EXPECT_EQ(stored[1], answered);
    // Checks the raw line: the answer is kept as a JSON string inside the JSON, with its quotes
    // escaped, and the question stays beside it.
    EXPECT_TRUE(encodeMessageLine(stored[1]).contains(
        R"("outputJSON":"{\"answer\":\"Blue\",\"status\":\"answered\"}","question":)"));
    EXPECT_EQ(store_->gate().question(), std::nullopt);

    ASSERT_EQ(runner_->turns.size(), 1u);
    // There is no new user text. The model finds the answer in the last message of the history and
    // goes on from it.
    EXPECT_EQ(turn().request().userText, std::nullopt);
    EXPECT_EQ(turn().request().history, store_->messages());
    EXPECT_EQ(turn().request().history.last(), answered);
    EXPECT_TRUE(stream_.isStreaming());
}

TEST_F(RestoredQuestion, WithoutAWorkspaceTheAnswerIsNotTakenAndTheQuestionStays) {
    store_->setWorkspace(nullptr);
    const QByteArray before = readBytes(threadFileURL(kThread));
    EXPECT_FALSE(send(u"Blue"_s));
    EXPECT_EQ(readBytes(threadFileURL(kThread)), before);
    // A refused answer must not use up the question, since no handler and no stored part has
    // received it.
    ASSERT_TRUE(store_->gate().question().has_value());
    EXPECT_EQ(store_->gate().question()->id, u"call_1"_s);
    EXPECT_TRUE(runner_->turns.empty());
}

// What a killed process leaves while a reply streams: the question, the
// reply's first line and its growth lines, the last cut short inside a
// character. The reply reads as far as its last whole growth line and is
// cut off; a growth line that fits no message and the broken one stay in the
// file; the next question sends the reply to the model as it came, and the
// rewrite at the end of that turn folds the growth lines in.
class CutOffReply : public SendTurn {
protected:
    void SetUp() override {
        test::skipExamples();
        user_ = test::textMessage("0000000B-0000-4000-8000-000000000000", ChatRole::User, "2025-03-01T08:00:00Z",
                                  u"Tell me a story"_s);
        const QUuid reply = uuid("0000000C-0000-4000-8000-000000000000");
        const ChatMessage first{reply, ChatRole::Assistant, {ChatTextPart{u"text"_s, u"Once"_s, ChatTextState::Streaming}},
                                utc("2025-03-01T08:00:00Z")};
        // Names an id that no message in the file has, so a reader can't attach it and has to step
        // over it.
        strayGrowth_ = encodeGrowthLine({uuid("0000000D-0000-4000-8000-000000000000"), u"elsewhere"_s, {}});
        const QByteArray broken = encodeGrowthLine({reply, u" a fox \u00e9"_s, {}});
        brokenLine_ = broken.left(broken.size() - 4);  // inside the two bytes of the last character
        // The stray line stands between two that belong to the reply, so reading has to go on
        // after it. The broken line comes last and has no newline, as if the process had died
        // while writing it.
        test::writeBytes(threadFileURL(kThread),
                         linesOf({user_, first}) + encodeGrowthLine({reply, u" upon"_s, {}}) + '\n' + strayGrowth_ +
                             '\n' +
                             encodeGrowthLine({reply, {}, {ChatStepStartPart{}, ChatTextPart{u"text"_s, u" there was"_s, ChatTextState::Streaming}}}) +
                             '\n' + brokenLine_);
        test::writeBytes(threadsIndexURL(), encodeThreadIndex({{kThread, u"Tell me a story"_s, utc("2025-03-01T08:00:00Z")}}));
        startStore();
    }

    const QUuid kThread = uuid("0000000A-0000-4000-8000-000000000000");
    ChatMessage user_;
    QByteArray strayGrowth_;
    QByteArray brokenLine_;
};

TEST_F(CutOffReply, ReadsAsFarAsItCameShowsAsCutOffAndReachesTheModel) {
    ASSERT_EQ(store_->messages().size(), 2);
    const ChatMessage reply = store_->messages()[1];
    // The two kinds of growth: a text lengthens the last text part, \"Once\" to \"Once upon\", and
    // parts are added behind it, here the step start and \" there was\". The text of the broken
    // line is left out.
    EXPECT_EQ(reply.parts, (ChatParts{ChatTextPart{u"text"_s, u"Once upon"_s, ChatTextState::Streaming}, ChatStepStartPart{},
                                      ChatTextPart{u"text"_s, u" there was"_s, ChatTextState::Streaming}}));
    // Its last part is still streaming, with no finish date and no mark of having been stopped.
    EXPECT_TRUE(isCutOff(reply));

    ASSERT_TRUE(send(u"Go on"_s));
    ASSERT_EQ(turn().request().history.size(), 2);
    EXPECT_EQ(turn().request().history[1], reply) << "the model reads what it said";
    turn().appendText(u"The end."_s);
    turn().endNormally();
    drain();

    const QByteArray bytes = readBytes(threadFileURL(kThread));
    const QList<ChatMessage> stored = ThreadStore::readThreadMessages(threadFileURL(kThread));
    // The first question, the cut-off reply, Go on and the new answer.
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[1], reply) << "folded into its line, still cut off";
    EXPECT_EQ(bytes.count("\"extends\":\"0000000C"), 1) << "only the broken growth line is left";
    // The newline was not there before: what is written after the broken line has to start on its
    // own line, or the next message would run into it and be lost to a reader.
    EXPECT_TRUE(bytes.contains(brokenLine_ + '\n'));
    // Lines the store can't place are carried through the rewrite byte for byte and not dropped.
    EXPECT_TRUE(bytes.contains(strayGrowth_ + '\n'));
    EXPECT_EQ(stored[2].text(), u"Go on"_s);
    EXPECT_EQ(stored[3].text(), u"The end."_s);
}

}  // namespace
}  // namespace orvel

/*
 * Checks how StreamTail tracks one streamed reply at a time, telling generations apart by number.
 * Starting hands out the next number and queues a task whose body runs from the event loop, so
 * tests that need the body to run drain the loop first. Parts, failures and the finish are
 * reported with a generation number and count only while that generation is current. Each test
 * builds its own stream, so the first start gives generation 1 and the literal numbers in later
 * calls depend on how many starts or stops came before.
 */
#include "EventLoop.h"

#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Foundation/Clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;

// Each element converts to ChatPart on its own, so one braced list can mix text, reasoning, step
// and tool parts.
ChatParts parts(std::initializer_list<ChatPart> list) { return ChatParts(list); }

TEST(StreamTail, SecondStartAbortsTheFirstGenerationAndCancelsItsTask) {
    StreamTail stream;
    int firstRuns = 0;
    std::vector<quint64> secondRuns;
    stream.start([&](quint64, TurnTask) { ++firstRuns; });
    // Taken before the second start replaces the stream's task; the cancellation must show through
    // this copy.
    const TurnTask firstTask = *stream.task();
    stream.applyParts(parts({ChatTextPart{u"text"_s, u"partial"_s, {}}}), 1);
    stream.setError(u"old"_s);
    stream.start([&](quint64 generation, TurnTask) { secondRuns.push_back(generation); });
    // Both starts come before this drain, so the first task is cancelled while still queued and
    // only the second body runs.
    test::drainEvents();

    EXPECT_TRUE(firstTask.isCancelled());
    EXPECT_EQ(firstRuns, 0) << "a task cancelled before it ran does not run";
    EXPECT_EQ(secondRuns, std::vector<quint64>{2});
    EXPECT_TRUE(stream.abortBox()->isAborted(1));
    EXPECT_FALSE(stream.abortBox()->isAborted(2));
    EXPECT_EQ(stream.text(), QString());
    EXPECT_EQ(stream.error(), std::nullopt);
    EXPECT_TRUE(stream.liveParts().isEmpty());
    EXPECT_TRUE(stream.isStreaming());
}

TEST(StreamTail, CancellationHandlersRunOnceFromTheEventLoop) {
    StreamTail stream;
    int cancelled = 0;
    stream.start([&](quint64, TurnTask task) { task.onCancelled([&] { ++cancelled; }); });
    // The body has to run here to register its handler; a stop before this drain would cancel the
    // task unrun and leave the count at 0.
    test::drainEvents();
    stream.stop();
    // Stopping does not call the handler directly, so the count rises only at the next drain.
    EXPECT_EQ(cancelled, 0);
    test::drainEvents();
    stream.stop();
    test::drainEvents();
    EXPECT_EQ(cancelled, 1);
}

TEST(StreamTail, StopWhileIdleStillAbortsTheCurrentNumber) {
    StreamTail stream;
    QSignalSpy streaming(&stream, &StreamTail::isStreamingChanged);
    stream.stop();
    // A new stream is at 0: the first stop aborts 0 and moves to 1, the second aborts 1 and moves
    // to 2.
    EXPECT_EQ(stream.generation(), 1u);
    EXPECT_TRUE(stream.abortBox()->isAborted(0));
    EXPECT_FALSE(stream.abortBox()->isAborted(1));
    stream.stop();
    EXPECT_EQ(stream.generation(), 2u);
    EXPECT_TRUE(stream.abortBox()->isAborted(1));
    EXPECT_EQ(streaming.count(), 0);
}

TEST(StreamTail, ReportsOfAStoppedGenerationChangeNothing) {
    StreamTail stream;
    stream.start([](quint64, TurnTask) {});
    stream.setError(u"kept"_s);
    stream.stop();
    // The spies are attached after the stop, so they see only signals caused by the late reports.
    QSignalSpy text(&stream, &StreamTail::textChanged);
    QSignalSpy error(&stream, &StreamTail::errorChanged);
    QSignalSpy live(&stream, &StreamTail::livePartsChanged);
    QSignalSpy streaming(&stream, &StreamTail::isStreamingChanged);
    stream.applyParts(parts({ChatTextPart{u"text"_s, u"late"_s, {}}}), 1);
    stream.fail(u"late failure"_s, 1);
    stream.finish(1);
    EXPECT_EQ(stream.error(), u"kept"_s);
    EXPECT_TRUE(stream.liveParts().isEmpty());
    EXPECT_EQ(text.count() + error.count() + live.count() + streaming.count(), 0);
}

TEST(StreamTail, FailKeepsTheTextAndFinishKeepsTheError) {
    // A fixed clock lets the start time be compared exactly.
    testhooks::ScopedClock clock([] { return QDateTime::fromSecsSinceEpoch(1740000000, Qt::UTC); });
    StreamTail stream;
    stream.start([](quint64, TurnTask) {});
    EXPECT_EQ(stream.startedAt(), QDateTime::fromSecsSinceEpoch(1740000000, Qt::UTC));
    stream.applyParts(parts({ChatTextPart{u"text"_s, u"half a reply"_s, {}}}), 1);
    stream.fail(u"Network down"_s, 1);
    EXPECT_EQ(stream.text(), u"half a reply"_s);
    EXPECT_EQ(stream.error(), u"Network down"_s);
    EXPECT_FALSE(stream.isStreaming());
    EXPECT_TRUE(stream.liveParts().isEmpty());
    EXPECT_EQ(stream.startedAt(), std::nullopt);
    EXPECT_EQ(stream.task(), std::nullopt);

    stream.start([](quint64, TurnTask) {});
    stream.applyParts(parts({ChatTextPart{u"text"_s, u"done"_s, {}}}), 2);
    stream.setError(u"shown"_s);
    stream.finish(2);
    EXPECT_EQ(stream.text(), QString());
    EXPECT_TRUE(stream.liveParts().isEmpty());
    EXPECT_EQ(stream.startedAt(), std::nullopt);
    EXPECT_EQ(stream.error(), u"shown"_s);
    EXPECT_FALSE(stream.abortBox()->isAborted(2)) << "a finished generation is not aborted";
}

TEST(StreamTail, ApplyPartsJoinsTextPartsAndSignalsOnlyRealChanges) {
    StreamTail stream;
    stream.start([](quint64, TurnTask) {});
    QSignalSpy text(&stream, &StreamTail::textChanged);
    QSignalSpy live(&stream, &StreamTail::livePartsChanged);
    const ChatParts list = parts({ChatTextPart{u"text"_s, u"Hello"_s, {}}, ChatStepStartPart{},
                                  ChatReasoningPart{u"reasoning"_s, u"hmm"_s, {}},
                                  ChatTextPart{u"text"_s, u"world"_s, {}}});
    stream.applyParts(list, 1);
    stream.applyParts(list, 1);
    // The two text parts join with no separator, and the step and reasoning between them add
    // nothing.
    EXPECT_EQ(stream.text(), u"Helloworld"_s);
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(live.count(), 1);

    stream.applyParts(parts({ChatReasoningPart{u"reasoning"_s, u"only"_s, {}},
                             ChatToolPart{u"tool-x"_s, u"c"_s, u"x"_s, ChatToolState::InputStreaming, {}, {}, {}, {}}}),
                      1);
    // Without a text part the text goes from "Helloworld" to empty, which is a real change and
    // brings both counts to 2.
    EXPECT_EQ(stream.text(), QString());
    EXPECT_EQ(text.count(), 2);
    EXPECT_EQ(live.count(), 2);
}

}  // namespace
}  // namespace orvel

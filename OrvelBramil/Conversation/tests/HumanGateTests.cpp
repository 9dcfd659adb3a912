/*
 * Checks how a person's decision gets back to a suspended tool handler, as a bool for an approval
 * and as a JSON string for a question. The tests hand the gate continuations made by a Waiter,
 * drive it through requests, answers, interrupts or its destruction, and then drain the event
 * loop, because a resume is delivered from there and not inside the gate call. Counting the
 * resumes afterwards shows a lost one as well as a doubled one.
 */
#include "EventLoop.h"

#include "OrvelBramil/Conversation/HumanGate.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;

// A suspended tool handler: counts how often it is resumed and keeps the values.
template <typename T>
struct Waiter {
    // Shared with the continuations, which hold their own reference, so a resume that arrives late
    // still has a place to write.
    std::shared_ptr<std::vector<T>> resumes = std::make_shared<std::vector<T>>();
    auto continuation() {
        return [resumes = resumes](const T& value) { resumes->push_back(value); };
    }
    size_t count() const { return resumes->size(); }
    // Falls back to a default T unless exactly one resume came. For bool that is false, so a check
    // for false needs a check of count() beside it.
    T only() const { return resumes->size() == 1 ? resumes->front() : T(); }
};

ChatAskPayload payload(const QString& question) {
    return ChatAskPayload{{ChatAskItem{question, {ChatAskOption{u"Yes"_s, {}}, ChatAskOption{u"No"_s, {}}}}}, {}};
}

// Compared as exact text, so the gate's JSON has to stay compact, with no space after the colon.
const QString kInterrupted = u"{\"status\":\"interrupted\"}"_s;

TEST(HumanGate, SecondApprovalIsRefusedAtOnceAndTheFirstStays) {
    HumanGate gate;
    Waiter<bool> first, second;
    gate.requestApproval(u"c1"_s, u"write_cells"_s, u"Write 3 cells"_s, first.continuation());
    // Attached after the first request, so the zero expected below speaks for the refused one
    // alone.
    QSignalSpy approvalChanged(&gate, &HumanGate::approvalChanged);
    gate.requestApproval(u"c2"_s, u"close_tab"_s, u"Close a tab"_s, second.continuation());
    test::drainEvents();
    EXPECT_EQ(second.count(), 1u);
    EXPECT_FALSE(second.only());
    EXPECT_EQ(first.count(), 0u);
    EXPECT_EQ(gate.approval(), (PendingApproval{u"c1"_s, u"write_cells"_s, u"Write 3 cells"_s}));
    EXPECT_EQ(approvalChanged.count(), 0);

    gate.resolveApproval(true);
    EXPECT_EQ(first.count(), 0u) << "resumed from the event loop, not inside the call";
    // The slot is free as soon as the call returns, while the handler's resume is still queued.
    EXPECT_EQ(gate.approval(), std::nullopt);
    test::drainEvents();
    gate.resolveApproval(false);  // nothing waits any more
    gate.interrupt();
    test::drainEvents();
    EXPECT_EQ(first.count(), 1u);
    EXPECT_TRUE(first.only());
}

TEST(HumanGate, QuestionWhileAnApprovalWaitsIsInterruptedAtOnce) {
    HumanGate gate;
    Waiter<bool> approval;
    Waiter<QString> question;
    gate.requestApproval(u"c1"_s, u"run_command"_s, u"Run ls"_s, approval.continuation());
    gate.ask(u"c2"_s, payload(u"Go?"_s), question.continuation());
    test::drainEvents();
    EXPECT_EQ(question.count(), 1u);
    EXPECT_EQ(question.only(), kInterrupted);
    EXPECT_EQ(gate.question(), std::nullopt);
    EXPECT_EQ(approval.count(), 0u);
}

TEST(HumanGate, InterruptEndsBothWaitsExactlyOnce) {
    HumanGate gate;
    Waiter<bool> approval;
    Waiter<QString> question;
    gate.requestApproval(u"c1"_s, u"run_command"_s, u"Run ls"_s, approval.continuation());
    gate.interrupt();
    gate.ask(u"c2"_s, payload(u"Go?"_s), question.continuation());
    // Accepted although the interrupted approval has not been resumed yet: no events were drained
    // in between, so what counts is the cleared slot and not the delivered resume.
    EXPECT_EQ(gate.question()->id, u"c2"_s);
    gate.interrupt();
    gate.interrupt();
    test::drainEvents();
    EXPECT_EQ(approval.count(), 1u);
    EXPECT_FALSE(approval.only());
    EXPECT_EQ(question.count(), 1u);
    EXPECT_EQ(question.only(), kInterrupted);
    EXPECT_EQ(gate.approval(), std::nullopt);
    EXPECT_EQ(gate.question(), std::nullopt);
}

TEST(HumanGate, AnswerResumesTheWaitingHandlerWithTheAnswerObject) {
    HumanGate gate;
    Waiter<QString> question;
    gate.ask(u"c1"_s, payload(u"Colour?"_s), question.continuation());
    // Trimming touches the ends alone; the spaces around the slash stay.
    EXPECT_EQ(gate.answer(u"  Blue / green \n"_s).kind, AnswerOutcome::Kind::Resumed);
    EXPECT_EQ(gate.question(), std::nullopt);
    EXPECT_EQ(gate.answer(u"again"_s).kind, AnswerOutcome::Kind::NoQuestion);
    test::drainEvents();
    EXPECT_EQ(question.count(), 1u);
    EXPECT_EQ(question.only(), u"{\"answer\":\"Blue \\/ green\",\"status\":\"answered\"}"_s);

    Waiter<QString> blank;
    gate.ask(u"c2"_s, payload(u"Anything?"_s), blank.continuation());
    // A blank answer still counts as one: it is trimmed to an empty string and resumes the
    // handler.
    gate.answer(u" \t "_s);
    test::drainEvents();
    EXPECT_EQ(blank.only(), u"{\"answer\":\"\",\"status\":\"answered\"}"_s);
}

TEST(HumanGate, RestoredQuestionIsPersistedNotResumed) {
    HumanGate gate;
    QSignalSpy questionChanged(&gate, &HumanGate::questionChanged);
    gate.restoreQuestion(u"c1"_s, payload(u"Old?"_s));
    EXPECT_EQ(questionChanged.count(), 1);
    // A restored question has no handler: it blocks neither an approval nor a new question.
    Waiter<bool> approval;
    gate.requestApproval(u"c2"_s, u"x"_s, u"X"_s, approval.continuation());
    EXPECT_TRUE(gate.approval().has_value());
    gate.resolveApproval(true);
    test::drainEvents();
    EXPECT_TRUE(approval.only());

    const AnswerOutcome outcome = gate.answer(u"  Blue  "_s);
    // With no handler to resume, the trimmed text goes back to the caller to be stored, as plain
    // text and not as the JSON object.
    EXPECT_EQ(outcome, (AnswerOutcome{AnswerOutcome::Kind::Persist, u"Blue"_s}));
    EXPECT_EQ(gate.question(), std::nullopt);
}

TEST(HumanGate, RestoreIsBlockedByAPublishedApprovalOrQuestion) {
    HumanGate gate;
    Waiter<bool> approval;
    gate.requestApproval(u"c1"_s, u"x"_s, u"X"_s, approval.continuation());
    gate.restoreQuestion(u"c2"_s, payload(u"Old?"_s));
    EXPECT_EQ(gate.question(), std::nullopt);
    gate.interrupt();

    gate.restoreQuestion(u"c3"_s, payload(u"First"_s));
    // Ignored, because the question restored first keeps its place until it is answered or
    // interrupted.
    gate.restoreQuestion(u"c4"_s, payload(u"Second"_s));
    EXPECT_EQ(gate.question()->id, u"c3"_s);
    gate.interrupt();
    EXPECT_EQ(gate.question(), std::nullopt);
}

TEST(HumanGate, AHandlerStillWaitingWhenTheGateGoesIsResumedOnce) {
    Waiter<bool> approval;
    Waiter<QString> question;
    {
        // The inner scope destroys the gate before the events are drained, so a queued resume must
        // not need the gate.
        HumanGate gate;
        gate.requestApproval(u"c1"_s, u"x"_s, u"X"_s, approval.continuation());
    }
    {
        HumanGate gate;
        gate.ask(u"c2"_s, payload(u"Q"_s), question.continuation());
    }
    test::drainEvents();
    EXPECT_EQ(approval.count(), 1u);
    EXPECT_FALSE(approval.only());
    EXPECT_EQ(question.only(), kInterrupted);
}

}  // namespace
}  // namespace orvel

#pragma once

#include "OrvelBramil/Conversation/ChatParts.h"

#include <QObject>

#include <functional>
#include <optional>

namespace orvel {

// The approval the person is asked for (the banner shows `summary`).
struct PendingApproval {
    QString id;  // the waiting tool call
    QString toolName;
    QString summary;
    friend bool operator==(const PendingApproval&, const PendingApproval&) = default;
};

// The question the person is asked.
struct PendingQuestion {
    QString id;  // the waiting (or restored) tool call
    ChatAskPayload payload;
    friend bool operator==(const PendingQuestion&, const PendingQuestion&) = default;
};

// What answer() did with the person's text.
struct AnswerOutcome {
    enum class Kind { NoQuestion, Resumed, Persist };
    Kind kind = Kind::NoQuestion;
    QString answer;  // the trimmed text, for Persist
    friend bool operator==(const AnswerOutcome&, const AnswerOutcome&) = default;
};

// The one place where a running turn waits for the person: a single pending tool
// approval or question. A waiting tool handler is a stored continuation that is
// resumed exactly once, always from the event loop (never inside the call that
// resolves it), with the decision, the answer or a refusal. Nothing here ever
// blocks. Main thread only.
class HumanGate : public QObject {
    Q_OBJECT

public:
    using ApprovalContinuation = std::function<void(bool approved)>;
    using AnswerContinuation = std::function<void(const QString& resultJSON)>;

    // The result a question handler gets when its wait is refused or ended.
    static QString interruptedJSON();

    explicit HumanGate(QObject* parent = nullptr);
    ~HumanGate() override;

    const std::optional<PendingApproval>& approval() const { return approval_; }
    const std::optional<PendingQuestion>& question() const { return question_; }
    // Whether a tool handler is suspended on either side.
    bool hasWaitingApproval() const { return bool(approvalContinuation_); }
    bool hasWaitingQuestion() const { return bool(questionContinuation_); }

    // Publishes the approval and suspends `resume` until the person decides or
    // the gate is interrupted. While a handler already waits on either side,
    // `resume` gets false at once and nothing is published.
    void requestApproval(const QString& toolCallId, const QString& toolName, const QString& summary,
                         ApprovalContinuation resume);
    // The person's decision; ignored when no approval waits.
    void resolveApproval(bool approved);

    // Publishes the question and suspends `resume` until it is answered or
    // interrupted. While a handler already waits on either side, `resume` gets
    // {"status":"interrupted"} at once and nothing is published.
    void ask(const QString& toolCallId, const ChatAskPayload& payload, AnswerContinuation resume);
    // The person's answer: a waiting handler gets {"answer":…,"status":"answered"}
    // (Resumed); a restored question is cleared and the trimmed text returned for
    // the caller to store (Persist); otherwise NoQuestion.
    AnswerOutcome answer(const QString& text);

    // Ends every wait: a waiting approval gets false, a waiting question
    // {"status":"interrupted"}; a restored question is cleared.
    void interrupt();

    // Shows a question read back from a thread file, with nobody waiting on it.
    // Does nothing while a question or an approval is shown.
    void restoreQuestion(const QString& toolCallId, const ChatAskPayload& payload);

signals:
    // Every interrupt(), whether or not anything waited: work started for the
    // turn (a running deck tool) ends with it.
    void interrupted();
    void approvalChanged();
    void questionChanged();

private:
    void setApproval(std::optional<PendingApproval> approval);
    void setQuestion(std::optional<PendingQuestion> question);

    std::optional<PendingApproval> approval_;
    std::optional<PendingQuestion> question_;
    ApprovalContinuation approvalContinuation_;
    AnswerContinuation questionContinuation_;
};

}  // namespace orvel

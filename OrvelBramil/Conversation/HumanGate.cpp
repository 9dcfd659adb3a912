#include "OrvelBramil/Conversation/HumanGate.h"

#include "OrvelBramil/Foundation/Json.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace orvel {

namespace {

using namespace Qt::StringLiterals;

// Resumes a handler from the event loop, so it never runs inside the person's
// action (or inside the refusal) that resolved it. The application object is the
// context: the resume is delivered even when the gate is gone by then.
template <typename Continuation, typename Value>
void resumeLater(Continuation continuation, Value value) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [continuation = std::move(continuation), value = std::move(value)] { continuation(value); },
        Qt::QueuedConnection);
}

}  // namespace

QString HumanGate::interruptedJSON() { return u"{\"status\":\"interrupted\"}"_s; }

HumanGate::HumanGate(QObject* parent) : QObject(parent) {}

// A handler still suspended when the gate goes away is ended like an interrupt,
// so no continuation is ever dropped unresumed.
HumanGate::~HumanGate() {
    if (approvalContinuation_)
        resumeLater(std::exchange(approvalContinuation_, {}), false);
    if (questionContinuation_)
        resumeLater(std::exchange(questionContinuation_, {}), interruptedJSON());
}

void HumanGate::setApproval(std::optional<PendingApproval> approval) {
    if (approval_ == approval)
        return;
    approval_ = std::move(approval);
    emit approvalChanged();
}

void HumanGate::setQuestion(std::optional<PendingQuestion> question) {
    if (question_ == question)
        return;
    question_ = std::move(question);
    emit questionChanged();
}

void HumanGate::requestApproval(const QString& toolCallId, const QString& toolName, const QString& summary,
                                ApprovalContinuation resume) {
    if (approvalContinuation_ || questionContinuation_) {
        resumeLater(std::move(resume), false);
        return;
    }
    approvalContinuation_ = std::move(resume);
    setApproval(PendingApproval{toolCallId, toolName, summary});
}

void HumanGate::resolveApproval(bool approved) {
    if (!approvalContinuation_)
        return;
    ApprovalContinuation resume = std::exchange(approvalContinuation_, {});
    setApproval(std::nullopt);
    resumeLater(std::move(resume), approved);
}

void HumanGate::ask(const QString& toolCallId, const ChatAskPayload& payload, AnswerContinuation resume) {
    if (approvalContinuation_ || questionContinuation_) {
        resumeLater(std::move(resume), interruptedJSON());
        return;
    }
    questionContinuation_ = std::move(resume);
    setQuestion(PendingQuestion{toolCallId, payload});
}

AnswerOutcome HumanGate::answer(const QString& text) {
    const QString trimmed = text.trimmed();
    if (questionContinuation_) {
        // The shared writer cannot fail, so the fallback answer object is never needed.
        const QJsonObject answer{{"status"_L1, u"answered"_s}, {"answer"_L1, trimmed}};
        AnswerContinuation resume = std::exchange(questionContinuation_, {});
        setQuestion(std::nullopt);
        resumeLater(std::move(resume), QString::fromUtf8(encodeJson(answer)));
        return {AnswerOutcome::Kind::Resumed, {}};
    }
    if (question_) {
        setQuestion(std::nullopt);
        return {AnswerOutcome::Kind::Persist, trimmed};
    }
    return {};
}

void HumanGate::interrupt() {
    emit interrupted();
    if (approvalContinuation_) {
        ApprovalContinuation resume = std::exchange(approvalContinuation_, {});
        setApproval(std::nullopt);
        resumeLater(std::move(resume), false);
    }
    if (questionContinuation_) {
        AnswerContinuation resume = std::exchange(questionContinuation_, {});
        setQuestion(std::nullopt);
        resumeLater(std::move(resume), interruptedJSON());
    } else if (question_) {
        setQuestion(std::nullopt);
    }
}

void HumanGate::restoreQuestion(const QString& toolCallId, const ChatAskPayload& payload) {
    if (question_ || approval_)
        return;
    setQuestion(PendingQuestion{toolCallId, payload});
}

}  // namespace orvel

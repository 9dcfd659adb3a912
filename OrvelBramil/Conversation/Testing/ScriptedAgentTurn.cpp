/*
 * Plays an agent turn step by step against a stream tail and a gate. run() registers for
 * cancellation and asks for a token; when the answer comes, the turn either counts as started or
 * fails at once. The parts a test adds go through report(), which shows them only while
 * isCurrent() holds. Each way of ending leads to end(), and a turn that has ended ignores further
 * attempts to end it.
 */
#include "OrvelBramil/Conversation/Testing/ScriptedAgentTurn.h"

#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Foundation/Json.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace orvel::test {

using namespace Qt::StringLiterals;

void FakeAccessTokens::validAccessToken(std::function<void(const AccessTokenResult&)> done) {
    ++calls;
    // The outcome is fixed at the time of the call, so changing `failure` afterwards does not
    // affect an answer already queued.
    const AccessTokenResult result = failure ? AccessTokenResult{std::nullopt, *failure}
                                             : AccessTokenResult{u"token"_s, QString()};
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
}

ScriptedTurn::ScriptedTurn(AgentTurnRequest request, std::function<void()> done)
    : request_(std::move(request)), done_(std::move(done)) {}

// The cancellation handler runs later, from the event loop, so `ended_` alone would let a
// cancelled turn go on reporting until then. The task, generation and abort checks silence it at
// once.
bool ScriptedTurn::isCurrent() const {
    return !ended_ && request_.stream && request_.stream->generation() == request_.generation &&
           !request_.task.isCancelled() && !request_.stream->abortBox()->isAborted(request_.generation);
}

void ScriptedTurn::report() {
    if (!isCurrent())
        return;
    request_.stream->setText(joinedText(parts_));
    request_.onParts(parts_);
}

void ScriptedTurn::publish(ChatParts parts) {
    // Stored even when the turn is no longer current; only the reporting is held back.
    parts_ = std::move(parts);
    report();
}

void ScriptedTurn::appendText(const QString& text) {
    parts_.append(ChatTextPart{u"text"_s, text, ChatTextState::Streaming});
    report();
}

void ScriptedTurn::appendTool(const QString& name, const QString& callId) {
    parts_.append(ChatToolPart{u"tool-"_s + name, callId, name, ChatToolState::InputAvailable, u"{}"_s, {}, {}, {}});
    report();
}

// The deltas "ab" and then "c" for one call id leave a single part whose input is "abc". An
// existing part keeps its name and state.
void ScriptedTurn::streamToolInput(const QString& name, const QString& callId, const QString& delta) {
    bool found = false;
    setToolPart(callId, [&](ChatToolPart& tool) {
        found = true;
        tool.inputJSON = tool.inputJSON.value_or(QString()) + delta;
    });
    if (!found)
        parts_.append(ChatToolPart{u"tool-"_s + name, callId, name, ChatToolState::InputStreaming, delta, {}, {}, {}});
    report();
}

void ScriptedTurn::setToolPart(const QString& callId, const std::function<void(ChatToolPart&)>& change) {
    for (ChatPart& part : parts_) {
        if (auto* tool = std::get_if<ChatToolPart>(&part); tool && tool->toolCallId == callId)
            change(*tool);
    }
}

void ScriptedTurn::askQuestion(const QString& callId, const ChatAskPayload& payload) {
    parts_.append(ChatToolPart{u"tool-ask_question"_s, callId, u"ask_question"_s, ChatToolState::ApprovalRequested,
                               {}, {}, {}, payload});
    report();
    // Without a gate nobody can answer, so the part stays in the ApprovalRequested state.
    if (!request_.gate)
        return;
    request_.gate->ask(callId, payload, [this, callId](const QString& result) {
        // Recorded before the check on purpose of order: ending a turn interrupts the gate, whose
        // resume arrives only after end() has run. The result is then still listed, but the parts
        // stay as they were.
        toolResults_.push_back(result);
        if (ended_)
            return;
        setToolPart(callId, [&](ChatToolPart& tool) {
            tool.state = ChatToolState::OutputAvailable;
            tool.outputJSON = result;
        });
        report();
    });
}

void ScriptedTurn::requestApproval(const QString& callId, const QString& toolName, const QString& summary) {
    parts_.append(ChatToolPart{u"tool-"_s + toolName, callId, toolName, ChatToolState::ApprovalRequested, u"{}"_s,
                               {}, {}, {}});
    report();
    if (!request_.gate)
        return;
    request_.gate->requestApproval(callId, toolName, summary, [this, callId](bool approved) {
        toolResults_.push_back(approved ? u"approved"_s : u"denied"_s);
        if (ended_)
            return;
        setToolPart(callId, [&](ChatToolPart& tool) {
            // A refusal changes the state alone and leaves the part without output.
            tool.state = approved ? ChatToolState::OutputAvailable : ChatToolState::OutputDenied;
            if (approved)
                tool.outputJSON = u"{\"ok\":true}"_s;
        });
        report();
    });
}

void ScriptedTurn::endNormally() {
    if (ended_)
        return;
    if (isCurrent()) {
        parts_ = settledParts(std::move(parts_));
        // The settled parts must be reported before finish(), which clears the stream's text and
        // live parts. A turn that is no longer current skips both and just ends.
        report();
        request_.stream->finish(request_.generation);
    }
    end();
}

void ScriptedTurn::errorPart(const QString& description) {
    if (ended_)
        return;
    if (request_.gate)
        request_.gate->interrupt();
    // Unlike streamFailure(), this does not ask isCurrent(): the error is shown even if the task
    // was cancelled, as long as the stream still has this generation.
    if (request_.stream)
        request_.stream->fail(description, request_.generation);
    end();
}

void ScriptedTurn::streamFailure(const QString& description) {
    if (ended_)
        return;
    if (request_.gate)
        request_.gate->interrupt();
    if (isCurrent())
        request_.stream->fail(description, request_.generation);
    end();
}

void ScriptedTurn::cancelled() {
    if (ended_)
        return;
    if (request_.gate)
        request_.gate->interrupt();
    // If a newer turn has already begun, the generation no longer matches and the stream ignores
    // this call.
    if (request_.stream)
        request_.stream->finish(request_.generation);
    end();
}

void ScriptedTurn::end() {
    // Set first, so that whatever `done` calls back into finds the turn ended. `done` itself is
    // moved out before it runs and cannot run twice.
    ended_ = true;
    if (modelStarted_)
        ++browserReleases_;  // the turn gives up any browser tab it controlled
    ++doneCalls_;
    if (auto done = std::exchange(done_, {}))
        done();
}

void ScriptedAgentTurnRunner::run(AgentTurnRequest request, std::function<void()> done) {
    auto turn = std::make_shared<ScriptedTurn>(std::move(request), std::move(done));
    turns.push_back(turn);
    // The callbacks hold the turn weakly; `turns` is what keeps it alive, and a callback that
    // finds it gone does nothing.
    std::weak_ptr<ScriptedTurn> weak = turn;
    turn->request_.task.onCancelled([weak] {
        if (auto turn = weak.lock())
            turn->cancelled();
    });
    // `prepareFailure` is copied here, so setting it later affects only later runs. When both the
    // token and the preparation fail, the token's error is the one shown.
    tokens_->validAccessToken([weak, prepareFailure = prepareFailure](const AccessTokenResult& result) {
        auto turn = weak.lock();
        if (!turn || turn->ended_)
            return;
        if (!result.token || prepareFailure) {
            if (turn->request_.stream)
                turn->request_.stream->fail(result.token ? *prepareFailure : result.errorDescription,
                                            turn->request_.generation);
            turn->end();
            return;
        }
        turn->modelStarted_ = true;
    });
}

}  // namespace orvel::test

#pragma once

// Test stand-ins for the agent turn and the account token. The scripted turn
// keeps the promises of AgentTurnRunner exactly (token first, parts only while
// current, final parts marked done then finish, interrupt + fail on errors,
// interrupt + finish on cancellation, `done` once) and waits on the real gate;
// the test drives each turn step by step.

#include "OrvelBramil/Conversation/AgentTurn.h"

#include <memory>
#include <vector>

namespace orvel::test {

// Succeeds with "token", or fails with `failure` (e.g. "Sign in to chat."),
// always from the event loop.
class FakeAccessTokens : public AccessTokenProvider {
public:
    std::optional<QString> failure;
    int calls = 0;
    void validAccessToken(std::function<void(const AccessTokenResult&)> done) override;
};

class ScriptedTurn {
public:
    ScriptedTurn(AgentTurnRequest request, std::function<void()> done);

    const AgentTurnRequest& request() const { return request_; }
    const ChatParts& parts() const { return parts_; }
    bool modelStarted() const { return modelStarted_; }
    bool ended() const { return ended_; }
    int doneCalls() const { return doneCalls_; }
    int browserReleases() const { return browserReleases_; }
    const std::vector<QString>& toolResults() const { return toolResults_; }

    // The model stream: replaces the part list and reports it while current.
    void publish(ChatParts parts);
    void appendText(const QString& text);  // a streaming text part
    void appendTool(const QString& name, const QString& callId);  // a tool part with its input
    // A tool part whose input is still streaming: created, or grown by `delta`.
    void streamToolInput(const QString& name, const QString& callId, const QString& delta);
    // The ask_question handler: publishes the question, waits on the gate and
    // records the tool result when resumed.
    void askQuestion(const QString& callId, const ChatAskPayload& payload);
    // A handler that needs consent.
    void requestApproval(const QString& callId, const QString& toolName, const QString& summary);
    // Normal end: final parts with text and reasoning done, then finish.
    void endNormally();
    // An error part in the model stream.
    void errorPart(const QString& description);
    // Any other failure of the stream.
    void streamFailure(const QString& description);

private:
    friend class ScriptedAgentTurnRunner;
    bool isCurrent() const;
    void report();
    void setToolPart(const QString& callId, const std::function<void(ChatToolPart&)>& change);
    void cancelled();
    void end();

    AgentTurnRequest request_;
    std::function<void()> done_;
    ChatParts parts_;
    bool modelStarted_ = false;
    bool ended_ = false;
    int doneCalls_ = 0;
    int browserReleases_ = 0;
    std::vector<QString> toolResults_;
};

class ScriptedAgentTurnRunner : public AgentTurnRunner {
public:
    explicit ScriptedAgentTurnRunner(std::shared_ptr<FakeAccessTokens> tokens) : tokens_(std::move(tokens)) {}

    std::optional<QString> prepareFailure;  // the model cannot be prepared
    std::vector<std::shared_ptr<ScriptedTurn>> turns;

    ScriptedTurn& last() { return *turns.back(); }
    void run(AgentTurnRequest request, std::function<void()> done) override;

private:
    std::shared_ptr<FakeAccessTokens> tokens_;
};

}  // namespace orvel::test

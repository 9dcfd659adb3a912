#pragma once

// The real agent turn behind the conversation store's seam: token, system
// prompt with the tab list, model messages, the 34 tools and the gateway
// client's stream folded into live chat parts. Main thread only.

#include "OrvelBramil/Conversation/AgentTurn.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <memory>

namespace orvel::agent {

// The fixed prompt; the tab list JSON follows it directly.
QString agentSystemPrompt();
// The prompt of a turn: agentSystemPrompt() followed by the tab list text.
QString systemPromptWithTabs(const QString& tabsJSON);
// A blank id gives "anthropic/claude-sonnet-5.5"; any other is kept as given.
QString effectiveModelID(const QString& modelID);

class GatewayAgentTurnRunner : public AgentTurnRunner {
public:
    // `accountBase` is read afresh for every turn.
    GatewayAgentTurnRunner(std::shared_ptr<AccessTokenProvider> tokens, std::function<QUrl()> accountBase,
                           QNetworkAccessManager& network);
    void run(AgentTurnRequest request, std::function<void()> done) override;

private:
    std::shared_ptr<AccessTokenProvider> tokens_;
    std::function<QUrl()> accountBase_;
    QNetworkAccessManager& network_;
};

}  // namespace orvel::agent

#pragma once

// The account session as the agent turn's token source.

#include "OrvelBramil/Conversation/AgentTurn.h"

#include <QPointer>

namespace orvel {
class AuthSession;
}

namespace orvel::agent {

class AuthSessionTokens : public AccessTokenProvider {
public:
    explicit AuthSessionTokens(AuthSession* session) : session_(session) {}
    // "Sign in to chat." when the session object is gone.
    void validAccessToken(std::function<void(const AccessTokenResult&)> done) override;

private:
    QPointer<AuthSession> session_;
};

}  // namespace orvel::agent

/*
 * Passes the account session's token or error text on to the agent turn, translating one result
 * type into the other.
 */
#include "OrvelBramil/Agent/AuthSessionTokens.h"

#include "OrvelBramil/Account/AuthSession.h"

#include <QCoreApplication>

namespace orvel::agent {

void AuthSessionTokens::validAccessToken(std::function<void(const AccessTokenResult&)> done) {
    if (!session_) {
        const QString message = AuthError::notSignedIn().description();
        // With no session left to answer, the error is queued on the application object, so `done`
        // runs after this call has returned.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done), message] { done({std::nullopt, message}); },
            Qt::QueuedConnection);
        return;
    }
    session_->validAccessToken(nullptr, [done = std::move(done)](const AuthResult<QString>& result) {
        if (result.ok())
            done({result.value(), QString()});
        else
            done({std::nullopt, result.error().description()});
    });
}

}  // namespace orvel::agent

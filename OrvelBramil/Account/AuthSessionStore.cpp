/*
 * Keeps a copy of the session's user for the views and passes sign-in and sign-up on to the
 * session. Both calls wrap the caller's callback, so the answer goes through applied(), which
 * updates the user and banner first. Each setter stores the new value before it emits, so a slot
 * that calls the getter already sees the change.
 */
#include "OrvelBramil/Account/AuthSessionStore.h"

#include "OrvelBramil/Account/AuthSession.h"

namespace orvel {

AuthSessionStore::AuthSessionStore(AuthSession& session, QObject* parent)
    : QObject(parent), session_(session), user_(session.currentUser()) {}

void AuthSessionStore::setUser(const std::optional<AuthUser>& user) {
    if (user == user_)
        return;
    user_ = user;
    emit userChanged();
}

void AuthSessionStore::reloadUser() { setUser(session_.currentUser()); }

void AuthSessionStore::setBannerMessage(const std::optional<QString>& message) {
    if (message == bannerMessage_)
        return;
    bannerMessage_ = message;
    emit bannerMessageChanged();
}

// The store is brought up to date before `done` runs, so the caller's callback already finds the
// new user and an empty banner after a success.
void AuthSessionStore::applied(const AuthStatus& status, const std::function<void(const AuthStatus&)>& done) {
    if (status.ok()) {
        reloadUser();
        setBannerMessage(std::nullopt);
    }
    done(status);
}

void AuthSessionStore::signIn(const QString& email, const QString& password, QObject* receiver,
                              std::function<void(const AuthStatus&)> done) {
    session_.signIn(email, password, receiver,
                    [this, done = std::move(done)](const AuthStatus& status) { applied(status, done); });
}

void AuthSessionStore::signUp(const QString& email, const QString& password, const std::optional<QString>& name,
                              QObject* receiver, std::function<void(const AuthStatus&)> done) {
    session_.signUp(email, password, name, receiver,
                    [this, done = std::move(done)](const AuthStatus& status) { applied(status, done); });
}

}  // namespace orvel

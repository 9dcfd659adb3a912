#pragma once

#include "OrvelBramil/Account/AccountTypes.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

class AuthSession;

// The observable face of the account for the views: who is signed in, and a
// one-line message about the account. Holds no tokens; copies what the
// AuthSession reports. Main thread only; setters notify only on a real change.
class AuthSessionStore : public QObject {
    Q_OBJECT
public:
    // `session` must outlive the store. `user` starts as session.currentUser().
    explicit AuthSessionStore(AuthSession& session, QObject* parent = nullptr);

    AuthSession& session() const { return session_; }

    const std::optional<AuthUser>& user() const { return user_; }
    void setUser(const std::optional<AuthUser>& user);
    // Re-reads AuthSession::currentUser().
    void reloadUser();

    const std::optional<QString>& bannerMessage() const { return bannerMessage_; }
    void setBannerMessage(const std::optional<QString>& message);

    // Sign in or up through the session; on success `user` is reloaded and the
    // banner cleared, on failure both stay and the error is passed on unchanged.
    // `done` runs later on the main thread unless `receiver` has gone.
    void signIn(const QString& email, const QString& password, QObject* receiver,
                std::function<void(const AuthStatus&)> done);
    void signUp(const QString& email, const QString& password, const std::optional<QString>& name, QObject* receiver,
                std::function<void(const AuthStatus&)> done);

signals:
    void userChanged();
    void bannerMessageChanged();

private:
    void applied(const AuthStatus& status, const std::function<void(const AuthStatus&)>& done);

    AuthSession& session_;
    std::optional<AuthUser> user_;
    std::optional<QString> bannerMessage_;
};

}  // namespace orvel

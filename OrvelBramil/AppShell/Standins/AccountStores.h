#pragma once

// Stand-ins for the account and model-gateway stores, with only the members the
// application shell uses. The account subsystem replaces this file; callers
// name the types through orvel::standin so the swap is one include and one
// namespace.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace orvel::standin {

struct AuthUser {
    QString id;
    QString email;
    std::optional<QString> name;
    bool operator==(const AuthUser&) const = default;
};

namespace AuthSession {
// The user of the stored session ("auth-session.json" in the application
// folder, when it holds a non-empty "refreshToken" and a "user"), read without
// network; none when nobody is signed in or the file cannot be read.
std::optional<AuthUser> currentUser();
}  // namespace AuthSession

// The signed-in user. Main thread only; `userChanged` fires only on a real change.
class AuthSessionStore : public QObject {
    Q_OBJECT
public:
    explicit AuthSessionStore(QObject* parent = nullptr) : QObject(parent) {}
    const std::optional<AuthUser>& user() const { return user_; }
    void setUser(const std::optional<AuthUser>& user);
    std::optional<QString> bannerMessage() const { return bannerMessage_; }
    bool usesDisk() const { return true; }

signals:
    void userChanged();

private:
    std::optional<AuthUser> user_;
    std::optional<QString> bannerMessage_;
};

// Agent availability and the model choice. The stand-in's refresh only counts
// and marks the state; it never reaches the network. Main thread only.
class GatewayStatusStore : public QObject {
    Q_OBJECT
public:
    enum class State { missing, checking, ok, rejected };

    explicit GatewayStatusStore(QObject* parent = nullptr);
    State state() const { return state_; }
    QStringList availableModels() const { return availableModels_; }
    AuthSessionStore* auth() const { return auth_; }
    void setAuth(AuthSessionStore* auth);  // weak; `authChanged` on a real change
    QString selectedModelID() const { return selectedModelID_; }

    // "orvel.gateway.selectedModelID" trimmed, else "anthropic/claude-sonnet-5.5".
    static QString storedSelectedModelID();
    // Sets `state` from the account link; never fails. Counted for tests.
    void refresh();
    int refreshCount() const { return refreshCount_; }

    // Only a URL whose scheme is exactly "orvel-computer": re-reads the stored
    // user into `auth` and queues a refresh. Anything else is ignored.
    static void handleOpenURL(const QUrl& url, GatewayStatusStore& gateway, AuthSessionStore& auth);

signals:
    void stateChanged();
    void authChanged();
    void refreshed();

private:
    State state_ = State::missing;
    QStringList availableModels_;
    QPointer<AuthSessionStore> auth_;
    QString selectedModelID_;
    int refreshCount_ = 0;
};

}  // namespace orvel::standin

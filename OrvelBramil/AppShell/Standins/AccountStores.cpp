/*
 * Reads the signed-in user from a session file on disk and lets two stores report it through
 * signals. AuthSession::currentUser parses the file, AuthSessionStore holds the result, and
 * GatewayStatusStore works out its state from whether that store has a user. handleOpenURL ties
 * them together: it loads the user at once and leaves the gateway refresh to the event loop. The
 * gateway state follows a new user only when refresh runs after setUser.
 */
#include "OrvelBramil/AppShell/Standins/AccountStores.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/Json.h"

#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QTimer>

namespace orvel::standin {

std::optional<AuthUser> AuthSession::currentUser() {
    QFile file(appSupportDirectory() + QStringLiteral("/auth-session.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<QJsonValue> json = parseJson(file.readAll());
    if (!json || !json->isObject())
        return std::nullopt;
    // A JsonDecodeError while the fields are read counts as nobody signed in, just like a file
    // that cannot be opened or a root that is not an object.
    try {
        const QJsonObject session = json->toObject();
        if (requireString(session, QLatin1StringView("refreshToken")).isEmpty())
            return std::nullopt;
        const QJsonObject user = requireObject(session, QLatin1StringView("user"));
        return AuthUser{requireString(user, QLatin1StringView("id")), requireString(user, QLatin1StringView("email")),
                        optionalString(user, QLatin1StringView("name"))};
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

void AuthSessionStore::setUser(const std::optional<AuthUser>& user) {
    // The comparison covers id, email and name, so setting an equal user, or none over none, emits
    // nothing.
    if (user == user_)
        return;
    user_ = user;
    emit userChanged();
}

GatewayStatusStore::GatewayStatusStore(QObject* parent)
    : QObject(parent), selectedModelID_(storedSelectedModelID()) {}

void GatewayStatusStore::setAuth(AuthSessionStore* auth) {
    if (auth == auth_)
        return;
    auth_ = auth;
    emit authChanged();
}

QString GatewayStatusStore::storedSelectedModelID() {
    // Trimming comes before the test, so a stored value of spaces alone also falls back to the
    // default.
    QString stored = QSettings().value(QStringLiteral("orvel.gateway.selectedModelID")).toString().trimmed();
    return stored.isEmpty() ? QStringLiteral("anthropic/claude-sonnet-5.5") : stored;
}

void GatewayStatusStore::refresh() {
    ++refreshCount_;
    State next = auth_ && auth_->user() ? State::ok : State::missing;
    if (next != state_) {
        state_ = next;
        emit stateChanged();
    }
    // Emitted even when the state stayed the same, and after stateChanged when it did not.
    emit refreshed();
}

void GatewayStatusStore::handleOpenURL(const QUrl& url, GatewayStatusStore& gateway, AuthSessionStore& auth) {
    if (url.scheme() != QLatin1String("orvel-computer"))
        return;
    // Nothing but the scheme is read from the URL: the user comes from the session file.
    auth.setUser(AuthSession::currentUser());
    QPointer<GatewayStatusStore> target(&gateway);
    // A zero timer fires once control is back in the event loop, so the caller returns before the
    // state changes. With the gateway as context, the call is dropped if the gateway is destroyed
    // first.
    QTimer::singleShot(0, &gateway, [target] {
        if (target)
            target->refresh();
    });
}

}  // namespace orvel::standin

#pragma once

#include "tools/standin/StandinHttp.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvel::standin {

// Everything the stand-in service remembers: accounts, tokens, the test
// configuration and the request log. Reset as a whole by POST /__test/reset.
class StandinState {
public:
    // Passwords are kept as salted PBKDF2 digests and tokens by their SHA-256,
    // so a state file never holds a usable secret.
    struct Account {
        QString id;
        QString email;
        QString name;
        QByteArray salt;          // hex
        QByteArray passwordHash;  // hex
        bool passwordMatches(const QString& password) const;
    };
    struct Grant {
        QString email;
        double expiresAtMs = 0;
    };
    // An answer a test forces on every request to one path.
    struct ForcedAnswer {
        int status = 500;
        QByteArray body;
        QByteArray contentType = "application/json";
        QByteArray location;  // sent as "Location" when not empty (a redirect)
    };
    struct Config {
        qint64 accessTokenLifetimeMs = 15 * 60 * 1000;
        qint64 refreshTokenLifetimeMs = 30LL * 24 * 60 * 60 * 1000;
        bool fractionalExpiry = false;  // expiresAt with a fraction, to exercise "any JSON number"
        QStringList models;
        QHash<QString, ForcedAnswer> forced;  // by path, as requested (prefix included)
        QHash<QString, int> delayMs;          // by path
    };

    StandinState();
    // Forgets accounts, tokens, configuration and the log (and saves).
    void reset();

    // With a state file, accounts and token grants survive restarts: loaded
    // here (a missing or unreadable file is an empty state) and saved, owner-only,
    // after every change of them.
    void setStateFile(const QString& path);
    void save() const;

    // The route prefix under which the gateway routes are served ("" or "/x").
    QString gatewayPrefix;

    QHash<QString, Account> accounts;   // by e-mail
    QHash<QString, Grant> accessTokens;   // by tokenKey()
    QHash<QString, Grant> refreshTokens;  // by tokenKey()
    static QString tokenKey(const QString& token);
    Account createAccount(const QString& email, const QString& password, const QString& name);
    Config config;

    // The request log (control routes excluded). Passwords are never kept:
    // their values are replaced by asterisks of the same length.
    QJsonArray log;
    QMap<QString, int> counts;    // requests received per path
    QMap<QString, int> answered;  // requests whose route ran, per path (delays included)
    void record(const HttpRequest& request);

    // A fresh token pair for the account, as the JSON token answer.
    QJsonObject issueTokens(const Account& account);
    // The account of a valid bearer token, or nullopt.
    std::optional<Account> bearerAccount(const HttpRequest& request) const;
    double nowMs() const;

    static QByteArray errorBody(const QString& message);

private:
    void load();
    QString stateFile_;
};

}  // namespace orvel::standin

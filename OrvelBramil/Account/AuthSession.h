#pragma once

#include "OrvelBramil/Account/AccountTypes.h"
#include "OrvelBramil/Account/PersistedSession.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace orvel {

// The account session of the process: the account-service client (sign-in,
// sign-up, sign-out, password reset), the stored session in "auth-session.json"
// and the access token handed to everyone who calls the gateway.
//
// Main thread only. Every asynchronous operation takes a `receiver`: its
// callback runs later on the main thread, never inside the call, and is
// dropped when the receiver is destroyed first (pass nullptr to always run it).
// Nothing here logs, and no error text ever carries a password or token.
class AuthSession : public QObject {
    Q_OBJECT
public:
    using StatusCallback = std::function<void(const AuthStatus&)>;
    using TokenCallback = std::function<void(const AuthResult<QString>&)>;
    using TokensCallback = std::function<void(const AuthResult<std::optional<AuthTokenResponse>>&)>;

    // An access token is used only while its expiry lies more than this far ahead.
    static constexpr qint64 kRefreshLeewayMs = 120'000;
    static constexpr int kRequestTimeoutMs = 60'000;

    explicit AuthSession(QObject* parent = nullptr);
    ~AuthSession() override;

    // The process-wide session the application uses; created on first use,
    // after the application object exists, and never destroyed.
    static AuthSession& shared();

    // ---- Account requests -------------------------------------------------

    // POST "/api/native/sign-in"; on success stores the session (failure:
    // "Could not store session.") and removes the legacy gateway key. A
    // refresh of the earlier session still on its way is dropped: its waiters
    // receive the new session's token.
    void signIn(const QString& email, const QString& password, QObject* receiver, StatusCallback done);
    // As signIn with "/api/native/sign-up"; "name" is sent, untrimmed, only when
    // its trimmed form is non-empty.
    void signUp(const QString& email, const QString& password, const std::optional<QString>& name,
                QObject* receiver, StatusCallback done);
    // POST "/api/native/forgot-password": any 2xx is success, whatever its body.
    void forgotPassword(const QString& email, QObject* receiver, StatusCallback done);
    // Tells the service (when a refresh token is stored), ignores its answer
    // and every failure, then clearSession(). Never fails.
    void signOut(QObject* receiver, std::function<void()> done);

    // The one POST of the account client: the path resolved against the base
    // URL, JSON body, no Authorization header, 60 s time-out, no retries.
    // 2xx gives the decoded token response when `expectTokens`, else nullopt.
    void postJSON(const QString& path, const QMap<QString, QString>& body, bool expectTokens, QObject* receiver,
                  TokensCallback done);

    // ---- Tokens and the stored session -------------------------------------

    // An access token valid for more than kRefreshLeewayMs: from memory, else
    // from the file, else from one refresh shared by every caller that needs
    // it meanwhile (all receive the same token or the same error). Fails with
    // NotSignedIn when no session is stored. Signs nobody out by itself.
    void validAccessToken(QObject* receiver, TokenCallback done);

    // The user in memory, else the stored session's user. No network.
    std::optional<AuthUser> currentUser() const;
    // Memory first, then the file; "Could not store session." when the file
    // could not be written (memory keeps the new session).
    AuthStatus store(const AuthTokenResponse& response);
    // Empties memory, cancels a refresh in flight (its waiters receive a
    // cancellation error and its late answer is discarded) and deletes the file.
    void clearSession();

    std::optional<PersistedSession> loadPersistedSession() const;
    // Writes the file atomically, owner-only from creation. False on failure.
    bool persist(const PersistedSession& session);
    void deleteSessionFile();

    std::optional<QString> cachedAccessToken() const { return cachedAccessToken_; }
    // A token in memory, or a stored session with a non-empty refresh token.
    bool hasSession() const;
    bool isRefreshing() const { return refresh_ != nullptr; }

    // The shared network access of the account and gateway requests.
    QNetworkAccessManager& network();
    // How long a request may take (kRequestTimeoutMs unless changed, e.g. by a test).
    int requestTimeoutMs() const { return requestTimeoutMs_; }
    void setRequestTimeoutMs(int milliseconds) { requestTimeoutMs_ = milliseconds; }

    // Deletes the gateway key file of earlier versions. Never fails.
    static void clearLegacyGatewayKey();

private:
    struct Refresh;

    QNetworkReply* startPost(const QString& path, const QMap<QString, QString>& body, bool expectTokens,
                             TokensCallback done);
    void startRefresh();
    void finishRefresh(const std::shared_ptr<Refresh>& refresh, const AuthResult<QString>& result);
    // Ends the refresh in flight, if any: its request is abandoned, its late
    // answer ignored, and its waiters receive `answer` from the event loop.
    void dropRefresh(const AuthResult<QString>& answer);
    void storeAndFinish(const AuthResult<std::optional<AuthTokenResponse>>& result, const StatusCallback& done);
    void setMemory(const QString& token, double expiresAtMs, const std::optional<AuthUser>& user);
    bool isFresh(double expiresAtMs) const;

    QNetworkAccessManager* network_ = nullptr;
    std::optional<QString> cachedAccessToken_;
    std::optional<double> cachedExpiryMs_;
    std::optional<AuthUser> cachedUser_;
    std::shared_ptr<Refresh> refresh_;
    // Raised by clearSession and by every sign-in or sign-up that succeeds, so
    // that an answer of an earlier session is dropped.
    quint64 epoch_ = 0;
    int requestTimeoutMs_ = kRequestTimeoutMs;
};

}  // namespace orvel

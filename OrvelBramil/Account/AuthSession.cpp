/*
 * Signs people in and out over HTTP, keeps the resulting session in memory and in a file, and
 * hands out access tokens. Requests go through startPost, which turns the reply into one result
 * for its callback. A token request tries memory, then the file, then joins a single shared
 * refresh. Signing in and clearing the session both raise epoch_ and drop that refresh, so an
 * answer meant for the earlier session cannot overwrite the newer state. Callers depend on
 * callbacks arriving from the event loop, after the starting call has returned.
 */
#include "OrvelBramil/Account/AuthSession.h"

#include "OrvelBramil/Account/AccountEndpoint.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Clock.h"
#include "OrvelBramil/Foundation/Json.h"

#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <vector>

namespace orvel {

namespace {

// Runs `call` later on the main thread unless `receiver` was given and has gone.
void later(QObject* context, QObject* receiver, std::function<void()> call) {
    // A QPointer is null both when no receiver was given and when the receiver has been destroyed.
    // The flag keeps the two apart.
    const bool guarded = receiver != nullptr;
    QPointer<QObject> guard(receiver);
    QMetaObject::invokeMethod(
        context,
        [guarded, guard, call = std::move(call)] {
            if (!guarded || guard)
                call();
        },
        Qt::QueuedConnection);
}

// A 401 with {"error":"Wrong password"} gives "Wrong password"; a 502 with an HTML body gives
// "Request failed (HTTP 502)."
AuthError statusError(int status, const QByteArray& body) {
    if (const std::optional<QJsonValue> parsed = parseJson(body); parsed && parsed->isObject()) {
        const QJsonValue error = parsed->toObject().value(QLatin1String("error"));
        if (error.isString())
            return AuthError::server(error.toString());
    }
    return AuthError::server(QStringLiteral("Request failed (HTTP %1).").arg(status));
}

}  // namespace

// One refresh and the callers waiting for it. It is shared between refresh_ and the reply's
// callback, so it outlives the slot when it is dropped early. The reply is held weakly, because it
// deletes itself through deleteLater.
struct AuthSession::Refresh {
    quint64 epoch = 0;
    QPointer<QNetworkReply> reply;
    bool cancelled = false;
    std::vector<TokenCallback> waiters;
};

AuthSession::AuthSession(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {}

AuthSession::~AuthSession() = default;

AuthSession& AuthSession::shared() {
    static AuthSession* session = new AuthSession();
    return *session;
}

QNetworkAccessManager& AuthSession::network() { return *network_; }

// ---- Account requests --------------------------------------------------------

void AuthSession::postJSON(const QString& path, const QMap<QString, QString>& body, bool expectTokens,
                           QObject* receiver, TokensCallback done) {
    QPointer<QObject> guard(receiver);
    const bool guarded = receiver != nullptr;
    // Only the callback depends on the receiver; the request itself carries on when the receiver
    // goes.
    startPost(path, body, expectTokens, [guard, guarded, done = std::move(done)](const auto& result) {
        if (!guarded || guard)
            done(result);
    });
}

QNetworkReply* AuthSession::startPost(const QString& path, const QMap<QString, QString>& body, bool expectTokens,
                                      TokensCallback done) {
    const std::optional<QUrl> url = accountEndpointURL(path);
    if (!url) {
        // Answered through the event loop, so that a bad address keeps the same order as a network
        // answer: first this function returns, then the callback runs.
        later(this, nullptr, [done] { done(AuthError::invalidURL()); });
        return nullptr;
    }
    QJsonObject object;
    for (auto it = body.begin(); it != body.end(); ++it)
        object.insert(it.key(), it.value());

    QNetworkRequest request = serviceRequest(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Qt's timer measures time without any data moving, so a slow but steady transfer can last
    // longer than this value.
    request.setTransferTimeout(requestTimeoutMs_);
    QNetworkReply* reply = network_->post(request, encodeJson(object));
    connect(reply, &QNetworkReply::finished, this, [reply, expectTokens, done] {
        // The reply is still emitting its signal here, so it may only be deleted once control is
        // back in the event loop.
        reply->deleteLater();
        // Qt also flags 4xx and 5xx as errors: the status decides, and only a
        // missing status is a transport failure.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An absent status attribute converts to 0.
        if (status == 0) {
            // Our own cancellation of a refresh is told apart by its flag (finishRefresh
            // is never reached through here for it).
            done(AuthError::network(transportFailureText(*reply)));
            return;
        }
        const QByteArray bytes = reply->readAll();
        // Redirects are not followed, so a 302 ends here as a failure like a 404.
        if (status < 200 || status > 299) {
            done(statusError(status, bytes));
            return;
        }
        // The body is not parsed, so an empty or non-JSON 2xx answer is a success too.
        if (!expectTokens) {
            done(std::optional<AuthTokenResponse>());
            return;
        }
        try {
            done(std::optional<AuthTokenResponse>(decodeAuthTokenResponse(bytes)));
        } catch (const JsonDecodeError&) {
            done(AuthError::decoding(QStringLiteral("The account service's answer could not be read.")));
        }
    });
    return reply;
}

// Only for posts made with expectTokens, because a successful result is dereferenced without a
// further check.
void AuthSession::storeAndFinish(const AuthResult<std::optional<AuthTokenResponse>>& result,
                                 const StatusCallback& done) {
    AuthStatus status = authSuccess();
    if (!result.ok()) {
        status = result.error();
    } else {
        // A new session replaces whatever was signed in: a refresh still on its
        // way belongs to the old account, and its answer must not bring it back.
        ++epoch_;
        // When the file cannot be written, memory still holds the new session. The waiters then
        // receive its token all the same, while `done` gets the error and the legacy key file
        // stays.
        status = store(*result.value());
        // Its waiters asked for the session's token: that is now this one.
        dropRefresh(AuthResult<QString>(result.value()->accessToken));
        if (status.ok())
            clearLegacyGatewayKey();
    }
    done(status);
}

void AuthSession::signIn(const QString& email, const QString& password, QObject* receiver, StatusCallback done) {
    const QMap<QString, QString> body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    postJSON(QStringLiteral("/api/native/sign-in"), body, true, receiver,
             [this, done = std::move(done)](const auto& result) { storeAndFinish(result, done); });
}

void AuthSession::signUp(const QString& email, const QString& password, const std::optional<QString>& name,
                         QObject* receiver, StatusCallback done) {
    QMap<QString, QString> body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    // The trimmed name decides; the name is sent as typed.
    if (name && !name->trimmed().isEmpty())
        body.insert(QStringLiteral("name"), *name);
    postJSON(QStringLiteral("/api/native/sign-up"), body, true, receiver,
             [this, done = std::move(done)](const auto& result) { storeAndFinish(result, done); });
}

void AuthSession::forgotPassword(const QString& email, QObject* receiver, StatusCallback done) {
    postJSON(QStringLiteral("/api/native/forgot-password"), {{QStringLiteral("email"), email}}, false, receiver,
             [done = std::move(done)](const auto& result) {
                 done(result.ok() ? authSuccess() : AuthStatus(result.error()));
             });
}

void AuthSession::signOut(QObject* receiver, std::function<void()> done) {
    // Read from the file because memory holds no refresh token.
    const std::optional<PersistedSession> stored = loadPersistedSession();
    if (!stored || stored->refreshToken.isEmpty()) {
        // Without a refresh token there is nothing to tell the service, so the session ends at
        // once.
        clearSession();
        later(this, receiver, std::move(done));
        return;
    }
    // The answer, whatever it is, changes nothing: the local session ends anyway.
    postJSON(QStringLiteral("/api/native/sign-out"), {{QStringLiteral("refreshToken"), stored->refreshToken}}, true,
             nullptr, [this, receiver, done = std::move(done)](const auto&) {
                 clearSession();
                 later(this, receiver, done);
             });
}

void AuthSession::clearLegacyGatewayKey() {
    // The result is ignored: a file that is already gone is as good as removed.
    QFile::remove(legacyGatewayKeyURL());
    // The keychain item of earlier versions has no counterpart here: nothing on
    // this platform ever stored it, so there is nothing else to remove.
}

// ---- Tokens ------------------------------------------------------------------

bool AuthSession::isFresh(double expiresAtMs) const {
    const double nowMs = double(currentDateTime().toMSecsSinceEpoch());
    // The comparison is strict. With the clock at 1,000,000 and a leeway of 120,000, an expiry of
    // 1,120,000 is no longer fresh, while 1,120,001 is.
    return expiresAtMs - nowMs > double(kRefreshLeewayMs);
}

// Sets the three cached values together, so that token, expiry and user belong to the same
// session.
void AuthSession::setMemory(const QString& token, double expiresAtMs, const std::optional<AuthUser>& user) {
    cachedAccessToken_ = token;
    cachedExpiryMs_ = expiresAtMs;
    cachedUser_ = user;
}

void AuthSession::validAccessToken(QObject* receiver, TokenCallback done) {
    QPointer<QObject> guard(receiver);
    const bool guarded = receiver != nullptr;
    // Each waiter carries its own guard, so one destroyed receiver does not keep the others in a
    // shared refresh from being answered. This is also why later() gets nullptr below.
    TokenCallback waiter = [guard, guarded, done = std::move(done)](const AuthResult<QString>& result) {
        if (!guarded || guard)
            done(result);
    };

    if (cachedAccessToken_ && cachedExpiryMs_ && isFresh(*cachedExpiryMs_)) {
        later(this, nullptr, [waiter, token = *cachedAccessToken_] { waiter(token); });
        return;
    }
    // The usual path after a restart: memory is empty but the file may hold a token that is still
    // good. A missing token or expiry leads on to a refresh.
    if (const auto stored = loadPersistedSession(); stored && !stored->refreshToken.isEmpty() && stored->accessToken &&
                                                    stored->expiresAt && isFresh(*stored->expiresAt)) {
        setMemory(*stored->accessToken, *stored->expiresAt, stored->user);
        later(this, nullptr, [waiter, token = *stored->accessToken] { waiter(token); });
        return;
    }
    // Checking and taking the refresh slot happen without a pause in between,
    // so however many callers arrive, one request is in flight.
    if (!refresh_)
        startRefresh();
    // startRefresh must not finish the refresh before it returns, or refresh_ would be null here.
    // That is why its early failures also go through the event loop.
    refresh_->waiters.push_back(std::move(waiter));
}

void AuthSession::startRefresh() {
    auto refresh = std::make_shared<Refresh>();
    // Remembers which session this refresh belongs to, for comparison when the answer arrives.
    refresh->epoch = epoch_;
    refresh_ = refresh;

    const std::optional<PersistedSession> stored = loadPersistedSession();
    if (!stored || stored->refreshToken.isEmpty()) {
        // If the refresh is dropped before this runs, its waiters have already been taken, and
        // finishRefresh finds nobody left to answer.
        later(this, nullptr, [this, refresh] { finishRefresh(refresh, AuthError::notSignedIn()); });
        return;
    }
    refresh->reply = startPost(QStringLiteral("/api/native/refresh"), {{QStringLiteral("refreshToken"), stored->refreshToken}},
                               true, [this, refresh](const AuthResult<std::optional<AuthTokenResponse>>& result) {
                                   // Must come first: abort() in dropRefresh can run this callback
                                   // with an error, and the waiters would otherwise be answered
                                   // from here.
                                   if (refresh->cancelled)
                                       return;  // clearSession already answered the waiters
                                   // A failed refresh leaves the stored session as it is, even on
                                   // a 401, so a later call can try again.
                                   if (!result.ok()) {
                                       finishRefresh(refresh, result.error());
                                       return;
                                   }
                                   // The places that raise epoch_ also drop the refresh, so the
                                   // flag above catches them first. This check still holds if
                                   // epoch_ is ever raised without a drop.
                                   if (refresh->epoch != epoch_) {
                                       // The session ended while the answer was on its way.
                                       finishRefresh(refresh, AuthError::cancelled());
                                       return;
                                   }
                                   // The epoch stays the same, since this is still the same
                                   // session with new tokens. If writing fails, the waiters get
                                   // the error although memory already has the new token.
                                   const AuthStatus stored = store(*result.value());
                                   finishRefresh(refresh, stored.ok() ? AuthResult<QString>(result.value()->accessToken)
                                                                      : AuthResult<QString>(stored.error()));
                               });
}

void AuthSession::finishRefresh(const std::shared_ptr<Refresh>& refresh, const AuthResult<QString>& result) {
    // A refresh empties only its own slot, never a newer one's.
    if (refresh_ == refresh)
        refresh_.reset();
    // The waiters are taken out, and the slot is emptied, before anyone is called. A waiter may
    // ask for a token again, and must then start a new refresh rather than join one that has been
    // answered.
    std::vector<TokenCallback> waiters = std::move(refresh->waiters);
    refresh->waiters.clear();
    for (const TokenCallback& waiter : waiters)
        waiter(result);
}

// ---- Stored session ------------------------------------------------------------

std::optional<AuthUser> AuthSession::currentUser() const {
    if (cachedUser_)
        return cachedUser_;
    const std::optional<PersistedSession> stored = loadPersistedSession();
    // A stored session without a refresh token counts as signed out, as it does in hasSession.
    if (stored && !stored->refreshToken.isEmpty())
        return stored->user;
    return std::nullopt;
}

bool AuthSession::hasSession() const {
    // The expiry is not looked at: an expired token still means that someone is signed in.
    if (cachedAccessToken_)
        return true;
    const std::optional<PersistedSession> stored = loadPersistedSession();
    return stored && !stored->refreshToken.isEmpty();
}

AuthStatus AuthSession::store(const AuthTokenResponse& response) {
    // Memory comes first, so the running process can use the session even when the file cannot be
    // written.
    setMemory(response.accessToken, response.expiresAt, response.user);
    const PersistedSession session{response.refreshToken, response.accessToken, response.expiresAt, response.user};
    if (!persist(session))
        return AuthError::server(QStringLiteral("Could not store session."));
    return authSuccess();
}

// Memory is emptied and the epoch raised before the refresh is dropped, because aborting can run
// callbacks at once. The waiters are answered from the event loop, by which time the file has been
// dealt with too.
void AuthSession::clearSession() {
    cachedAccessToken_.reset();
    cachedExpiryMs_.reset();
    cachedUser_.reset();
    ++epoch_;
    dropRefresh(AuthError::cancelled());
    deleteSessionFile();
}

void AuthSession::dropRefresh(const AuthResult<QString>& answer) {
    // Taken out of the slot first, so that code run by the abort below no longer sees this refresh
    // as current.
    std::shared_ptr<Refresh> refresh = std::move(refresh_);
    refresh_.reset();
    if (!refresh)
        return;
    // Set before abort(), which can emit finished() before it returns.
    refresh->cancelled = true;
    // Null when no request was started, as with no stored session, or when the reply has already
    // been deleted.
    if (refresh->reply)
        refresh->reply->abort();
    std::vector<TokenCallback> waiters = std::move(refresh->waiters);
    refresh->waiters.clear();
    // Queued because both callers are still in the middle of changing the session. After a
    // sign-in, its own callback therefore runs before these waiters do.
    later(this, nullptr, [waiters, answer] {
        for (const TokenCallback& waiter : waiters)
            waiter(answer);
    });
}

std::optional<PersistedSession> AuthSession::loadPersistedSession() const {
    // Reads from disk on every call; nothing is cached here. A file that is missing or cannot be
    // opened means no session, not an error.
    ensureAppSupportDirectories();
    QFile file(authSessionURL());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decodePersistedSession(file.readAll());
}

bool AuthSession::persist(const PersistedSession& session) {
    ensureAppSupportDirectories();
    // Private: the temporary file is 0600 from its creation, so the refresh
    // token is never readable by others, and the rename keeps that mode.
    return writeFileAtomically(authSessionURL(), encodePersistedSession(session), FileAccess::Private);
}

void AuthSession::deleteSessionFile() { QFile::remove(authSessionURL()); }

}  // namespace orvel

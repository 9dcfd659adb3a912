/*
 * Holds the accounts, token grants, test settings and request log of a loopback test service in
 * memory, and picks the route that answers a request. A request enters through dispatch(), which
 * logs it unless it is a control request, then sends a forced answer if the path has one, or else
 * runs the matching route, at once or after a delay. Routes and router share one StandinState:
 * createAccount() and issueTokens() fill its maps, and bearerAccount() reads them to identify a
 * caller. Neither of the two writes to disk, so a change lasts across restarts only once save()
 * has run.
 */
#include "tools/standin/StandinState.h"

#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Json.h"
#include "tools/standin/StandinRoutes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>

namespace orvel::standin {

namespace {

// The 24 bytes are filled as six 32-bit words, so the size has to stay a multiple of four or the
// last bytes would stay uninitialised. Their hex form has 48 characters, which makes an "at_"
// token 51 characters long.
QString randomToken(const char* prefix) {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(prefix) + QString::fromLatin1(bytes.toHex());
}

// An empty body is logged as null, text that is not JSON is cut to 4096 bytes, and a JSON value
// other than an object is logged as it is.
QJsonValue redactedBody(const QByteArray& body) {
    if (body.isEmpty())
        return QJsonValue();
    const std::optional<QJsonValue> parsed = parseJson(body);
    if (!parsed)
        return QString::fromUtf8(body.left(4096));
    if (!parsed->isObject())
        return *parsed;
    QJsonObject object = parsed->toObject();
    // A password "abc123" is logged as "******", so a test can still see that one was sent and how
    // long it was.
    if (object.value(QLatin1String("password")).isString())
        object.insert(QStringLiteral("password"),
                      QString(object.value(QLatin1String("password")).toString().size(), QLatin1Char('*')));
    return object;
}

// Takes the raw salt, not its hex form, and returns 64 hex characters for the 32 derived bytes.
// Changing the hash, the rounds or the length would make the passwords in existing state files
// stop matching.
QByteArray digest(const QString& password, const QByteArray& salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, 10000, 32).toHex();
}

QJsonObject grantsObject(const QHash<QString, StandinState::Grant>& grants) {
    QJsonObject object;
    for (auto it = grants.begin(); it != grants.end(); ++it)
        object.insert(it.key(), QJsonObject{{QStringLiteral("email"), it->email}, {QStringLiteral("expiresAt"), it->expiresAtMs}});
    return object;
}

// Reverses grantsObject(). A missing or mistyped "expiresAt" becomes 0, which bearerAccount()
// treats as long expired.
QHash<QString, StandinState::Grant> grantsFrom(const QJsonObject& object) {
    QHash<QString, StandinState::Grant> grants;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonObject grant = it.value().toObject();
        grants.insert(it.key(), StandinState::Grant{grant.value(QLatin1String("email")).toString(),
                                                    grant.value(QLatin1String("expiresAt")).toDouble()});
    }
    return grants;
}

}  // namespace

// The stored salt is hex and is decoded first, because createAccount() derived the digest from the
// raw bytes.
bool StandinState::Account::passwordMatches(const QString& password) const {
    return digest(password, QByteArray::fromHex(salt)) == passwordHash;
}

QString StandinState::tokenKey(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Replaces an account already stored under the same e-mail, so a caller that must refuse
// duplicates checks the map first. The e-mail is used as given, with no change of case.
StandinState::Account StandinState::createAccount(const QString& email, const QString& password, const QString& name) {
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    Account account{QUuid::createUuid().toString(QUuid::WithoutBraces), email, name, salt.toHex(), digest(password, salt)};
    accounts.insert(email, account);
    return account;
}

void StandinState::setStateFile(const QString& path) {
    stateFile_ = path;
    load();
}

// Leaves the maps alone when there is no path, the file cannot be opened or its text is not a JSON
// object. Otherwise accounts are added to those in memory, while both token maps are replaced
// whole.
void StandinState::load() {
    QFile file(stateFile_);
    if (stateFile_.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const std::optional<QJsonValue> parsed = parseJson(file.readAll());
    if (!parsed || !parsed->isObject())
        return;
    const QJsonObject object = parsed->toObject();
    for (const QJsonValue& value : object.value(QLatin1String("accounts")).toArray()) {
        const QJsonObject a = value.toObject();
        const Account account{a.value(QLatin1String("id")).toString(), a.value(QLatin1String("email")).toString(),
                              a.value(QLatin1String("name")).toString(), a.value(QLatin1String("salt")).toString().toLatin1(),
                              a.value(QLatin1String("passwordHash")).toString().toLatin1()};
        if (!account.email.isEmpty())
            accounts.insert(account.email, account);
    }
    accessTokens = grantsFrom(object.value(QLatin1String("accessTokens")).toObject());
    refreshTokens = grantsFrom(object.value(QLatin1String("refreshTokens")).toObject());
}

// Settings, log and counters are not written, so they start afresh with each process.
void StandinState::save() const {
    if (stateFile_.isEmpty())
        return;
    QJsonArray list;
    for (const Account& account : accounts) {
        list.append(QJsonObject{{QStringLiteral("id"), account.id},
                                {QStringLiteral("email"), account.email},
                                {QStringLiteral("name"), account.name},
                                {QStringLiteral("salt"), QString::fromLatin1(account.salt)},
                                {QStringLiteral("passwordHash"), QString::fromLatin1(account.passwordHash)}});
    }
    const QJsonObject object{{QStringLiteral("accounts"), list},
                             {QStringLiteral("accessTokens"), grantsObject(accessTokens)},
                             {QStringLiteral("refreshTokens"), grantsObject(refreshTokens)}};
    QDir().mkpath(QFileInfo(stateFile_).absolutePath());
    orvel::writeFileAtomically(stateFile_, encodeJson(object), orvel::FileAccess::Private);
}

StandinState::StandinState() { reset(); }

// Keeps gatewayPrefix and the state file path. The closing save() also empties an existing state
// file; the constructor's call spares it only because no path is set at that point.
void StandinState::reset() {
    accounts.clear();
    accessTokens.clear();
    refreshTokens.clear();
    config = Config();
    config.models = {QStringLiteral("anthropic/claude-sonnet-5.5"), QStringLiteral("anthropic/claude-opus-4.5"),
                     QStringLiteral("openai/gpt-5.2"), QStringLiteral("google/gemini-2.5-flash")};
    log = QJsonArray();
    counts.clear();
    answered.clear();
    save();
}

double StandinState::nowMs() const { return double(QDateTime::currentMSecsSinceEpoch()); }

// Logs whether an Authorization header was present, not its value. The counter goes by path
// without the query, so "/a?x=1" and "/a" share one.
void StandinState::record(const HttpRequest& request) {
    QJsonObject entry{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                      {QStringLiteral("path"), request.path},
                      {QStringLiteral("contentType"), QString::fromLatin1(request.header("content-type"))},
                      {QStringLiteral("hasAuthorization"), request.headers.contains("authorization")},
                      {QStringLiteral("body"), redactedBody(request.body)}};
    if (!request.query.isEmpty())
        entry.insert(QStringLiteral("query"), request.query);
    log.append(entry);
    counts[request.path] += 1;
}

// The maps get only the hashes, so the returned object is the one place to read the plain tokens.
// Earlier grants of the account stay valid, since nothing is removed here.
QJsonObject StandinState::issueTokens(const Account& account) {
    const QString access = randomToken("at_");
    const QString refresh = randomToken("rt_");
    double expiresAt = nowMs() + double(config.accessTokenLifetimeMs);
    if (config.fractionalExpiry)
        expiresAt += 0.5;
    accessTokens.insert(tokenKey(access), Grant{account.email, expiresAt});
    refreshTokens.insert(tokenKey(refresh), Grant{account.email, nowMs() + double(config.refreshTokenLifetimeMs)});
    return QJsonObject{{QStringLiteral("accessToken"), access},
                       {QStringLiteral("refreshToken"), refresh},
                       {QStringLiteral("expiresAt"), expiresAt},
                       {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), account.id},
                                                            {QStringLiteral("email"), account.email},
                                                            {QStringLiteral("name"), account.name}}}};
}

// Finds the grant by token hash, then the account by the grant's e-mail; a grant whose account is
// absent gives nullopt. A grant counts as expired from the exact millisecond of expiresAtMs.
std::optional<StandinState::Account> StandinState::bearerAccount(const HttpRequest& request) const {
    const QByteArray header = request.header("authorization");
    if (!header.startsWith("Bearer "))
        return std::nullopt;
    // "Bearer " has seven characters, so mid(7) leaves the bare token.
    const auto grant = accessTokens.constFind(tokenKey(QString::fromUtf8(header.mid(7))));
    if (grant == accessTokens.constEnd() || grant->expiresAtMs <= nowMs())
        return std::nullopt;
    const auto account = accounts.constFind(grant->email);
    if (account == accounts.constEnd())
        return std::nullopt;
    return *account;
}

QByteArray StandinState::errorBody(const QString& message) {
    return encodeJson(QJsonObject{{QStringLiteral("error"), message}});
}

// ---- Router ------------------------------------------------------------------

void StandinRouter::add(Scope scope, const QByteArray& method, const QString& path, Route route) {
    routes_.push_back(Entry{scope, method, path, std::move(route)});
}

// The prefix is read at each lookup. With "/x", an entry "/api/gateway/a" answers
// "/x/api/gateway/a" and no longer the bare path.
QString StandinRouter::fullPath(const Entry& entry) const {
    return entry.scope == Scope::Gateway ? state_.gatewayPrefix + entry.path : entry.path;
}

void StandinRouter::dispatch(const HttpRequest& request, std::shared_ptr<HttpResponder> responder) {
    // The path decides this, not the entry's Scope, so a control route has to be registered under
    // "/__test/" to stay out of the log.
    const bool control = request.path.startsWith(QLatin1String("/__test/"));
    if (!control) {
        state_.record(request);
        // Comes before the route lookup, so a forced answer also works for a path without a route,
        // holds for every method and skips the path's delay.
        if (const auto forced = state_.config.forced.constFind(request.path); forced != state_.config.forced.constEnd()) {
            state_.answered[request.path] += 1;
            QList<QPair<QByteArray, QByteArray>> headers;
            if (!forced->location.isEmpty())
                headers.append({"Location", forced->location});
            responder->send(forced->status, forced->body, forced->contentType, headers);
            return;
        }
    }
    const Entry* match = nullptr;
    bool pathKnown = false;
    for (const Entry& entry : routes_) {
        if (fullPath(entry) != request.path)
            continue;
        // The search goes on after a path match with another method, since a later entry may serve
        // the wanted one. Of two entries equal in path and method, the first added wins.
        pathKnown = true;
        if (entry.method == request.method) {
            match = &entry;
            break;
        }
    }
    if (!match) {
        responder->sendJson(pathKnown ? 405 : 404,
                            StandinState::errorBody(pathKnown ? QStringLiteral("method not allowed")
                                                              : QStringLiteral("not found")));
        return;
    }
    // A copy, because match points into routes_ and a delayed call must not depend on that vector
    // staying unchanged.
    Route route = match->route;
    if (!control) {
        // Counts after the handler returns, so a delayed request shows up in counts first and in
        // answered only once its handler has run.
        route = [this, route](const HttpRequest& request, std::shared_ptr<HttpResponder> responder) {
            route(request, responder);
            state_.answered[request.path] += 1;
        };
    }
    const int delay = control ? 0 : state_.config.delayMs.value(request.path, 0);
    if (delay <= 0) {
        route(request, std::move(responder));
        return;
    }
    // A delayed answer lets tests overlap requests without waiting themselves.
    QTimer::singleShot(delay, [route, request, responder] { route(request, responder); });
}

}  // namespace orvel::standin

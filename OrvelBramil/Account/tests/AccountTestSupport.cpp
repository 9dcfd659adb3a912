/*
 * Sets up the surroundings of the account tests and turns the session's callback-style calls into
 * plain return values. One service process serves a whole suite and is reset before each test,
 * while the home and the session are made anew. Each wrapper starts an operation and spins until
 * the callback has delivered or the wait gives up. AccountStoresTest puts two linked stores on top
 * and releases them before the session they were built on.
 */
#include "AccountTestSupport.h"

#include "OrvelBramil/Account/AccountEndpoint.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/Json.h"

#include <QDateTime>
#include <QFile>

namespace orvel::test {

standin::StandinProcess* AccountTest::service_ = nullptr;

void AccountTest::SetUpTestSuite() {
    if (!service_)
        service_ = new standin::StandinProcess();
}

void AccountTest::TearDownTestSuite() {
    delete service_;
    // The pointer is static and shared by the fixtures derived from this one, so it must return to
    // null for the next suite's set-up to start a new process.
    service_ = nullptr;
}

void AccountTest::setBaseURL(const QString& value) {
    QSettings settings;
    settings.setValue(QLatin1String(kAccountAPIBaseURLKey), value);
    settings.sync();
}

void AccountTest::SetUp() {
    // A failed assertion leaves SetUp() at once, before a home or session exists, and prints the
    // start error.
    ASSERT_TRUE(service_->isRunning()) << service_->startError().toStdString();
    service_->reset();
    // The order matters: the base URL is written once the home is in place, and the session is
    // made after both. TearDown() goes the opposite way, with the session first and the home last.
    home_ = std::make_unique<ScopedHome>();
    setBaseURL(service_->baseURL());
    session_ = std::make_unique<AuthSession>();
}

void AccountTest::TearDown() {
    session_.reset();
    QSettings settings;
    settings.remove(QLatin1String(kAccountAPIBaseURLKey));
    settings.sync();
    home_.reset();
}

AuthStatus AccountTest::signUp(const QString& email, const QString& password, const std::optional<QString>& name) {
    std::optional<AuthStatus> result;
    session_->signUp(email, password, name, nullptr, [&](const AuthStatus& status) { result = status; });
    // When no answer comes, the expectation records a failure but the test goes on, so the line
    // below supplies a network error instead of reading an empty optional. signIn() and
    // validToken() work the same way.
    EXPECT_TRUE(standin::spinUntil([&] { return result.has_value(); }));
    return result.value_or(AuthStatus(AuthError::network(QStringLiteral("no answer"))));
}

AuthStatus AccountTest::signIn(const QString& email, const QString& password) {
    std::optional<AuthStatus> result;
    session_->signIn(email, password, nullptr, [&](const AuthStatus& status) { result = status; });
    EXPECT_TRUE(standin::spinUntil([&] { return result.has_value(); }));
    return result.value_or(AuthStatus(AuthError::network(QStringLiteral("no answer"))));
}

AuthResult<QString> AccountTest::validToken() {
    std::optional<AuthResult<QString>> result;
    session_->validAccessToken(nullptr, [&](const AuthResult<QString>& token) { result = token; });
    EXPECT_TRUE(standin::spinUntil([&] { return result.has_value(); }));
    return result.value_or(AuthResult<QString>(AuthError::network(QStringLiteral("no answer"))));
}

void AccountTest::signOut() {
    bool done = false;
    session_->signOut(nullptr, [&] { done = true; });
    EXPECT_TRUE(standin::spinUntil([&] { return done; }));
}

QJsonObject AccountTest::storedFile() const {
    QFile file(authSessionURL());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Unreadable JSON and valid JSON that isn't an object, such as an array, both end as an empty
    // object.
    const std::optional<QJsonValue> parsed = parseJson(file.readAll());
    return parsed && parsed->isObject() ? parsed->toObject() : QJsonObject();
}

void AccountStoresTest::SetUp() {
    AccountTest::SetUp();
    storeSelection(std::nullopt);
    auth_ = std::make_unique<AuthSessionStore>(*session_);
    gateway_ = std::make_unique<GatewayStatusStore>(*session_);
    gateway_->setAuth(auth_.get());
}

void AccountStoresTest::TearDown() {
    // The gateway store holds a pointer to the auth store, so it goes first. The base TearDown()
    // must come after both, because it destroys the session they refer to.
    gateway_.reset();
    auth_.reset();
    storeSelection(std::nullopt);
    AccountTest::TearDown();
}

void AccountStoresTest::storeSelection(const std::optional<QString>& value) {
    QSettings settings;
    // No value removes the key instead of storing an empty one, so the setting is then absent.
    if (value)
        settings.setValue(QLatin1String(GatewayStatusStore::kSelectedModelKey), *value);
    else
        settings.remove(QLatin1String(GatewayStatusStore::kSelectedModelKey));
    settings.sync();
}

void makeStale(AuthSession& session) {
    // Needs a signed-in session: the stored record, its access token and its user are read below
    // without a check.
    PersistedSession stored = *session.loadPersistedSession();
    // Moves the expiry, in milliseconds since the epoch, to the present moment and keeps the
    // tokens and user, so a refresh still has its refresh token.
    stored.expiresAt = double(QDateTime::currentMSecsSinceEpoch());
    ASSERT_TRUE(session.persist(stored));
    ASSERT_TRUE(session.store({*stored.accessToken, stored.refreshToken, *stored.expiresAt, *stored.user}).ok());
}

std::string describe(const AuthError& error) {
    // Indexed by the numeric value of the error kind, so order and length must match that
    // enumeration; a value of 3 prints "network".
    static const char* names[] = {"server", "notSignedIn", "invalidURL", "network", "decoding", "cancelled"};
    return std::string(names[int(error.kind())]) + ": \"" + error.description().toStdString() + "\"";
}

}  // namespace orvel::test

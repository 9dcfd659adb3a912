// Access tokens: memory, file and the one shared refresh; the session's end.
#include "AccountTestSupport.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Clock.h"
#include "OrvelBramil/Foundation/Json.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

namespace orvel::test {
namespace {

using SessionTokens = AccountTest;

// The limit is exclusive: a token with 121 s left is used as it is, and one with exactly 120 s
// left is already refreshed. Both halves store the same token text and refresh token, so the
// expiry is what decides.
TEST_F(SessionTokens, LeewayOf120SecondsRefreshesAnd121UsesTheMemoryToken) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    const PersistedSession stored = *session_->loadPersistedSession();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The clock is frozen at now. If it ran on, the time spent inside the test would eat into the
    // one second between the two cases.
    testhooks::ScopedClock clock([now] { return now; });
    const AuthUser user = *stored.user;

    // Expiry is kept in milliseconds since the epoch, as a double, so 121'000 is 121 s.
    ASSERT_TRUE(session_->store({QStringLiteral("memory-token"), stored.refreshToken,
                                 double(now.toMSecsSinceEpoch() + 121'000), user}).ok());
    AuthResult<QString> token = validToken();
    ASSERT_TRUE(token.ok()) << describe(token.error());
    EXPECT_EQ(token.value(), QStringLiteral("memory-token"));
    EXPECT_EQ(service().count(refreshPath()), 0);

    ASSERT_TRUE(session_->store({QStringLiteral("memory-token"), stored.refreshToken,
                                 double(now.toMSecsSinceEpoch() + 120'000), user}).ok());
    token = validToken();
    ASSERT_TRUE(token.ok()) << describe(token.error());
    EXPECT_NE(token.value(), QStringLiteral("memory-token"));
    EXPECT_EQ(service().count(refreshPath()), 1);
}

TEST_F(SessionTokens, FileTokenIsUsedWithoutARefreshAndFillsMemory) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    // Read before the session object is replaced, as the value the new one must find in the file.
    const QString stored = *session_->loadPersistedSession()->accessToken;
    session_ = std::make_unique<AuthSession>();  // a new process: empty memory
    EXPECT_FALSE(session_->cachedAccessToken().has_value());
    const AuthResult<QString> token = validToken();
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(token.value(), stored);
    // The lookup also leaves the token in memory, which was empty a moment ago.
    EXPECT_EQ(session_->cachedAccessToken(), stored);
    EXPECT_EQ(service().count(refreshPath()), 0);
}

// Expiry is read as milliseconds. A present-day count of seconds, around 1.7 billion, then lands
// about 20 days after the start of 1970, so the token looks long expired although it was meant to
// last another hour.
TEST_F(SessionTokens, ExpiryWrittenInSecondsLooksExpiredAndRefreshes) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    PersistedSession stored = *session_->loadPersistedSession();
    stored.expiresAt = double(QDateTime::currentSecsSinceEpoch() + 3600);
    ASSERT_TRUE(session_->persist(stored));
    // The new object has no token in memory, so the expiry just written to the file is the one
    // that gets judged.
    session_ = std::make_unique<AuthSession>();
    ASSERT_TRUE(validToken().ok());
    EXPECT_EQ(service().count(refreshPath()), 1);
}

// The file still holds the access token and user from sign-up, and with a refresh token that
// access token would be used without a request. Without one the whole file is disregarded: no
// token, no user, no session.
TEST_F(SessionTokens, EmptyRefreshTokenCountsAsNoSession) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    PersistedSession stored = *session_->loadPersistedSession();
    stored.refreshToken.clear();
    ASSERT_TRUE(session_->persist(stored));
    session_ = std::make_unique<AuthSession>();
    const AuthResult<QString> token = validToken();
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().description(), QStringLiteral("Sign in to chat."));
    EXPECT_FALSE(session_->currentUser().has_value());
    EXPECT_FALSE(session_->hasSession());
    // The refusal is decided locally; an empty refresh token is not sent to the service.
    EXPECT_EQ(service().count(refreshPath()), 0);
}

TEST_F(SessionTokens, NoFileAtAllIsNotSignedIn) {
    const AuthResult<QString> token = validToken();
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().kind(), AuthError::Kind::NotSignedIn);
}

TEST_F(SessionTokens, ConcurrentCallersShareOneRefreshAndGetTheSameToken) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    makeStale(*session_);
    std::optional<AuthResult<QString>> first, second;
    // Both calls are made before the event loop runs again, so the second finds the refresh of the
    // first still open and joins it.
    session_->validAccessToken(nullptr, [&](const auto& token) { first = token; });
    session_->validAccessToken(nullptr, [&](const auto& token) { second = token; });
    EXPECT_TRUE(session_->isRefreshing());
    // The callbacks capture first and second by reference, so the test has to stay here until both
    // have been called.
    ASSERT_TRUE(standin::spinUntil([&] { return first && second; }));
    ASSERT_TRUE(first->ok()) << describe(first->error());
    ASSERT_TRUE(second->ok());
    EXPECT_EQ(first->value(), second->value());
    EXPECT_EQ(service().count(refreshPath()), 1);
    EXPECT_FALSE(session_->isRefreshing());
    // The rotated tokens are what the file now holds.
    EXPECT_EQ(session_->loadPersistedSession()->accessToken, first->value());
}

TEST_F(SessionTokens, FailedRefreshGivesEveryWaiterTheSameErrorAndTheNextCallTriesAgain) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    makeStale(*session_);
    // Taken after makeStale, so the later comparison is with the session as it stood just before
    // the failed refresh.
    const QJsonObject before = storedFile();
    service().force(refreshPath(), 500, QStringLiteral("<html>down</html>"), QStringLiteral("text/html"));
    std::optional<AuthResult<QString>> first, second;
    session_->validAccessToken(nullptr, [&](const auto& token) { first = token; });
    session_->validAccessToken(nullptr, [&](const auto& token) { second = token; });
    ASSERT_TRUE(standin::spinUntil([&] { return first && second; }));
    ASSERT_FALSE(first->ok());
    ASSERT_FALSE(second->ok());
    EXPECT_EQ(first->error(), second->error());
    // The HTML body does not reach the message; with this answer the text is built from the status
    // alone.
    EXPECT_EQ(first->error().description(), QStringLiteral("Request failed (HTTP 500)."));
    EXPECT_EQ(service().count(refreshPath()), 1);
    EXPECT_EQ(storedFile(), before);  // the old session stays

    service().force(refreshPath(), 0);
    const AuthResult<QString> token = validToken();
    ASSERT_TRUE(token.ok()) << describe(token.error());
    // One failed request and one new one: the failure is not remembered, and the kept refresh
    // token still works.
    EXPECT_EQ(service().count(refreshPath()), 2);
}

TEST_F(SessionTokens, ServiceRefusalsOfTheRefreshTokenPassTheirTextOn) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    // The lifetime applies to refresh tokens issued from here on, hence the new sign-in below: its
    // token has expired as soon as it is made.
    service().configure(QJsonObject{{QStringLiteral("refreshTokenLifetimeMs"), 0}});
    ASSERT_TRUE(signIn(QStringLiteral("a@b.c"), QStringLiteral("password1")).ok());
    makeStale(*session_);
    AuthResult<QString> token = validToken();
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().description(), QStringLiteral("Refresh token expired."));

    // A refused refresh leaves the session in the file, so it can be loaded again. Its expiry is
    // still the stale one, and the next call therefore refreshes with the changed token.
    PersistedSession stored = *session_->loadPersistedSession();
    stored.refreshToken = QStringLiteral("rt_unknown");
    ASSERT_TRUE(session_->persist(stored));
    token = validToken();
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().description(), QStringLiteral("Invalid refresh token."));
}

TEST_F(SessionTokens, ClearingDuringARefreshCancelsItsWaitersAndTheLateAnswerIsDropped) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    makeStale(*session_);
    service().delay(refreshPath(), 2000);  // the answer is still on its way at sign-out
    std::optional<AuthResult<QString>> waiter;
    session_->validAccessToken(nullptr, [&](const auto& token) { waiter = token; });
    ASSERT_TRUE(standin::spinUntil([&] { return service().count(refreshPath()) == 1; }));
    session_->clearSession();
    ASSERT_TRUE(standin::spinUntil([&] { return waiter.has_value(); }));
    ASSERT_FALSE(waiter->ok());
    // Waiters are answered even when the session goes away; a callback that was dropped silently
    // would leave its caller waiting for good.
    EXPECT_EQ(waiter->error().kind(), AuthError::Kind::Cancelled);
    EXPECT_FALSE(session_->isRefreshing());

    // Once the stand-in has given its delayed answer, nothing of it may come back.
    ASSERT_TRUE(standin::spinUntil([&] { return service().answered(refreshPath()) == 1; }));
    // Gives the client a chance to handle whatever has arrived; without it the checks below could
    // pass before the late answer was looked at.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(authSessionURL()));
    EXPECT_FALSE(session_->cachedAccessToken().has_value());
    EXPECT_FALSE(session_->currentUser().has_value());
    EXPECT_FALSE(session_->hasSession());
}

TEST_F(SessionTokens, ARefreshStillOnItsWayWhenAnotherAccountSignsInIsDropped) {
    ASSERT_TRUE(signUp(QStringLiteral("old@b.c")).ok());
    makeStale(*session_);
    service().delay(refreshPath(), 1000);  // the old account's answer comes late
    std::optional<AuthResult<QString>> waiter;
    session_->validAccessToken(nullptr, [&](const auto& token) { waiter = token; });
    ASSERT_TRUE(standin::spinUntil([&] { return service().count(refreshPath()) == 1; }));

    // Signing in does not cancel the waiter as clearing does: it ends with a token, the one of the
    // new account.
    ASSERT_TRUE(signUp(QStringLiteral("new@b.c")).ok());
    const std::optional<QString> newToken = session_->cachedAccessToken();
    ASSERT_TRUE(standin::spinUntil([&] { return waiter.has_value(); }));
    ASSERT_TRUE(waiter->ok()) << describe(waiter->error());
    EXPECT_EQ(std::optional<QString>(waiter->value()), newToken) << "the waiter gets the session that is signed in";
    EXPECT_FALSE(session_->isRefreshing());

    // Once the stand-in has given the old account's answer, nothing of it may come back.
    ASSERT_TRUE(standin::spinUntil([&] { return service().answered(refreshPath()) == 1; }));
    // Handling an answer may queue further events, so several passes are made before the state is
    // checked.
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    // A missing user becomes an empty one here, so the test fails on the comparison instead of
    // reading an empty optional.
    EXPECT_EQ(session_->currentUser().value_or(AuthUser{}).email, QStringLiteral("new@b.c"));
    EXPECT_EQ(session_->cachedAccessToken(), newToken);
    // Memory and file are checked separately, since a late answer could overwrite either one.
    EXPECT_EQ(storedFile().value(QLatin1String("user")).toObject().value(QLatin1String("email")).toString(),
              QStringLiteral("new@b.c"));
    EXPECT_EQ(session_->loadPersistedSession()->accessToken, newToken);
}

TEST_F(SessionTokens, CurrentUserPrefersMemoryAndFallsBackToTheFile) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c"), QStringLiteral("password1"), QStringLiteral("Ann")).ok());
    // With the file gone, the name can come from memory alone.
    QFile::remove(authSessionURL());  // behind the program's back
    ASSERT_TRUE(session_->currentUser().has_value());
    EXPECT_EQ(session_->currentUser()->name, QStringLiteral("Ann"));

    ASSERT_TRUE(signIn(QStringLiteral("a@b.c"), QStringLiteral("password1")).ok());
    // The opposite case: sign-in has written the file again, and the new object's memory is empty.
    session_ = std::make_unique<AuthSession>();
    ASSERT_TRUE(session_->currentUser().has_value());
    EXPECT_EQ(session_->currentUser()->email, QStringLiteral("a@b.c"));
}

TEST_F(SessionTokens, SignOutWithoutAFileSendsNothingAndClearsMemory) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    QFile::remove(authSessionURL());
    // Makes sure there is something to clear, otherwise the checks after sign-out would prove
    // nothing.
    ASSERT_TRUE(session_->cachedAccessToken().has_value());
    signOut();
    // The access token in memory is not enough for a request to the service; without the file,
    // sign-out is purely local.
    EXPECT_EQ(service().count(signOutPath()), 0);
    EXPECT_FALSE(session_->cachedAccessToken().has_value());
    EXPECT_FALSE(session_->currentUser().has_value());
}

TEST_F(SessionTokens, SignOutRevokesTheRefreshTokenAndDeletesTheFile) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    // Kept aside now, because sign-out deletes the file it is read from.
    const QString refreshToken = session_->loadPersistedSession()->refreshToken;
    signOut();
    EXPECT_EQ(service().count(signOutPath()), 1);
    EXPECT_FALSE(QFile::exists(authSessionURL()));
    const auto answer = service().post(refreshPath(), encodeJson(QJsonObject{{QStringLiteral("refreshToken"), refreshToken}}));
    EXPECT_EQ(answer.status, 401);
}

TEST_F(SessionTokens, SignOutFailureAnswersAreIgnored) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    // The local session ends whatever the service answers, so a failing service cannot keep a
    // person signed in on this machine.
    service().force(signOutPath(), 500, QStringLiteral("boom"), QStringLiteral("text/plain"));
    signOut();
    EXPECT_FALSE(QFile::exists(authSessionURL()));
    EXPECT_FALSE(session_->hasSession());
}

// Clearing with nothing stored is harmless, so callers need not check for a session first.
TEST_F(SessionTokens, ClearSessionWithoutAFileSucceeds) {
    session_->clearSession();
    EXPECT_FALSE(session_->hasSession());
    EXPECT_FALSE(QFile::exists(authSessionURL()));
}

// Last: stops the suite's shared stand-in, so it runs in a suite of its own.
class SessionWithServiceDown : public AccountTest {};

TEST_F(SessionWithServiceDown, SignOutReturnsAndTheFileIsGone) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    ASSERT_TRUE(QFile::exists(authSessionURL()));
    // Stopped after sign-up, which still needs the service; the sign-out request then finds nobody
    // to answer it.
    service().stop();
    signOut();
    EXPECT_FALSE(QFile::exists(authSessionURL()));
    EXPECT_FALSE(session_->hasSession());
    const AuthResult<QString> token = validToken();
    ASSERT_FALSE(token.ok());
    // The error is about the missing session, not the connection: with no session left, the lookup
    // ends before the network matters.
    EXPECT_EQ(token.error().kind(), AuthError::Kind::NotSignedIn);
}

}  // namespace
}  // namespace orvel::test

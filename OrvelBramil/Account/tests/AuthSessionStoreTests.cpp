// The observable account store: who is signed in and the account banner.
#include "AccountTestSupport.h"

#include "OrvelBramil/Account/AuthSessionStore.h"

#include <QDir>
#include <QSignalSpy>

#include "OrvelBramil/Foundation/AppFolder.h"

namespace orvel::test {
namespace {

using AccountStore = AccountTest;

// The operation gets a callback that fills the result, and the event loop then runs until it has.
// This lets a test call an asynchronous store method and read its status on the next line.
AuthStatus run(const std::function<void(std::function<void(const AuthStatus&)>)>& start) {
    std::optional<AuthStatus> result;
    start([&](const AuthStatus& status) { result = status; });
    EXPECT_TRUE(standin::spinUntil([&] { return result.has_value(); }));
    // If no answer came, a network error takes its place. The caller then sees a failed status and
    // does not read an empty optional.
    return result.value_or(AuthStatus(AuthError::network(QStringLiteral("no answer"))));
}

TEST_F(AccountStore, WrongPasswordKeepsUserAndBannerAndPassesTheServiceText) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    // The session is cleared before the store is built, so the store starts without a user. The
    // account remains on the service, which makes the password the only thing wrong.
    session_->clearSession();
    AuthSessionStore store(*session_);
    store.setBannerMessage(QStringLiteral("Session expired. Sign in again."));
    const AuthStatus status = run([&](auto done) { store.signIn(QStringLiteral("a@b.c"), QStringLiteral("wrong-pass"), nullptr, done); });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().description(), QStringLiteral("Invalid email or password."));
    EXPECT_FALSE(store.user().has_value());
    // The store leaves the banner alone on failure. Clearing it at submit is done by the form.
    EXPECT_EQ(store.bannerMessage(), QStringLiteral("Session expired. Sign in again."));
}

TEST_F(AccountStore, SuccessfulSignUpSetsTheUserAndClearsTheBanner) {
    AuthSessionStore store(*session_);
    store.setBannerMessage(QStringLiteral("Session expired. Sign in again."));
    const AuthStatus status = run([&](auto done) {
        store.signUp(QStringLiteral("ann@b.c"), QStringLiteral("password1"), QStringLiteral("Ann"), nullptr, done);
    });
    ASSERT_TRUE(status.ok()) << describe(status.error());
    ASSERT_TRUE(store.user().has_value());
    EXPECT_EQ(store.user()->email, QStringLiteral("ann@b.c"));
    EXPECT_EQ(store.user()->name, QStringLiteral("Ann"));
    EXPECT_FALSE(store.bannerMessage().has_value());
}

TEST_F(AccountStore, UnstoredSessionRethrowsAndLeavesTheUserUnchanged) {
    // A folder in place of the session file makes saving fail although the service accepts the
    // sign-up.
    ASSERT_TRUE(QDir().mkpath(authSessionURL() + QStringLiteral("/blocker")));
    AuthSessionStore store(*session_);
    const AuthStatus status = run([&](auto done) {
        store.signUp(QStringLiteral("a@b.c"), QStringLiteral("password1"), std::nullopt, nullptr, done);
    });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().description(), QStringLiteral("Could not store session."));
    // The session already holds a token in memory, but the store takes over a user only after
    // complete success. The two therefore differ here.
    EXPECT_FALSE(store.user().has_value());
    EXPECT_TRUE(session_->cachedAccessToken().has_value());
}

TEST_F(AccountStore, NotifiesOnlyOnRealChanges) {
    AuthSessionStore store(*session_);
    QSignalSpy users(&store, &AuthSessionStore::userChanged);
    QSignalSpy banners(&store, &AuthSessionStore::bannerMessageChanged);
    // The user changes three times: none to Ann, Ann to Anne and Anne to none. The repeated Ann
    // and the repeated none emit nothing. A different name is enough to count as a change, even
    // with equal id and e-mail.
    const AuthUser ann{QStringLiteral("1"), QStringLiteral("a@b.c"), QStringLiteral("Ann")};
    store.setUser(ann);
    store.setUser(ann);
    store.setUser(AuthUser{QStringLiteral("1"), QStringLiteral("a@b.c"), QStringLiteral("Anne")});
    store.setUser(std::nullopt);
    store.setUser(std::nullopt);
    EXPECT_EQ(users.count(), 3);
    store.setBannerMessage(QStringLiteral("x"));
    store.setBannerMessage(QStringLiteral("x"));
    store.setBannerMessage(std::nullopt);
    // Setting "x" and clearing it are the two changes; the second "x" is silent.
    EXPECT_EQ(banners.count(), 2);
}

TEST_F(AccountStore, StartsWithTheStoredUser) {
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    // A new session has nothing in memory from the sign-up, so the user has to come from the file.
    // The store shows it as soon as it is built, with no reload.
    session_ = std::make_unique<AuthSession>();
    const AuthSessionStore store(*session_);
    ASSERT_TRUE(store.user().has_value());
    EXPECT_EQ(store.user()->email, QStringLiteral("a@b.c"));
}

}  // namespace
}  // namespace orvel::test

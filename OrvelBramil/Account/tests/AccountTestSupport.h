#pragma once

#include "OrvelBramil/Account/AccountTypes.h"
#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "TestEnvironment.h"
#include "tools/standin/testing/StandinProcess.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orvel::test {

// Every account test runs against one stand-in service (started once for the
// suite, reset before each test), in a fresh home, with a fresh AuthSession
// whose base URL points at the stand-in.
class AccountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static standin::StandinProcess& service() { return *service_; }
    static void setBaseURL(const QString& value);

    // Synchronous forms of the session's operations, for readable tests.
    AuthStatus signUp(const QString& email, const QString& password = QStringLiteral("password1"),
                      const std::optional<QString>& name = std::nullopt);
    AuthStatus signIn(const QString& email, const QString& password);
    AuthResult<QString> validToken();
    void signOut();

    // The stored file's JSON object (empty when missing or not an object).
    QJsonObject storedFile() const;

    static QString signUpPath() { return QStringLiteral("/api/native/sign-up"); }
    static QString signInPath() { return QStringLiteral("/api/native/sign-in"); }
    static QString refreshPath() { return QStringLiteral("/api/native/refresh"); }
    static QString signOutPath() { return QStringLiteral("/api/native/sign-out"); }
    static QString forgotPath() { return QStringLiteral("/api/native/forgot-password"); }
    static QString modelsPath() { return QStringLiteral("/api/gateway/v1/models"); }

    std::unique_ptr<ScopedHome> home_;
    std::unique_ptr<AuthSession> session_;

private:
    static standin::StandinProcess* service_;
};

// AccountTest with the two observable stores linked as the application links
// them; the stored model choice is cleared before and after each test.
class AccountStoresTest : public AccountTest {
protected:
    void SetUp() override;
    void TearDown() override;
    static void storeSelection(const std::optional<QString>& value);

    std::unique_ptr<AuthSessionStore> auth_;
    std::unique_ptr<GatewayStatusStore> gateway_;
};

// Makes the stored access token stale so the next caller must refresh.
void makeStale(AuthSession& session);

// "kind: description" for readable failure output.
std::string describe(const AuthError& error);

}  // namespace orvel::test

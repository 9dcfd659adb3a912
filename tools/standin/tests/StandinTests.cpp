// The stand-in account service as a client sees it over 127.0.0.1.
#include "OrvelBramil/Foundation/Json.h"
#include "tools/standin/testing/StandinProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace orvel::standin {
namespace {

// Takes an object so that a braced list such as {{"refreshToken", first}} can be passed straight
// in as a request body.
QByteArray json(const QJsonObject& object) { return encodeJson(object); }

// A default-constructed QString is null, so leaving out the third argument drops the "name" key
// altogether. An empty but non-null name would still be sent, as "name":"".
QByteArray credentials(const QString& email, const QString& password, const QString& name = {}) {
    QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    if (!name.isNull())
        body.insert(QStringLiteral("name"), name);
    return json(body);
}

class Standin : public ::testing::Test {
protected:
    // The prefix applies to the gateway route, which the models test reaches under /gw, while the
    // /api/native routes are called without it. It is given with a trailing slash, yet requests
    // use a single slash after "gw".
    static void SetUpTestSuite() { service_ = new StandinProcess({QStringLiteral("--prefix"), QStringLiteral("/gw/")}); }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    // A fatal failure here makes GoogleTest skip the test body, so a process that did not start is
    // reported with its start error and no request is sent to it.
    void SetUp() override {
        ASSERT_TRUE(service_->isRunning()) << service_->startError().toStdString();
        service_->reset();
    }
    StandinProcess& service() { return *service_; }
    // The password has exactly 8 characters, the shortest the service accepts. The check is an
    // EXPECT because ASSERT macros only compile in functions returning void; after a failed
    // sign-up the caller therefore goes on with whatever the answer held.
    QJsonObject signUp(const QString& email) {
        const auto answer = service().post(QStringLiteral("/api/native/sign-up"), credentials(email, QStringLiteral("12345678")));
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json();
    }
    // Gives an empty string when the answer has no "error" string, so comparing it with an
    // expected message then fails.
    static QString error(const StandinProcess::Answer& answer) {
        return answer.json().value(QLatin1String("error")).toString();
    }

    // Static because GoogleTest builds a new fixture object for each test, while the process has
    // to outlive them all.
    static StandinProcess* service_;
};

StandinProcess* Standin::service_ = nullptr;

TEST_F(Standin, SignUpAnswersATokenResponseWithExpiryInMilliseconds) {
    const QJsonObject tokens = signUp(QStringLiteral("a@b.c"));
    EXPECT_TRUE(tokens.value(QLatin1String("accessToken")).isString());
    EXPECT_TRUE(tokens.value(QLatin1String("refreshToken")).isString());
    const double expiresAt = tokens.value(QLatin1String("expiresAt")).toDouble();
    // A value in seconds would be about a thousand times smaller than the current time in
    // milliseconds and would fail here.
    EXPECT_GT(expiresAt, double(QDateTime::currentMSecsSinceEpoch()));  // milliseconds, in the future
    const QJsonObject user = tokens.value(QLatin1String("user")).toObject();
    // QJsonObject returns its keys sorted, hence the alphabetical list. Comparing the whole list
    // also fails if the service starts to send an additional user field.
    EXPECT_EQ(user.keys(), (QStringList{QStringLiteral("email"), QStringLiteral("id"), QStringLiteral("name")}));
    EXPECT_EQ(user.value(QLatin1String("email")).toString(), QStringLiteral("a@b.c"));
}

TEST_F(Standin, AccountRoutesRefuseWhatTheServiceWould) {
    signUp(QStringLiteral("a@b.c"));
    // Each row breaks one rule. The first needs the account created above, and "1234567" is one
    // character short for an otherwise unused email. A wrong password and an unknown email must
    // give the same 401 message, so the answer does not tell which emails have accounts.
    struct Case {
        const char* path;
        QByteArray body;
        int status;
        const char* error;
    } cases[] = {
        {"/api/native/sign-up", credentials(QStringLiteral("a@b.c"), QStringLiteral("12345678")), 409,
         "An account with this email already exists."},
        {"/api/native/sign-up", credentials(QStringLiteral("no-at"), QStringLiteral("12345678")), 400,
         "Enter a valid email and a password of at least 8 characters."},
        {"/api/native/sign-up", credentials(QStringLiteral("b@b.c"), QStringLiteral("1234567")), 400,
         "Enter a valid email and a password of at least 8 characters."},
        {"/api/native/sign-in", credentials(QStringLiteral("a@b.c"), QStringLiteral("wrong-one")), 401,
         "Invalid email or password."},
        {"/api/native/sign-in", credentials(QStringLiteral("x@b.c"), QStringLiteral("12345678")), 401,
         "Invalid email or password."},
        {"/api/native/refresh", R"({"refreshToken":"rt_nope"})", 401, "Invalid refresh token."},
        {"/api/native/sign-in", "not json", 400, "Request body must be a JSON object."},
    };
    for (const Case& c : cases) {
        const auto answer = service().post(QString::fromLatin1(c.path), c.body);
        EXPECT_EQ(answer.status, c.status) << c.path << " " << c.body.toStdString();
        EXPECT_EQ(error(answer).toStdString(), std::string(c.error));
    }
    EXPECT_EQ(service().post(QStringLiteral("/api/native/sign-in"), credentials(QStringLiteral("A@B.C"), QStringLiteral("12345678"))).status, 200);
}

TEST_F(Standin, RefreshRotatesTheTokenAndExpiredOnesAreRefused) {
    const QString first = signUp(QStringLiteral("a@b.c")).value(QLatin1String("refreshToken")).toString();
    const auto refreshed = service().post(QStringLiteral("/api/native/refresh"), json({{QStringLiteral("refreshToken"), first}}));
    ASSERT_EQ(refreshed.status, 200);
    EXPECT_NE(refreshed.json().value(QLatin1String("refreshToken")).toString(), first);
    // The first token was used up by the refresh above, so sending it again is answered like a
    // token that never existed.
    EXPECT_EQ(error(service().post(QStringLiteral("/api/native/refresh"), json({{QStringLiteral("refreshToken"), first}}))),
              QStringLiteral("Invalid refresh token."));

    // With a lifetime of 0 ms, the token from the next sign-in has already expired when it is sent
    // back. The message differs from the one for an unknown token, so both status and text are
    // checked.
    service().configure({{QStringLiteral("refreshTokenLifetimeMs"), 0}});
    const QString expiring = service().post(QStringLiteral("/api/native/sign-in"), credentials(QStringLiteral("a@b.c"), QStringLiteral("12345678")))
                                 .json().value(QLatin1String("refreshToken")).toString();
    const auto expired = service().post(QStringLiteral("/api/native/refresh"), json({{QStringLiteral("refreshToken"), expiring}}));
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(error(expired), QStringLiteral("Refresh token expired."));
}

TEST_F(Standin, SignOutRevokesAndForgotPasswordAlwaysSucceedsWithAnEmptyBody) {
    const QString refresh = signUp(QStringLiteral("a@b.c")).value(QLatin1String("refreshToken")).toString();
    EXPECT_EQ(service().post(QStringLiteral("/api/native/sign-out"), json({{QStringLiteral("refreshToken"), refresh}})).status, 200);
    EXPECT_EQ(service().post(QStringLiteral("/api/native/refresh"), json({{QStringLiteral("refreshToken"), refresh}})).status, 401);
    // Unlike sign-in, which answers 400 to a body that is not JSON, sign-out reports success
    // whatever it is sent.
    EXPECT_EQ(service().post(QStringLiteral("/api/native/sign-out"), "garbage").status, 200);
    // One email has an account and the other has none; both must get the same empty 200.
    for (const char* email : {"a@b.c", "unknown@b.c"}) {
        const auto answer = service().post(QStringLiteral("/api/native/forgot-password"), json({{QStringLiteral("email"), QString::fromLatin1(email)}}));
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(answer.body.isEmpty());
    }
}

TEST_F(Standin, ModelsRouteChecksTheBearerAndServesUnderThePrefix) {
    const QString access = signUp(QStringLiteral("a@b.c")).value(QLatin1String("accessToken")).toString();
    service().configure({{QStringLiteral("models"), QJsonArray{QStringLiteral("m/one"), QStringLiteral("m/two")}}});
    const QString path = QStringLiteral("/gw/api/gateway/v1/models");
    EXPECT_EQ(service().get(path).status, 401);
    EXPECT_EQ(service().get(path, "Bearer at_wrong").status, 401);
    // The token is valid here, so the 404 can only come from the missing prefix.
    EXPECT_EQ(service().get(QStringLiteral("/api/gateway/v1/models"), "Bearer " + access.toUtf8()).status, 404);
    const auto answer = service().get(path, "Bearer " + access.toUtf8());
    ASSERT_EQ(answer.status, 200);
    const QJsonArray data = answer.json().value(QLatin1String("data")).toArray();
    ASSERT_EQ(data.size(), 2);
    // Looking at the second entry also checks that the models keep their configured order.
    EXPECT_EQ(data[1].toObject().value(QLatin1String("id")).toString(), QStringLiteral("m/two"));

    service().configure({{QStringLiteral("accessTokenLifetimeMs"), 0}});
    const QString stale = service().post(QStringLiteral("/api/native/sign-in"), credentials(QStringLiteral("a@b.c"), QStringLiteral("12345678")))
                              .json().value(QLatin1String("accessToken")).toString();
    EXPECT_EQ(service().get(path, "Bearer " + stale.toUtf8()).status, 401);
}

TEST_F(Standin, ForcedAnswersApplyUntilLiftedAndEverythingIsLoggedWithoutPasswords) {
    service().force(QStringLiteral("/api/native/sign-in"), 503, QStringLiteral("<html/>"), QStringLiteral("text/html"));
    const auto forced = service().post(QStringLiteral("/api/native/sign-in"), credentials(QStringLiteral("a@b.c"), QStringLiteral("secret-pw")));
    EXPECT_EQ(forced.status, 503);
    EXPECT_EQ(forced.body, QByteArray("<html/>"));
    service().force(QStringLiteral("/api/native/sign-in"), 0);
    // After the reset there is no such account, so 401 is the real route's own answer and shows
    // that the force is gone.
    EXPECT_EQ(service().post(QStringLiteral("/api/native/sign-in"), credentials(QStringLiteral("a@b.c"), QStringLiteral("secret-pw"))).status, 401);

    const QJsonArray log = service().log();
    // The forced request and the real one are both logged, while the calls to reset and force are
    // not; otherwise there would be more than two entries.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].toObject().value(QLatin1String("path")).toString(), QStringLiteral("/api/native/sign-in"));
    EXPECT_EQ(log[0].toObject().value(QLatin1String("body")).toObject().value(QLatin1String("password")).toString(),
              QStringLiteral("*********"));
    // Searches the whole encoded log, so a password left in the second entry or in another field
    // is found too.
    EXPECT_FALSE(encodeJson(log).contains("secret-pw"));
    EXPECT_EQ(service().count(QStringLiteral("/api/native/sign-in")), 2);
}

TEST_F(Standin, UnknownRoutesAndSettingsAreRefused) {
    EXPECT_EQ(service().get(QStringLiteral("/nowhere")).status, 404);
    // The path exists but takes POST, hence 405 and not 404.
    EXPECT_EQ(service().get(QStringLiteral("/api/native/sign-in")).status, 405);
    // Posted directly because configure() returns nothing, and the status is what matters here.
    EXPECT_EQ(service().post(QStringLiteral("/__test/config"), R"({"noSuchSetting":1})").status, 400);
}

TEST(StandinLifetime, StateFileKeepsAccountsAndTokensWithoutSecretsInClear) {
    QTemporaryDir dir;
    // The test does not create the "state" directory, so the file can be opened below only if the
    // process made the directory itself.
    const QString stateFile = dir.filePath(QStringLiteral("state/standin.json"));
    const QStringList arguments{QStringLiteral("--state-file"), stateFile};
    QString refresh;
    {
        // The inner scope ends this process before the file is read and before a second one is
        // started on the same file.
        StandinProcess first(arguments);
        ASSERT_TRUE(first.isRunning()) << first.startError().toStdString();
        const auto answer = first.post(QStringLiteral("/api/native/sign-up"), credentials(QStringLiteral("a@b.c"), QStringLiteral("pw-12345678")));
        ASSERT_EQ(answer.status, 200);
        refresh = answer.json().value(QLatin1String("refreshToken")).toString();
    }
    QFile file(stateFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains("pw-12345678"));
    EXPECT_FALSE(stored.contains(refresh.toUtf8()));
    // The mask keeps only the group and other read bits: mode 0600 leaves nothing and passes,
    // while 0640 leaves ReadGroup and fails.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    StandinProcess second(arguments);
    ASSERT_TRUE(second.isRunning());
    EXPECT_EQ(second.post(QStringLiteral("/api/native/sign-in"), credentials(QStringLiteral("a@b.c"), QStringLiteral("pw-12345678"))).status, 200);
    // Shows that the restored account still has its password checked, and is not merely known by
    // email.
    EXPECT_EQ(second.post(QStringLiteral("/api/native/sign-in"), credentials(QStringLiteral("a@b.c"), QStringLiteral("pw-wrong-one"))).status, 401);
    // The token was issued by the first process, so it must be recognised from the state file
    // although it is not stored there in clear.
    EXPECT_EQ(second.post(QStringLiteral("/api/native/refresh"), json({{QStringLiteral("refreshToken"), refresh}})).status, 200);
}

TEST(StandinLifetime, ExitsWhenItsStandardInputCloses) {
    StandinProcess service;
    ASSERT_TRUE(service.isRunning()) << service.startError().toStdString();
    EXPECT_NE(service.port(), 0);
    EXPECT_TRUE(service.stop()) << "the stand-in had to be killed";
}

}  // namespace
}  // namespace orvel::standin

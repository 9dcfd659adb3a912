// The account-service client against the stand-in: how every answer maps to a
// result or an error text, where requests go, and what is sent.
#include "AccountTestSupport.h"

#include "OrvelBramil/Account/AccountEndpoint.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace orvel::test {
namespace {

using AuthClient = AccountTest;

// One row pairs a forced HTTP answer with the text the caller should see. The path also decides
// which client call the loop makes.
struct ErrorCase {
    const char* label;
    const char* path;
    int status;
    const char* body;
    const char* contentType;
    // nullptr: the call succeeds.
    const char* expected;
};

TEST_F(AuthClient, MapsEveryForcedAnswerToItsResult) {
    // An "error" value that is a JSON string is passed on unchanged, even when empty. A null, a
    // number, a missing key, HTML or no body at all gives "Request failed (HTTP n)." with the
    // status. The last two rows show that forgot-password needs no body to succeed.
    const ErrorCase cases[] = {
        {"401 with a server text", "/api/native/sign-in", 401, R"({"error":"Bad password"})", "application/json",
         "Bad password"},
        {"500 with an HTML page", "/api/native/sign-in", 500, "<html><body>Oops</body></html>", "text/html",
         "Request failed (HTTP 500)."},
        {"404 with a null error", "/api/native/sign-in", 404, R"({"error":null})", "application/json",
         "Request failed (HTTP 404)."},
        {"400 with an empty error", "/api/native/sign-in", 400, R"({"error":""})", "application/json", ""},
        {"403 with a numeric error", "/api/native/sign-in", 403, R"({"error":42})", "application/json",
         "Request failed (HTTP 403)."},
        {"502 without a body", "/api/native/sign-up", 502, "", "", "Request failed (HTTP 502)."},
        {"429 with no error key", "/api/native/forgot-password", 429, R"({"message":"slow down"})",
         "application/json", "Request failed (HTTP 429)."},
        {"forgot-password 200 with an empty body", "/api/native/forgot-password", 200, "", "", nullptr},
        {"forgot-password 204", "/api/native/forgot-password", 204, "", "", nullptr},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        service().reset();
        service().force(QString::fromLatin1(c.path), c.status, QString::fromUtf8(c.body), QString::fromLatin1(c.contentType));
        // The optional stays empty until the callback runs, so the wait below can tell a missing
        // answer from a failed one.
        std::optional<AuthStatus> result;
        const auto done = [&](const AuthStatus& status) { result = status; };
        const QString path = QString::fromLatin1(c.path);
        // A path other than the first two falls through to signIn. A row for another route would
        // leave its forced answer unused and test the sign-in instead.
        if (path == forgotPath())
            session_->forgotPassword(QStringLiteral("a@b.c"), nullptr, done);
        else if (path == signUpPath())
            session_->signUp(QStringLiteral("a@b.c"), QStringLiteral("password1"), std::nullopt, nullptr, done);
        else
            session_->signIn(QStringLiteral("a@b.c"), QStringLiteral("password1"), nullptr, done);
        ASSERT_TRUE(standin::spinUntil([&] { return result.has_value(); }));
        // The pointer is tested and not the text, because the 400 row expects a failure with an
        // empty description.
        if (!c.expected) {
            EXPECT_TRUE(result->ok()) << describe(result->error());
            continue;
        }
        ASSERT_FALSE(result->ok());
        // Each refused request is a Server error whatever its status. Even a 401 on sign-in has no
        // kind of its own.
        EXPECT_EQ(result->error().kind(), AuthError::Kind::Server) << describe(result->error());
        EXPECT_EQ(result->error().description().toStdString(), std::string(c.expected));
        EXPECT_FALSE(QFile::exists(authSessionURL()));
    }
}

TEST_F(AuthClient, TokenAnswerMissingAUserFieldIsADecodingErrorAndStoresNothing) {
    // The answers fail in different ways: no name, an expiry sent as a string, no refresh token, a
    // null user, and a body that is not JSON. All arrive with status 200, so it is the content
    // that must be checked before anything is stored.
    const char* bodies[] = {
        R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"user":{"id":"1","email":"a@b.c"}})",
        R"({"accessToken":"a","refreshToken":"r","expiresAt":"1","user":{"id":"1","email":"a@b.c","name":""}})",
        R"({"accessToken":"a","expiresAt":1,"user":{"id":"1","email":"a@b.c","name":""}})",
        R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"user":null})",
        "not json",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        service().force(signInPath(), 200, QString::fromUtf8(body));
        const AuthStatus status = signIn(QStringLiteral("a@b.c"), QStringLiteral("password1"));
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind(), AuthError::Kind::Decoding) << describe(status.error());
        // Neither the disk nor the memory may keep part of a rejected answer, so both are looked
        // at after each body.
        EXPECT_FALSE(QFile::exists(authSessionURL()));
        EXPECT_FALSE(session_->currentUser().has_value());
    }
}

TEST_F(AuthClient, AcceptsAnyJsonNumberAsExpiry) {
    // The setting must be in place before the sign-up, because that answer is the one that carries
    // the expiry.
    service().configure(QJsonObject{{QStringLiteral("fractionalExpiry"), true}});
    ASSERT_TRUE(signUp(QStringLiteral("frac@b.c")).ok());
    const double expiresAt = storedFile().value(QLatin1String("expiresAt")).toDouble();
    // The two differ only if a fraction survived parsing and saving. A missing key would read as
    // 0, equal its floor and fail here.
    EXPECT_NE(expiresAt, std::floor(expiresAt));
}

TEST_F(AuthClient, SignInStoresAPrivateSessionFileWithTheFourKeys) {
    // The sign-up creates the account that the later sign-in needs. Its session is then cleared so
    // that the file under test comes from the sign-in.
    ASSERT_TRUE(signUp(QStringLiteral("ann@b.c"), QStringLiteral("password1"), QStringLiteral("Ann")).ok());
    session_->clearSession();
    // An older, world-readable file must not lend its mode to the new one.
    ensureAppSupportDirectories();
    ASSERT_TRUE(writeFileAtomically(authSessionURL(), "{}", FileAccess::Shared));
    // This guards the setup: if the old file were not readable by others, the mode check below
    // would prove nothing.
    ASSERT_EQ(QFileInfo(authSessionURL()).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);

    const AuthStatus status = signIn(QStringLiteral("ann@b.c"), QStringLiteral("password1"));
    ASSERT_TRUE(status.ok()) << describe(status.error());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(authSessionURL()).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries. What remains must be read and
    // write for the owner and nothing for group or others, although the replaced file was more
    // open.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const QJsonObject stored = storedFile();
    // QJsonObject::keys() returns sorted names, so the expected list is alphabetical. Comparing
    // whole lists also rules out extra keys.
    EXPECT_EQ(stored.keys(), (QStringList{QStringLiteral("accessToken"), QStringLiteral("expiresAt"),
                                          QStringLiteral("refreshToken"), QStringLiteral("user")}));
    EXPECT_EQ(stored.value(QLatin1String("user")).toObject().value(QLatin1String("name")).toString(), QStringLiteral("Ann"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(appSupportDirectory()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("auth-session.json")});
}

TEST_F(AuthClient, SecondSignInReplacesTheStoredSession) {
    // Each sign-up also signs in, so the session goes from one to two and back to one. The last
    // step shows that an earlier account can replace a later one.
    ASSERT_TRUE(signUp(QStringLiteral("one@b.c")).ok());
    ASSERT_TRUE(signUp(QStringLiteral("two@b.c")).ok());
    ASSERT_TRUE(signIn(QStringLiteral("one@b.c"), QStringLiteral("password1")).ok());
    // The user in memory and the one in the file are checked separately, since an update could
    // reach one and miss the other.
    EXPECT_EQ(session_->currentUser()->email, QStringLiteral("one@b.c"));
    EXPECT_EQ(storedFile().value(QLatin1String("user")).toObject().value(QLatin1String("email")).toString(),
              QStringLiteral("one@b.c"));
}

TEST_F(AuthClient, SendsJsonWithoutAuthorizationAndTheNameOnlyWhenItHasText) {
    ASSERT_TRUE(signUp(QStringLiteral("blank@b.c"), QStringLiteral("password1"), QStringLiteral("  ")).ok());
    ASSERT_TRUE(signUp(QStringLiteral("ann@b.c"), QStringLiteral("password1"), QStringLiteral(" Ann ")).ok());
    ASSERT_TRUE(signUp(QStringLiteral("none@b.c"), QStringLiteral("password1"), std::nullopt).ok());
    // The requests come back in the order of the calls above: blank, padded and absent name.
    const QJsonArray requests = service().requestsTo(signUpPath());
    ASSERT_EQ(requests.size(), 3);
    const QJsonObject blank = requests[0].toObject().value(QLatin1String("body")).toObject();
    // A name of two spaces is left out altogether and not sent as an empty string. The exact key
    // list shows this and that nothing else is added.
    EXPECT_EQ(blank.keys(), (QStringList{QStringLiteral("email"), QStringLiteral("password")}));
    const QJsonObject ann = requests[1].toObject().value(QLatin1String("body")).toObject();
    // The client tests the name for text but sends it untrimmed. Trimming is the form's work, so a
    // caller that bypasses the form must do it itself.
    EXPECT_EQ(ann.value(QLatin1String("name")).toString(), QStringLiteral(" Ann "));
    EXPECT_FALSE(requests[2].toObject().value(QLatin1String("body")).toObject().contains(QLatin1String("name")));
    // A sign-up has to go out without an Authorization header even when an earlier one has already
    // left a token in the session, as for the second and third requests here.
    for (const QJsonValue& request : service().log()) {
        EXPECT_FALSE(request.toObject().value(QLatin1String("hasAuthorization")).toBool());
        EXPECT_EQ(request.toObject().value(QLatin1String("contentType")).toString(), QStringLiteral("application/json"));
    }
}

TEST_F(AuthClient, SuccessfulSignInRemovesTheLegacyGatewayKey) {
    // The folder must exist before the old key can be written into it. The key is put there first
    // so that its absence afterwards is due to the sign-up.
    ensureAppSupportDirectories();
    ASSERT_TRUE(writeFileAtomically(legacyGatewayKeyURL(), "old-key"));
    ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
    EXPECT_FALSE(QFile::exists(legacyGatewayKeyURL()));
}

// The session path itself becomes a folder with a child inside. A file cannot be renamed over a
// folder, so saving fails after the service has already accepted the sign-up.
TEST_F(AuthClient, UnwritableSessionFileFailsWithCouldNotStoreAndKeepsTheLegacyKey) {
    ensureAppSupportDirectories();
    ASSERT_TRUE(writeFileAtomically(legacyGatewayKeyURL(), "old-key"));
    // A folder where the file belongs: the rename cannot replace it, even for root.
    ASSERT_TRUE(QDir().mkpath(authSessionURL() + QStringLiteral("/blocker")));
    const AuthStatus status = signUp(QStringLiteral("a@b.c"));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().description(), QStringLiteral("Could not store session."));
    // The old key survives the failed save. Removing it before the new session is on disk would
    // leave nothing stored at all.
    EXPECT_TRUE(QFile::exists(legacyGatewayKeyURL()));
    // The memory holds the new session all the same.
    ASSERT_TRUE(session_->cachedAccessToken().has_value());
    EXPECT_TRUE(session_->cachedAccessToken()->startsWith(QLatin1String("at_")));
    EXPECT_EQ(session_->currentUser()->email, QStringLiteral("a@b.c"));
}

TEST_F(AuthClient, TimeOutIsANetworkErrorNotACancellation) {
    // The limit of 200 ms is far below the delay of 3000 ms, so the time-out comes first even on a
    // slow machine.
    session_->setRequestTimeoutMs(200);
    service().delay(signInPath(), 3000);
    const AuthStatus status = signIn(QStringLiteral("a@b.c"), QStringLiteral("password1"));
    ASSERT_FALSE(status.ok());
    // In Qt a reply aborted by a transfer time-out reports the same error code as one cancelled by
    // the caller. The client has to keep the two apart to give this kind and text.
    EXPECT_EQ(status.error().kind(), AuthError::Kind::Network) << describe(status.error());
    EXPECT_EQ(status.error().description(), QStringLiteral("The request timed out."));
}

TEST_F(AuthClient, UnreachableServiceGivesTheNetworkText) {
    // Port 1 on the local machine is expected to have no listener, so the connection is refused
    // without leaving the computer.
    setBaseURL(QStringLiteral("http://127.0.0.1:1"));
    const AuthStatus status = signIn(QStringLiteral("a@b.c"), QStringLiteral("password1"));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind(), AuthError::Kind::Network) << describe(status.error());
    // The wording comes from below the client and may vary with the platform, so the test asks
    // just for some text.
    EXPECT_FALSE(status.error().description().isEmpty());
}

// A Qt message handler is a plain function pointer and cannot capture a local, so the list is
// reached through this pointer. Null means that no test is collecting.
QStringList* capturedMessages = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (capturedMessages)
        capturedMessages->append(message);
}

TEST_F(AuthClient, NeitherPasswordsNorTokensReachTheLogOrAnErrorText) {
    QStringList messages;
    capturedMessages = &messages;
    // The handler goes in before the first request so that the sign-up's messages are collected
    // too. Until it is removed, messages go to the list and are not forwarded.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    const QString password = QStringLiteral("s3cret-Passw0rd");
    QStringList shown;
    auto note = [&](const AuthStatus& status) {
        if (!status.ok())
            shown.append(status.error().description());
    };
    note(signUp(QStringLiteral("a@b.c"), password));
    // The wrong password contains the real one, so the search for the real one below would find
    // either of them in a message.
    note(signIn(QStringLiteral("a@b.c"), QStringLiteral("wrong-") + password));
    // Both tokens are read now, while the session is intact. The failed sign-in just before has
    // not removed it, and the refused refresh further down may.
    const QString refreshToken = session_->loadPersistedSession()->refreshToken;
    const QString accessToken = *session_->cachedAccessToken();
    service().force(refreshPath(), 401, QStringLiteral(R"({"error":"Invalid refresh token."})"));
    // An expiry of 0 goes to the file and a fresh session is then built, so no valid token is left
    // in memory. Asking for a token must now use the refresh route, which is forced to answer 401.
    PersistedSession stale = *session_->loadPersistedSession();
    stale.expiresAt = 0;
    ASSERT_TRUE(session_->persist(stale));
    session_ = std::make_unique<AuthSession>();
    const AuthResult<QString> token = validToken();
    if (!token.ok())
        shown.append(token.error().description());
    signOut();
    // The handler is restored before the pointer is cleared and before the local list goes out of
    // scope.
    qInstallMessageHandler(previous);
    capturedMessages = nullptr;

    // Without at least one collected error text the loop below could pass with nothing to search.
    EXPECT_FALSE(shown.isEmpty());
    for (const QString& text : messages + shown) {
        EXPECT_FALSE(text.contains(password)) << text.toStdString();
        EXPECT_FALSE(text.contains(refreshToken)) << text.toStdString();
        EXPECT_FALSE(text.contains(accessToken)) << text.toStdString();
    }
}

// ---- Base URL ------------------------------------------------------------------

TEST_F(AuthClient, BlankOrMissingBaseSettingFallsBackToTheDefault) {
    const QUrl expected(defaultAccountAPIBaseURL());
    // An empty path matters further down, where the expected endpoint is made by joining the
    // default base and the path as plain strings.
    EXPECT_EQ(expected.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(expected.path().isEmpty());
    // The invalid QVariant stands for a missing key, which is why the loop removes the setting in
    // that case. The others are stored as given: a null string, spaces, and a mix of space,
    // newline and tab.
    for (const QVariant& value : {QVariant(), QVariant(QString()), QVariant(QStringLiteral("   ")),
                                  QVariant(QStringLiteral(" \n\t"))}) {
        QSettings settings;
        if (value.isValid())
            settings.setValue(QLatin1String(kAccountAPIBaseURLKey), value);
        else
            settings.remove(QLatin1String(kAccountAPIBaseURLKey));
        // The value is written out here so that a QSettings object created elsewhere does not
        // depend on this one's pending changes.
        settings.sync();
        EXPECT_EQ(accountAPIBaseURL(), expected) << value.toString().toStdString();
        EXPECT_EQ(accountEndpointURL(signInPath()), QUrl(expected.toString() + signInPath()));
    }
}

TEST_F(AuthClient, LauncherVariableAppliesOnlyWhileTheSettingIsBlank) {
    qputenv(kAccountAPIBaseURLEnvironment, "http://127.0.0.1:9/");
    // A single space counts as blank, so the environment value applies. It is returned with its
    // trailing slash; joining paths is left to the endpoint functions.
    setBaseURL(QStringLiteral(" "));
    EXPECT_EQ(accountAPIBaseURL(), QUrl(QStringLiteral("http://127.0.0.1:9/")));
    // The variable is still set here, so this shows the setting winning over it and not merely
    // working without it.
    setBaseURL(QStringLiteral("https://mine.example"));
    EXPECT_EQ(accountAPIBaseURL(), QUrl(QStringLiteral("https://mine.example")));
    // The environment belongs to the process, and a value left behind would change the base URL in
    // later tests with a blank setting.
    qunsetenv(kAccountAPIBaseURLEnvironment);
}

TEST_F(AuthClient, AccountPathsReplaceTheBasePathAndGatewayPathsAreAppended) {
    // Spaces and line breaks around the setting must be trimmed for the request to arrive at all.
    // The /x tests the joining: the service should see the sign-in path without it.
    setBaseURL(QStringLiteral(" \n http://127.0.0.1:%1/x \n").arg(service().port()));
    // The refusal is expected because the account does not exist. What counts is the path the
    // service logged.
    ASSERT_FALSE(signIn(QStringLiteral("nobody@b.c"), QStringLiteral("password1")).ok());
    const QJsonArray requests = service().log();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toObject().value(QLatin1String("path")).toString(), signInPath());

    // A gateway path is appended to the base path with exactly one slash between them, whether or
    // not the base ends in one: /x and /x/ both give /x/api/gateway/v1/models.
    struct Case {
        const char* base;
        const char* models;
    } cases[] = {
        {"https://h.example", "https://h.example/api/gateway/v1/models"},
        {"https://h.example/", "https://h.example/api/gateway/v1/models"},
        {"https://h.example/x", "https://h.example/x/api/gateway/v1/models"},
        {"https://h.example/x/", "https://h.example/x/api/gateway/v1/models"},
    };
    for (const Case& c : cases) {
        setBaseURL(QString::fromLatin1(c.base));
        // The gateway path is passed without a leading slash, while account paths have one.
        EXPECT_EQ(gatewayEndpointURL(QStringLiteral("api/gateway/v1/models")), QUrl(QString::fromLatin1(c.models))) << c.base;
        EXPECT_EQ(accountEndpointURL(signInPath())->path(), signInPath()) << c.base;
    }
}

TEST_F(AuthClient, RefusesCleartextBaseURLsUnlessTheHostIsLoopback) {
    struct Case {
        const char* base;
        bool permitted;
    } cases[] = {
        {"https://account.example", true}, {"http://127.0.0.1:8080", true}, {"http://127.8.9.10", true},
        {"http://localhost:1", true},      {"http://[::1]:1", true},        {"http://account.example", false},
        {"http://10.0.0.1", false},        {"ftp://account.example", false}, {"file:///tmp/x", false},
    };
    for (const Case& c : cases) {
        setBaseURL(QString::fromLatin1(c.base));
        // A refused base gives an empty optional from both functions, so each caller has to test
        // the result before using it.
        EXPECT_EQ(accountEndpointURL(signInPath()).has_value(), c.permitted) << c.base;
        EXPECT_EQ(gatewayEndpointURL(QStringLiteral("api/gateway/v1/models")).has_value(), c.permitted) << c.base;
    }
    setBaseURL(QStringLiteral("http://account.example"));
    // The same refusal must reach a caller of signIn as an ordinary failed status with a text that
    // can be shown.
    const AuthStatus status = signIn(QStringLiteral("a@b.c"), QStringLiteral("password1"));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().description(), QStringLiteral("Auth server URL is invalid."));
}

TEST(HeaderValues, RefuseLineBreaksAndNul) {
    EXPECT_TRUE(isSafeHeaderValue(QStringLiteral("at_abc")));
    // A carriage return and line feed end a header line, so the rest of this value would be sent
    // as a header of its own.
    EXPECT_FALSE(isSafeHeaderValue(QStringLiteral("a\r\nX-Evil: 1")));
    EXPECT_FALSE(isSafeHeaderValue(QStringLiteral("a\nb")));
    // This string has one character, the NUL, and is not empty. The check therefore has to look at
    // the characters and not just at the length.
    EXPECT_FALSE(isSafeHeaderValue(QString(QChar(0))));
    // A token with a line break gives no header at all. It is not cleaned and then used.
    EXPECT_FALSE(bearerAuthorization(QStringLiteral("t\r\n")).has_value());
    EXPECT_EQ(bearerAuthorization(QStringLiteral("tok")), QByteArray("Bearer tok"));
}

TEST(AuthErrors, DescribeThemselvesInTheirOwnWords) {
    EXPECT_EQ(AuthError::notSignedIn().description(), QStringLiteral("Sign in to chat."));
    EXPECT_EQ(AuthError::invalidURL().description(), QStringLiteral("Auth server URL is invalid."));
    EXPECT_EQ(AuthError::server(QStringLiteral("x")).description(), QStringLiteral("x"));
    // A bad base URL counts as an account error and a network failure does not, so callers can
    // treat the two differently.
    EXPECT_TRUE(AuthError::invalidURL().isAccountError());
    EXPECT_FALSE(AuthError::network(QStringLiteral("x")).isAccountError());
}

}  // namespace
}  // namespace orvel::test

// The gateway status and model list against the stand-in's models route.
#include "AccountTestSupport.h"

#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/Foundation/AppFolder.h"

#include <QFile>
#include <QSignalSpy>

namespace orvel::test {
namespace {

// Comparing ids alone keeps the checks free of the models' other data, and the order is kept
// because several tests depend on it.
QStringList ids(const QList<GatewayModel>& models) {
    QStringList list;
    for (const GatewayModel& model : models)
        list.append(model.id);
    return list;
}

class GatewayStatus : public AccountStoresTest {
protected:
    // A failed ASSERT in a helper leaves the helper but not the test that called it, so the checks
    // after the call still run.
    void refreshNow() {
        bool done = false;
        gateway_->refresh([&] { done = true; });
        ASSERT_TRUE(standin::spinUntil([&] { return done; }));
    }
    // The sign-up goes through the session, so the store has to be told to read the user again.
    // Tests that change the base URL to an unusable one call this first.
    void signedIn() {
        ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
        auth_->reloadUser();
    }
    void serveModels(const QStringList& models) {
        service().configure(QJsonObject{{QStringLiteral("models"), QJsonArray::fromStringList(models)}});
    }
    // The list has a repeat, an empty id and one model outside the curated set, "x/other".
    static QStringList sampleModels() {
        return {QStringLiteral("openai/gpt-5.2"), QString(), QStringLiteral("openai/gpt-5.2"), QStringLiteral("x/other")};
    }
};

TEST_F(GatewayStatus, ModelListDropsEmptiesAndRepeatsAndMovesTheDefaultSelection) {
    signedIn();
    serveModels(sampleModels());
    refreshNow();
    EXPECT_EQ(gateway_->state(), GatewayAuthState::ok());
    // Four entries become two: the empty id and the second copy go, and the order of first
    // appearance stays.
    EXPECT_EQ(ids(gateway_->availableModels()), (QStringList{QStringLiteral("openai/gpt-5.2"), QStringLiteral("x/other")}));
    // The default model is not in the fetched list, so the selection moves to a curated one that
    // is, and the new choice is saved in the settings.
    EXPECT_EQ(gateway_->selectedModelID(), QStringLiteral("openai/gpt-5.2"));
    EXPECT_EQ(QSettings().value(QLatin1String(GatewayStatusStore::kSelectedModelKey)).toString(),
              QStringLiteral("openai/gpt-5.2"));
    // The picker offers curated models and the current selection, so "x/other" is available but
    // not listed.
    EXPECT_EQ(ids(gateway_->pickerModels()), QStringList{QStringLiteral("openai/gpt-5.2")});
    EXPECT_FALSE(gateway_->statusText().has_value());
    // The request carried the bearer token.
    const QJsonArray requests = service().requestsTo(modelsPath());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].toObject().value(QLatin1String("hasAuthorization")).toBool());
}

TEST_F(GatewayStatus, AvailableNonCuratedSelectionStaysAndLeadsThePicker) {
    // The selection is read when the store is built, so it is stored first and the store is then
    // made anew. The new store also has to be linked to auth_ again.
    storeSelection(QStringLiteral("x/other"));
    gateway_ = std::make_unique<GatewayStatusStore>(*session_);
    gateway_->setAuth(auth_.get());
    signedIn();
    serveModels(sampleModels());
    refreshNow();
    EXPECT_EQ(gateway_->selectedModelID(), QStringLiteral("x/other"));
    // A selection from outside the curated set is put first in the picker. Without that the person
    // could not see the current choice there.
    EXPECT_EQ(ids(gateway_->pickerModels()), (QStringList{QStringLiteral("x/other"), QStringLiteral("openai/gpt-5.2")}));
}

TEST_F(GatewayStatus, ListWithoutCuratedIdsSelectsTheFirstFetched) {
    signedIn();
    serveModels({QStringLiteral("z/one"), QStringLiteral("z/two")});
    refreshNow();
    // With neither the default nor any curated id in the list, the first fetched model is taken.
    // The second does not appear in the picker, since it is neither curated nor selected.
    EXPECT_EQ(gateway_->selectedModelID(), QStringLiteral("z/one"));
    EXPECT_EQ(ids(gateway_->pickerModels()), QStringList{QStringLiteral("z/one")});
}

TEST_F(GatewayStatus, UnreadableOrEmptyModelAnswersAreOkWithAnEmptyList) {
    signedIn();
    // These cover broken JSON, a null or missing list, an entry whose id is a number, and an array
    // at the top level. With status 200 each counts as a working gateway that offers nothing.
    const char* bodies[] = {"not json", R"({"data":null})", R"({})", R"({"data":[{"id":1}]})", R"([])"};
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        service().force(modelsPath(), 200, QString::fromLatin1(body));
        refreshNow();
        EXPECT_EQ(gateway_->state(), GatewayAuthState::ok());
        EXPECT_TRUE(gateway_->availableModels().isEmpty());
        // An empty list gives no reason to move the selection, so the default stays and the picker
        // still has one entry.
        EXPECT_EQ(gateway_->selectedModelID(), GatewayStatusStore::defaultModelID());
        EXPECT_EQ(ids(gateway_->pickerModels()), QStringList{GatewayStatusStore::defaultModelID()});
    }
}

TEST_F(GatewayStatus, FailureStatusesSettleTheirStates) {
    struct Case {
        int status;
        const char* expected;
    } cases[] = {
        {503, "Auth server can\u2019t reach AI Gateway yet. Check server credentials."},
        {404, "Gateway proxy returned HTTP 404."},
        {500, "Gateway proxy returned HTTP 500."},
        {302, "Gateway proxy returned HTTP 302."},
    };
    signedIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Each row first loads a real list. Without it the later check for an empty list could not
        // show that the failure cleared anything.
        serveModels({GatewayStatusStore::defaultModelID()});
        refreshNow();
        ASSERT_FALSE(gateway_->availableModels().isEmpty());
        // The body's own error text "x" is not shown: 503 has a fixed sentence and the others name
        // their status. A 302 is reported like the rest.
        service().force(modelsPath(), c.status, QStringLiteral(R"({"error":"x"})"));
        refreshNow();
        EXPECT_EQ(gateway_->state(), GatewayAuthState::rejected(QString::fromUtf8(c.expected)));
        EXPECT_EQ(gateway_->statusText(), QString::fromUtf8(c.expected));
        EXPECT_TRUE(gateway_->availableModels().isEmpty());
        // These failures say nothing about the account, so the stored session stays. A 401 is
        // treated differently.
        EXPECT_TRUE(QFile::exists(authSessionURL()));
        // Status 0 removes the forced answer. The next row needs a normal one to load its list.
        service().force(modelsPath(), 0);
    }
}

TEST_F(GatewayStatus, Unauthorized401SignsThePersonOutLocally) {
    signedIn();
    service().force(modelsPath(), 401, QStringLiteral(R"({"error":"Invalid or expired token."})"));
    refreshNow();
    // One 401 from the models route ends the session everywhere: the file, the store's user and
    // the gateway state. The state is missing and not rejected, so the person is asked to sign in
    // and the banner tells why.
    EXPECT_FALSE(QFile::exists(authSessionURL()));
    EXPECT_FALSE(auth_->user().has_value());
    EXPECT_EQ(auth_->bannerMessage(), QStringLiteral("Session expired. Sign in again."));
    EXPECT_EQ(gateway_->state(), GatewayAuthState::missing());
    EXPECT_EQ(gateway_->statusText(), QStringLiteral("Sign in to chat."));
}

TEST_F(GatewayStatus, RefreshTokenFailuresSignOutOnlyWhenTheyTellOfAnEndedSession) {
    // Every row answers 401, so the text alone decides. Texts with "expired" or "invalid refresh"
    // sign the person out whatever their case, while "Account locked." does not.
    struct Case {
        const char* serverText;
        bool signsOut;
    } cases[] = {
        {"Refresh token expired.", true},
        {"Invalid refresh token.", true},
        {"Your session has EXPIRED", true},
        {"INVALID REFRESH handle", true},
        {"Account locked.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverText);
        service().reset();
        QFile::remove(authSessionURL());
        session_->clearSession();
        signedIn();
        auth_->setBannerMessage(std::nullopt);
        PersistedSession stored = *session_->loadPersistedSession();
        // The expiry is set to 0 in the file and, below, in memory. A valid copy in either place
        // could be used as it is, and the refresh route would then not be asked.
        stored.expiresAt = 0;
        ASSERT_TRUE(session_->persist(stored));
        session_->store({*stored.accessToken, stored.refreshToken, 0, *stored.user});
        service().force(refreshPath(), 401, QStringLiteral(R"({"error":"%1"})").arg(QString::fromLatin1(c.serverText)));
        refreshNow();
        // The token is needed before the list can be requested, so a failed refresh must stop
        // there and send nothing to the models route.
        EXPECT_EQ(service().count(modelsPath()), 0);
        if (c.signsOut) {
            EXPECT_EQ(gateway_->state(), GatewayAuthState::missing());
            EXPECT_FALSE(auth_->user().has_value());
            EXPECT_EQ(auth_->bannerMessage(), QStringLiteral("Session expired. Sign in again."));
            EXPECT_FALSE(QFile::exists(authSessionURL()));
        } else {
            // The person stays signed in, and the service's own words become the reason shown.
            EXPECT_EQ(gateway_->state(), GatewayAuthState::rejected(QString::fromLatin1(c.serverText)));
            EXPECT_TRUE(auth_->user().has_value());
            EXPECT_TRUE(QFile::exists(authSessionURL()));
        }
    }
}

TEST_F(GatewayStatus, NoSessionMakesNoRequest) {
    // The service has a model to offer, so the empty list below is due to the missing session.
    serveModels({GatewayStatusStore::defaultModelID()});
    refreshNow();
    EXPECT_EQ(gateway_->state(), GatewayAuthState::missing());
    EXPECT_TRUE(gateway_->availableModels().isEmpty());
    // The whole log is empty, so the store did not try the refresh route either.
    EXPECT_TRUE(service().log().isEmpty());
    EXPECT_EQ(gateway_->statusText(), QStringLiteral("Sign in to chat."));
}

TEST_F(GatewayStatus, ShowsCheckingWhileTheListIsOnItsWay) {
    signedIn();
    // The state is read before the event loop runs, so refresh() has to set checking before it
    // returns.
    gateway_->refresh();
    EXPECT_EQ(gateway_->state(), GatewayAuthState::checking());
    EXPECT_EQ(gateway_->statusText(), QStringLiteral("Checking your Orvel account\u2026"));
    // Waiting for the end also keeps the request from still being open when the fixture is taken
    // down.
    ASSERT_TRUE(standin::spinUntil([&] { return gateway_->state() == GatewayAuthState::ok(); }));
}

TEST_F(GatewayStatus, ModelsAreFetchedUnderTheBasePath) {
    standin::StandinProcess prefixed({QStringLiteral("--prefix"), QStringLiteral("/x")});
    ASSERT_TRUE(prefixed.isRunning());
    // The base is changed before the sign-up so that the account and its token belong to this
    // second service.
    setBaseURL(prefixed.baseURL() + QStringLiteral("/x"));
    signedIn();
    refreshNow();
    EXPECT_EQ(gateway_->state(), GatewayAuthState::ok());
    // The two counts show both joining rules at once: the models path carries /x and the sign-up
    // path does not.
    EXPECT_EQ(prefixed.count(QStringLiteral("/x/api/gateway/v1/models")), 1);
    EXPECT_EQ(prefixed.count(signUpPath()), 1);
}

TEST_F(GatewayStatus, CleartextBaseIsRejectedAsAnInvalidURL) {
    // The order matters: with the cleartext base already set, the sign-up itself would be refused.
    signedIn();
    setBaseURL(QStringLiteral("http://gateway.example"));
    refreshNow();
    EXPECT_EQ(gateway_->state(), GatewayAuthState::rejected(QStringLiteral("Auth server URL is invalid.")));
}

TEST_F(GatewayStatus, ServiceDownIsRejectedWithTheNetworkText) {
    signedIn();
    setBaseURL(QStringLiteral("http://127.0.0.1:1"));
    refreshNow();
    ASSERT_EQ(gateway_->state().kind(), GatewayAuthState::Kind::Rejected);
    EXPECT_FALSE(gateway_->state().rejectionText().isEmpty());
    // A service that cannot be reached does not end the session, so the person need not sign in
    // again once it is back.
    EXPECT_TRUE(QFile::exists(authSessionURL()));
}

TEST_F(GatewayStatus, StoredSelectionIsTrimmedAndBlankMeansTheDefault) {
    storeSelection(QStringLiteral(" openai/gpt-5.2\n"));
    // A store is built for each check because the stored value is read at construction. The
    // surrounding space and newline are removed from the id.
    EXPECT_EQ(GatewayStatusStore(*session_).selectedModelID(), QStringLiteral("openai/gpt-5.2"));
    storeSelection(QStringLiteral("   "));
    EXPECT_EQ(GatewayStatusStore(*session_).selectedModelID(), GatewayStatusStore::defaultModelID());
}

TEST_F(GatewayStatus, ChoosingTheCurrentModelWritesNothing) {
    QSignalSpy changed(gateway_.get(), &GatewayStatusStore::selectedModelIDChanged);
    gateway_->setSelectedModelID(GatewayStatusStore::defaultModelID());
    EXPECT_EQ(changed.count(), 0);
    // The key is still absent, so neither building the store nor choosing the current model writes
    // the default to the settings.
    EXPECT_FALSE(QSettings().contains(QLatin1String(GatewayStatusStore::kSelectedModelKey)));
    gateway_->setSelectedModelID(QStringLiteral("openai/gpt-5.2"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(QSettings().value(QLatin1String(GatewayStatusStore::kSelectedModelKey)).toString(),
              QStringLiteral("openai/gpt-5.2"));
}

TEST_F(GatewayStatus, OwnSchemeReloadsTheUserAndRefreshesOnce) {
    signedIn();
    // The store forgets the user while the session remains on disk. That way a reload, or the lack
    // of one, can be seen in auth_.
    auth_->setUser(std::nullopt);
    // Another scheme, the same scheme in capitals and a text without a scheme are all refused, and
    // the user stays empty. The comparison is therefore exact and works on the text as given.
    EXPECT_FALSE(gateway_->handleOpenURL(QStringLiteral("https://x"), auth_.get()));
    EXPECT_FALSE(gateway_->handleOpenURL(QStringLiteral("ORVEL-COMPUTER://done"), auth_.get()));
    EXPECT_FALSE(gateway_->handleOpenURL(QStringLiteral("done"), auth_.get()));
    EXPECT_FALSE(auth_->user().has_value());
    EXPECT_TRUE(gateway_->handleOpenURL(QStringLiteral("orvel-computer://done"), auth_.get()));
    // The user is back before the event loop has run, because it is read from the session and not
    // from the network.
    EXPECT_TRUE(auth_->user().has_value());
    ASSERT_TRUE(standin::spinUntil([&] { return gateway_->state() == GatewayAuthState::ok(); }));
    // One request in all shows that the three refused URLs did not start a refresh.
    EXPECT_EQ(service().count(modelsPath()), 1);
}

TEST_F(GatewayStatus, OverlappingRefreshesBothRunAndTheLastWins) {
    signedIn();
    service().delay(modelsPath(), 1500);
    bool first = false;
    gateway_->refresh([&] { first = true; });
    // The first request must have reached the service before its settings change. Otherwise it
    // could pick up the 404 and the short delay meant for the second.
    ASSERT_TRUE(standin::spinUntil([&] { return service().count(modelsPath()) == 1; }));
    service().delay(modelsPath(), 0);
    service().force(modelsPath(), 404, QStringLiteral("{}"));
    bool second = false;
    gateway_->refresh([&] { second = true; });
    // Both callbacks must come, so a newer refresh does not cancel or swallow an older one.
    ASSERT_TRUE(standin::spinUntil([&] { return first && second; }));
    EXPECT_EQ(service().count(modelsPath()), 2);
    // The first request was past the forced answer when it arrived; its delayed
    // 200 finished last and so decides.
    EXPECT_EQ(gateway_->state(), GatewayAuthState::ok());
}

}  // namespace
}  // namespace orvel::test

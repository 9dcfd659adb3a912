// The account views: the form's rules and requests, the signed-in card, the
// settings pane, the gate's layout and the update menu item.
#include "AccountTestSupport.h"

#include "OrvelBramil/Account/AppUpdater.h"
#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/Account/Views/AccountAuthForm.h"
#include "OrvelBramil/Account/Views/AccountSettingsPane.h"
#include "OrvelBramil/Account/Views/AccountSignedInView.h"
#include "OrvelBramil/Account/Views/AuthGateView.h"
#include "OrvelBramil/Account/Views/SettingsWindow.h"
#include "OrvelBramil/Account/Views/UpdateMenu.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

namespace orvel::test {
namespace {

// The forms built here work on the fixture's own auth_ and gateway_ stores, so a test drives the
// widgets and then reads the outcome from those stores.
class AccountViews : public AccountStoresTest {
protected:
    // onSuccess is moved into the form and may stay empty. The tests that leave it empty check the
    // button rules, the mode switch, a failure or a reset request, and none of them completes a
    // sign-in.
    std::unique_ptr<AccountAuthForm> makeForm(AccountAuthForm::Mode mode = AccountAuthForm::Mode::SignIn,
                                              std::function<void()> onSuccess = {}) {
        return std::make_unique<AccountAuthForm>(*gateway_, *auth_, true, mode, std::move(onSuccess),
                                                 AppTheme::palette(ColorScheme::light));
    }
    // setText emits textChanged but not textEdited, so the button checks that follow hold only if
    // the form reacts to changes made in code as well as to typing.
    static void fill(AccountAuthForm& form, const QString& email, const QString& password) {
        form.emailField()->setText(email);
        form.passwordField()->setText(password);
    }
};

TEST_F(AccountViews, MainButtonNeedsAnEmailAndEightPerceivedCharacters) {
    // Seven repeats make 14 code units and must still be too short, while eight make 16 and are
    // enough. A limit taken from QString::size() would let the seven through.
    const QString e = QStringLiteral("e\u0301");  // one character, two code units
    // The e-mail counts after trimming, so three spaces are no address. The password is not
    // trimmed: eight spaces are accepted.
    struct Case {
        QString email;
        QString password;
        bool enabled;
    } cases[] = {
        {QStringLiteral("  a@b.c  "), QStringLiteral("1234567"), false},
        {QStringLiteral("  a@b.c  "), QStringLiteral("12345678"), true},
        {QStringLiteral("   "), QStringLiteral("12345678"), false},
        {QStringLiteral("a@b.c"), QStringLiteral("        "), true},
        {QStringLiteral("a@b.c"), e.repeated(7), false},
        {QStringLiteral("a@b.c"), e.repeated(8), true},
        {QString(), QString(), false},
    };
    auto form = makeForm();
    // One form serves every row, so the button has to go back to disabled after an enabled row as
    // well as the other way round.
    for (const Case& c : cases) {
        fill(*form, c.email, c.password);
        EXPECT_EQ(form->mainButton()->isEnabled(), c.enabled)
            << "email \"" << c.email.toStdString() << "\" password of " << c.password.size() << " code units";
        // Reset depends on the e-mail alone: the first row has a password that is too short, yet
        // its reset button is enabled.
        EXPECT_EQ(form->resetButton()->isEnabled(), !c.email.trimmed().isEmpty());
    }
}

TEST_F(AccountViews, CreateModeShowsNameAndTermsAndKeepsWhatWasTyped) {
    auto form = makeForm();
    // isVisible() is true only when the widget and all its parents are shown. Without this call
    // the checks for hidden fields would pass for the wrong reason and the one for the reset
    // button would fail.
    form->show();
    EXPECT_FALSE(form->nameField()->isVisible());
    EXPECT_FALSE(form->termsLabel()->isVisible());
    EXPECT_TRUE(form->resetButton()->isVisible());
    EXPECT_EQ(form->mainButton()->text(), QStringLiteral("Sign In"));

    // The mode is changed here through the button and further down through setMode(), so both ways
    // have to update the same fields and texts.
    form->modeButton(AccountAuthForm::Mode::SignUp)->click();
    EXPECT_EQ(form->mode(), AccountAuthForm::Mode::SignUp);
    EXPECT_TRUE(form->nameField()->isVisible());
    EXPECT_TRUE(form->termsLabel()->isVisible());
    EXPECT_FALSE(form->resetButton()->isVisible());
    EXPECT_EQ(form->mainButton()->text(), QStringLiteral("Create Account"));
    // With openExternalLinks set, the label opens a clicked link itself and no slot has to handle
    // linkActivated.
    EXPECT_TRUE(form->termsLabel()->openExternalLinks());
    EXPECT_TRUE(form->termsLabel()->text().contains(QLatin1String(">Privacy Policy</a>")));

    form->nameField()->setText(QStringLiteral("Ann"));
    form->modeButton(AccountAuthForm::Mode::SignIn)->click();
    EXPECT_FALSE(form->nameField()->isVisible());
    // The name was typed in sign-up mode and hidden by the switch to sign-in. Coming back must
    // show "Ann" again, so a mode change may hide the field but not clear it.
    form->setMode(AccountAuthForm::Mode::SignUp);
    EXPECT_EQ(form->nameField()->text(), QStringLiteral("Ann"));
    EXPECT_EQ(form->passwordField()->echoMode(), QLineEdit::Password);
}

TEST_F(AccountViews, SubmitClearsTheBannerAtOnceAndAFailureKeepsThePassword) {
    // The banner is set before the form exists, so the note checked next comes from what the form
    // reads while it is built and not from a change signal.
    auth_->setBannerMessage(QStringLiteral("Session expired. Sign in again."));
    auto form = makeForm();
    EXPECT_EQ(form->noteLabel()->text(), QStringLiteral("Session expired. Sign in again."));
    // The label also shows texts sent by the service. Plain text keeps any markup in them from
    // being rendered, which QLabel's automatic format would do.
    EXPECT_EQ(form->noteLabel()->textFormat(), Qt::PlainText);
    fill(*form, QStringLiteral(" nobody@b.c "), QStringLiteral("password1"));
    // No event loop runs between this call and the wait below, so the cleared banner, the busy
    // flag and the disabled button must all be set before submit() returns.
    form->submit();
    EXPECT_FALSE(auth_->bannerMessage().has_value());
    EXPECT_TRUE(form->isBusy());
    // Both fields still satisfy the button's rule, so it is the running request alone that
    // disables it and blocks a second submit.
    EXPECT_FALSE(form->mainButton()->isEnabled());
    ASSERT_TRUE(standin::spinUntil([&] { return !form->isBusy(); }));
    // No account was created in this test, so the service refuses the pair. Its text reaches both
    // statusNote() and the visible label.
    EXPECT_EQ(form->statusNote(), QStringLiteral("Invalid email or password."));
    EXPECT_EQ(form->noteLabel()->text(), QStringLiteral("Invalid email or password."));
    EXPECT_EQ(form->passwordField()->text(), QStringLiteral("password1"));
    EXPECT_FALSE(auth_->user().has_value());
    // The e-mail went out trimmed; the field keeps what was typed.
    const QJsonArray requests = service().requestsTo(signInPath());
    // The size is asserted before indexing, and it also shows that one submit sends one request.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toObject().value(QLatin1String("body")).toObject().value(QLatin1String("email")).toString(),
              QStringLiteral("nobody@b.c"));
    EXPECT_EQ(form->emailField()->text(), QStringLiteral(" nobody@b.c "));
}

TEST_F(AccountViews, SuccessfulSignUpClearsThePasswordRefreshesTheGatewayThenCallsOnSuccess) {
    int successes = 0;
    // The count starts at -1 so that a callback that did not run can be told from one that ran
    // before any model request.
    int modelRequestsAtSuccess = -1;
    // The lambda refers to locals of this test. They outlive its call because the test waits for
    // the form to become idle before it ends.
    auto form = makeForm(AccountAuthForm::Mode::SignUp, [&] {
        ++successes;
        modelRequestsAtSuccess = service().count(modelsPath());
    });
    fill(*form, QStringLiteral("ann@b.c"), QStringLiteral("password1"));
    form->nameField()->setText(QStringLiteral("  Ann  "));
    // The click starts a chain: sign-up, model refresh, then onSuccess. All of it has run by the
    // time the form is seen idle, so the counters can be read straight after the wait.
    form->mainButton()->click();
    ASSERT_TRUE(standin::spinUntil([&] { return !form->isBusy(); }));
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(modelRequestsAtSuccess, 1);  // the refresh finished before onSuccess
    EXPECT_TRUE(form->passwordField()->text().isEmpty());
    EXPECT_EQ(form->emailField()->text(), QStringLiteral("ann@b.c"));
    ASSERT_TRUE(auth_->user().has_value());
    EXPECT_EQ(auth_->user()->name, QStringLiteral("Ann"));  // the form trims the name
    // The test itself does not refresh the gateway, so this state can only come from the refresh
    // the form started.
    EXPECT_EQ(gateway_->state(), GatewayAuthState::ok());
    EXPECT_FALSE(form->statusNote().has_value());
}

TEST_F(AccountViews, ForgotPasswordShowsTheSentNoteOrTheError) {
    auto form = makeForm();
    // The password stays empty on purpose of the rule above: a reset needs just the e-mail.
    form->emailField()->setText(QStringLiteral("a@b.c"));
    form->resetButton()->click();
    ASSERT_TRUE(standin::spinUntil([&] { return !form->isBusy(); }));
    // No account exists for this address here, yet the note is the friendly one. It does not tell
    // whether the e-mail is known.
    EXPECT_EQ(form->statusNote(), QStringLiteral("If that email has an account, a reset link is on the way."));

    // The forced 429 carries its own error text, which must replace the note left by the first,
    // successful request.
    service().force(forgotPath(), 429, QStringLiteral(R"({"error":"Too many requests."})"));
    form->requestPasswordReset();
    ASSERT_TRUE(standin::spinUntil([&] { return !form->isBusy(); }));
    EXPECT_EQ(form->statusNote(), QStringLiteral("Too many requests."));
}

TEST(AccountInitials, FollowTheNameOrTheEmail) {
    // With two or more words the first letters of the first two count, so "Ann Bee Cox" gives
    // "AB". A single word gives its first two letters in capitals, or one if it has no more. An
    // empty name falls back to the e-mail. Only spaces separate words, so the tab in "ann\tbee"
    // keeps it one word and gives "AN". A name of spaces is not empty: it has no words and yields
    // its own first two characters.
    struct Case {
        const char* name;
        const char* email;
        const char* initials;
    } cases[] = {
        {"Ann Bee Cox", "a@b.c", "AB"}, {"bob", "b@b.c", "BO"}, {"", "zed@b.c", "ZE"},
        {"A", "a@b.c", "A"},            {"   ", "s@b.c", "  "}, {"ann\tbee", "a@b.c", "AN"},
        {" ann  bee ", "a@b.c", "AB"},
    };
    for (const Case& c : cases) {
        // AuthUser takes the e-mail before the name, the reverse of the table's order. Both are
        // strings, so a swap would still compile.
        const AuthUser user{QStringLiteral("1"), QString::fromUtf8(c.email), QString::fromUtf8(c.name)};
        EXPECT_EQ(accountInitials(user).toStdString(), std::string(c.initials)) << "name \"" << c.name << "\"";
    }
    // The display name follows the same rule: the e-mail stands in for an empty name, but not for
    // one made of spaces, which is returned untrimmed.
    EXPECT_EQ(accountDisplayName({QStringLiteral("1"), QStringLiteral("e@b.c"), QString()}), QStringLiteral("e@b.c"));
    EXPECT_EQ(accountDisplayName({QStringLiteral("1"), QStringLiteral("e@b.c"), QStringLiteral("  ")}), QStringLiteral("  "));
}

TEST_F(AccountViews, SignOutFromTheCardClearsTheAccountAndThePaneShowsTheForm) {
    // The helper signs up through the session and not through auth_, so the store learns of the
    // user only with the reloadUser() call below.
    ASSERT_TRUE(signUp(QStringLiteral("ann@b.c"), QStringLiteral("password1"), QStringLiteral("Ann Bee")).ok());
    auth_->reloadUser();
    bool refreshed = false;
    // The gateway is brought to ok first. Otherwise the later wait for the missing state could end
    // before the sign-out had any effect.
    gateway_->refresh([&] { refreshed = true; });
    ASSERT_TRUE(standin::spinUntil([&] { return refreshed; }));
    ASSERT_EQ(gateway_->state(), GatewayAuthState::ok());

    AccountSettingsPane pane(*gateway_, *auth_, AppTheme::palette(ColorScheme::light));
    pane.show();
    // The pane gives up its card when the account is signed out, so this pointer must not be used
    // once the click below has taken effect.
    AccountSignedInView* card = pane.signedInView();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->initialsLabel()->text(), QStringLiteral("AB"));
    card->signOutButton()->click();
    ASSERT_TRUE(standin::spinUntil([&] { return gateway_->state() == GatewayAuthState::missing(); }));
    EXPECT_FALSE(auth_->user().has_value());
    // Signing out by choice leaves no banner, unlike a session that the service has ended.
    EXPECT_FALSE(auth_->bannerMessage().has_value());
    EXPECT_TRUE(gateway_->availableModels().isEmpty());
    EXPECT_EQ(service().count(signOutPath()), 1);
    EXPECT_EQ(pane.signedInView(), nullptr);
    EXPECT_NE(pane.form(), nullptr);
}

TEST_F(AccountViews, SettingsWindowHasOneAccountTabOfFixedSize) {
    SettingsWindow window(*gateway_, *auth_);
    EXPECT_EQ(window.tabs()->count(), 1);
    EXPECT_EQ(window.tabs()->tabText(0), QStringLiteral("Account"));
    // The test sets no size and does not show the window, so these numbers must come from the tab
    // widget's own construction.
    EXPECT_EQ(window.tabs()->size(), QSize(500, 360));
    EXPECT_FALSE(window.tabs()->tabIcon(0).isNull());
    EXPECT_NE(window.accountPane()->form(), nullptr);
}

TEST_F(AccountViews, GateCardShrinksWhenNarrowAndStays420WideAndCentredWhenWide) {
    // At 400 the card takes what is left between two margins of 24, which is 352. At 600 and 1100
    // it keeps 420 and is centred: (600 - 420) / 2 = 90 and (1100 - 420) / 2 = 340.
    struct Case {
        int windowWidth;
        int cardWidth;
        int cardLeft;
    } cases[] = {{400, 400 - 2 * 24, 24}, {600, 420, 90}, {1100, 420, 340}};
    for (const Case& c : cases) {
        AuthGateView gate(*gateway_, *auth_);
        gate.resize(c.windowWidth, 720);
        gate.show();
        // Layout work is posted as events, so the geometry can be read only after they have been
        // processed.
        QApplication::processEvents();
        const QRect card = gate.card()->geometry();
        // One pixel of tolerance absorbs rounding when the layout splits the space on both sides.
        EXPECT_NEAR(card.width(), c.cardWidth, 1) << "window " << c.windowWidth;
        EXPECT_NEAR(card.left(), c.cardLeft, 1) << "window " << c.windowWidth;
        EXPECT_GE(card.top(), 40);
        EXPECT_GE(gate.height() - card.bottom(), 40);
    }
}

TEST(UpdateMenu, CheckForUpdatesFollowsAboutAndTellsWhereUpdatesComeFrom) {
    QMenu menu;
    QAction* about = menu.addAction(QStringLiteral("About Orvel Bramil"));
    QAction* settings = menu.addAction(QStringLiteral("Settings…"));
    QStringList shown;
    AppUpdater& updater = AppUpdater::shared();
    // The updater is shared by the whole process and the new presenter refers to a local list. The
    // previous presenter is therefore kept and put back once the checks are done.
    const AppUpdater::Presenter previous =
        updater.setPresenter([&](const QString&, const QString& message) { shown.append(message); });
    // Settings is already in the menu at this point, so index 1 below proves an insertion after
    // About and not an append.
    QAction* check = installCheckForUpdatesAction(&menu, about, updater);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[0], about);
    EXPECT_EQ(menu.actions()[1], check);
    EXPECT_EQ(menu.actions()[2], settings);
    EXPECT_EQ(check->text(), QStringLiteral("Check for Updates\u2026"));
    EXPECT_TRUE(check->isEnabled());
    check->trigger();
    // There is no wait after trigger(), so the message has to be presented before the call
    // returns.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QLatin1String("package manager")));
    updater.setPresenter(previous);
}

}  // namespace
}  // namespace orvel::test

/*
 * Builds the account form and runs its three requests: sign in, create an account and ask for a
 * reset link. What the widgets show is derived in updateState() from the mode, the busy flag, the
 * typed text, the form's note and the account store's banner, so a change to one of these must be
 * followed by a call to it. A request sets the busy flag, which disables both action buttons, and
 * its callback clears it again. After a successful sign-in or sign-up the gateway is refreshed
 * before the form reports success.
 */
#include "OrvelBramil/Account/Views/AccountAuthForm.h"

#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/Account/Views/AccountViewStyle.h"
#include "OrvelBramil/Foundation/GraphemeText.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The password placeholder names this number too, so the two must change together.
constexpr int kMinimumPasswordLength = 8;

QLineEdit* makeField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setFont(accountFont(AccountTextStyle::Body));
    field->setMinimumHeight(28);
    return field;
}

}  // namespace

AccountAuthForm::AccountAuthForm(GatewayStatusStore& gateway, AuthSessionStore& auth, bool compact, Mode initialMode,
                                 std::function<void()> onSuccess, const AppTheme& theme, QWidget* parent)
    : QWidget(parent), gateway_(&gateway), auth_(&auth), onSuccess_(std::move(onSuccess)), mode_(initialMode) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(compact ? 14 : 12);

    // Server texts are shown as plain text: a server cannot inject markup or links.
    note_ = makePlainLabel(QString(), AccountTextStyle::Caption, theme.secondaryForeground, this);
    layout->addWidget(note_);

    auto* picker = new QWidget(this);
    picker->setAccessibleName(QStringLiteral("Mode"));
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    modeGroup_ = new QButtonGroup(this);
    modeGroup_->setExclusive(true);
    const std::pair<Mode, QString> segments[] = {{Mode::SignIn, QStringLiteral("Sign In")},
                                                 {Mode::SignUp, QStringLiteral("Create Account")}};
    for (const auto& [segmentMode, title] : segments) {
        auto* button = new QPushButton(title, picker);
        button->setCheckable(true);
        // In a dialog an auto-default button can be triggered by Return, which would switch the
        // mode instead of submitting.
        button->setAutoDefault(false);
        button->setFont(accountFont(AccountTextStyle::Body));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The property and the object name are what the form's style sheet selects on, to draw the
        // two buttons as one control with rounded outer corners.
        button->setProperty("segment", true);
        button->setObjectName(segmentMode == Mode::SignIn ? QStringLiteral("segmentFirst") : QStringLiteral("segmentLast"));
        // The button's id is the mode's integer value, so idClicked can be cast back to a Mode and
        // modeButton() can look a button up.
        modeGroup_->addButton(button, int(segmentMode));
        pickerLayout->addWidget(button);
    }
    layout->addWidget(picker);

    name_ = makeField(QStringLiteral("Name (optional)"), this);
    email_ = makeField(QStringLiteral("Email"), this);
    password_ = makeField(QStringLiteral("Password (min 8 characters)"), this);
    password_->setEchoMode(QLineEdit::Password);
    layout->addWidget(name_);
    layout->addWidget(email_);
    layout->addWidget(password_);

    terms_ = new QLabel(this);
    // Rich text is needed for the links; this label is filled only from fixed texts and the
    // theme's accent colour.
    terms_->setTextFormat(Qt::RichText);
    terms_->setOpenExternalLinks(true);
    terms_->setWordWrap(true);
    terms_->setFont(accountFont(AccountTextStyle::Caption));
    setTextColor(terms_, theme.secondaryForeground);
    // Filled in two steps: each link gets its colour, address and title, then the finished links
    // replace %1 and %2 of the sentence.
    const QString link = QStringLiteral("<a style=\"color:%1; text-decoration:none\" href=\"%2\">%3</a>");
    const QString accent = theme.accent.name();
    terms_->setText(QStringLiteral("By creating an account you agree to the %1 and %2.")
                        .arg(link.arg(accent, QStringLiteral("https://orvel.computer/terms"), QStringLiteral("Terms")),
                             link.arg(accent, QStringLiteral("https://orvel.computer/privacy"),
                                      QStringLiteral("Privacy Policy"))));
    layout->addWidget(terms_);

    mainButton_ = new QPushButton(this);
    mainButton_->setDefault(true);
    mainButton_->setAutoDefault(true);
    mainButton_->setFont(accountFont(AccountTextStyle::Headline));
    mainButton_->setMinimumHeight(30);
    mainButton_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 4px 12px; }"
                       "QPushButton:disabled { background: %2; }")
            .arg(styleColor(theme.accent), styleColor(theme.accent, 0.4)));
    layout->addWidget(mainButton_);

    resetButton_ = new QPushButton(QStringLiteral("Forgot password?"), this);
    resetButton_->setFlat(true);
    resetButton_->setAutoDefault(false);
    resetButton_->setFont(accountFont(AccountTextStyle::Caption));
    resetButton_->setCursor(Qt::PointingHandCursor);
    resetButton_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 0; }"
                                               "QPushButton:disabled { color: %2; }")
                                    .arg(styleColor(theme.accent), styleColor(theme.accent, 0.4)));
    layout->addWidget(resetButton_, 0, Qt::AlignLeft);

    // Set on the form, so it reaches the child fields and segments, while the main and reset
    // buttons add sheets of their own. The arguments fill in order: %1 border, %2 background, %3
    // text, %4 focused border, %5 checked segment. The second segment has no left border, so the
    // shared edge is drawn once.
    setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 3px 8px; background: %2; color: %3; }"
        "QLineEdit:focus { border: 1px solid %4; }"
        "QPushButton[segment=\"true\"] { border: 1px solid %1; padding: 3px 10px; background: %2; color: %3; }"
        "QPushButton[segment=\"true\"]:checked { background: %5; }"
        "QPushButton#segmentFirst { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
        "QPushButton#segmentLast { border-top-right-radius: 6px; border-bottom-right-radius: 6px; border-left: none; }")
                      .arg(styleColor(theme.secondaryForeground, 0.35), styleColor(theme.workspaceBackground),
                           styleColor(theme.headerForeground), styleColor(theme.accent),
                           styleColor(theme.secondaryForeground, 0.18)));

    connect(modeGroup_, &QButtonGroup::idClicked, this, [this](int id) { setMode(Mode(id)); });
    for (QLineEdit* field : {name_, email_, password_}) {
        connect(field, &QLineEdit::textChanged, this, &AccountAuthForm::updateState);
        // Return in any field is the main button's shortcut.
        connect(field, &QLineEdit::returnPressed, this, [this] {
            // The enabled state stands for "not busy and canSubmit()". submit() itself tests only
            // for busy, so without this check Return would send an incomplete form.
            if (mainButton_->isEnabled())
                submit();
        });
    }
    connect(mainButton_, &QPushButton::clicked, this, &AccountAuthForm::submit);
    connect(resetButton_, &QPushButton::clicked, this, &AccountAuthForm::requestPasswordReset);
    // The banner can change from outside the form, for instance when a gateway refresh ends the
    // session.
    connect(auth_, &AuthSessionStore::bannerMessageChanged, this, &AccountAuthForm::updateState);
    // Needs every widget to exist, so it comes last; it gives the main button its text and hides
    // what the initial mode does not use.
    updateState();
}

QAbstractButton* AccountAuthForm::modeButton(Mode mode) const { return modeGroup_->button(int(mode)); }

void AccountAuthForm::setMode(Mode mode) {
    // Everything typed stays, the name included while its field is hidden.
    mode_ = mode;
    updateState();
}

bool AccountAuthForm::canSubmit() const {
    // Only an e-mail that is blank after trimming is refused; its format is not examined. "a" with
    // "12345678" passes, while "1234567" is one character short. Counting grapheme clusters makes
    // an emoji built from several code points count as one.
    return !email_->text().trimmed().isEmpty() && graphemeClusterCount(password_->text()) >= kMinimumPasswordLength;
}

void AccountAuthForm::setBusy(bool busy) {
    busy_ = busy;
    updateState();
}

void AccountAuthForm::setStatusNote(const std::optional<QString>& note) {
    statusNote_ = note;
    updateState();
}

void AccountAuthForm::updateState() {
    const bool signUp = mode_ == Mode::SignUp;
    // setChecked() does not emit idClicked, so this cannot loop back into setMode().
    modeGroup_->button(int(mode_))->setChecked(true);
    name_->setVisible(signUp);
    terms_->setVisible(signUp);
    resetButton_->setVisible(!signUp);
    mainButton_->setText(signUp ? QStringLiteral("Create Account") : QStringLiteral("Sign In"));
    mainButton_->setEnabled(!busy_ && canSubmit());
    resetButton_->setEnabled(!busy_ && !email_->text().trimmed().isEmpty());
    // The account store's banner ("Session expired…") wins over the form's own note.
    std::optional<QString> shown = auth_ ? auth_->bannerMessage() : std::nullopt;
    if (!shown)
        shown = statusNote_;
    note_->setText(shown.value_or(QString()));
    // An absent message hides the label, so it takes no room in the layout.
    note_->setVisible(shown.has_value());
}

void AccountAuthForm::submit() {
    if (busy_ || !auth_)
        return;
    setBusy(true);
    setStatusNote(std::nullopt);
    // The banner has to go along with the note: it takes precedence in updateState(), so a
    // leftover one would cover the error text of this attempt.
    auth_->setBannerMessage(std::nullopt);
    const QString email = email_->text().trimmed();
    // Sent exactly as typed, since spaces may be part of a password; only the e-mail and the name
    // are trimmed.
    const QString password = password_->text();
    // The answer may arrive after the form or the gateway store is gone, so the callback holds
    // weak pointers and tests them before use.
    QPointer<AccountAuthForm> self(this);
    QPointer<GatewayStatusStore> gateway = gateway_;
    auto finished = [self, gateway](const AuthStatus& status) {
        if (!status.ok()) {
            if (self) {
                // The password stays so the person can correct and retry.
                self->setStatusNote(status.error().description());
                self->setBusy(false);
            }
            return;
        }
        // The password is dropped as soon as it has been accepted, before the gateway refresh
        // starts.
        if (self)
            self->password_->clear();
        // The gateway is refreshed even when a container replaced the form meanwhile.
        auto after = [self] {
            // The form may have been destroyed while the gateway refresh was running.
            if (!self)
                return;
            if (self->onSuccess_)
                self->onSuccess_();
            self->setBusy(false);
        };
        // The form stays busy until the refresh has settled, whatever its outcome. Without a
        // gateway store the last step runs directly, so the form does not remain busy.
        if (gateway)
            gateway->refresh(after);
        else
            after();
    };
    // No receiver is given, because with the form as receiver its destruction would drop the
    // callback and with it the gateway refresh.
    if (mode_ == Mode::SignUp)
        auth_->signUp(email, password, name_->text().trimmed(), nullptr, finished);
    else
        auth_->signIn(email, password, nullptr, finished);
}

void AccountAuthForm::requestPasswordReset() {
    if (busy_ || !auth_)
        return;
    setBusy(true);
    setStatusNote(std::nullopt);
    // Here the form is the receiver, unlike in submit(): the answer matters only to its own note,
    // and nothing has to follow once it is gone.
    auth_->session().forgotPassword(email_->text().trimmed(), this, [this](const AuthStatus& status) {
        // The success text says "if", so it does not claim that an account exists for the address.
        setStatusNote(status.ok() ? QStringLiteral("If that email has an account, a reset link is on the way.")
                                  : status.error().description());
        setBusy(false);
    });
}

}  // namespace orvel

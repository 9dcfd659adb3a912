/*
 * Builds two themed account screens, a sign-in form and a settings window, which share one style
 * sheet and fill their own background. Each one sets the sheet from its current theme when it is
 * shown and again when the theme changes. The form is fixed once built, while the settings text is
 * rewritten whenever the account store or the gateway store signals a change. The settings window
 * keeps references to both stores, so they must outlive it.
 */
#include "OrvelBramil/AppShell/Standins/AccountViews.h"

#include "OrvelBramil/AppShell/AppTheme.h"
#include "OrvelBramil/AppShell/WindowChrome.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel::standin {

namespace {

// Writes the alpha as a fraction from 0 to 1 beside channels from 0 to 255: an opaque QColor(255,
// 0, 0) gives "rgba(255,0,0,1)".
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The #heading and #note rules refine the general QLabel rule and match by object name, so a label
// without one of those names gets the plain 13px style. The button text uses the chat background
// colour so that it stands out from the accent fill.
QString formStyle(const AppTheme& theme) {
    return QStringLiteral("QLabel { color: %1; font-size: 13px; }"
                          "QLabel#heading { font-size: 22px; font-weight: 600; }"
                          "QLabel#note { color: %2; font-size: 12px; }"
                          "QLineEdit { background: %3; color: %1; border: 1px solid %4; border-radius: 8px;"
                          " padding: 8px 10px; font-size: 13px; }"
                          "QPushButton { background: %5; color: %6; border: none; border-radius: 8px;"
                          " padding: 9px; font-size: 13px; font-weight: 600; }")
        .arg(rgba(theme.headerForeground), rgba(theme.secondaryForeground), rgba(theme.composerFill),
             rgba(theme.composerStroke), rgba(theme.accent), rgba(theme.chatBackground));
}

}  // namespace

// initialMode only picks the wording of the heading and the button; both modes share the same
// layout and fields.
AuthGateView::AuthGateView(GatewayStatusStore&, AuthSessionStore&, Mode initialMode, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("authGate"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* header = new WindowDragArea(this);
    header->setFixedHeight(52);
    outer->addWidget(header);
    outer->addStretch(1);
    auto* form = new QWidget(this);
    form->setFixedWidth(320);
    auto* layout = new QVBoxLayout(form);
    layout->setSpacing(10);
    bool signUp = initialMode == Mode::signUp;
    auto* heading = new QLabel(signUp ? QStringLiteral("Create your account") : QStringLiteral("Sign in to Orvel"), form);
    // This name is the selector formStyle uses for the large type; renaming it here alone would
    // lose the style.
    heading->setObjectName(QStringLiteral("heading"));
    heading->setAlignment(Qt::AlignHCenter);
    layout->addWidget(heading);
    auto* email = new QLineEdit(form);
    email->setObjectName(QStringLiteral("email"));
    email->setPlaceholderText(QStringLiteral("Email"));
    layout->addWidget(email);
    auto* password = new QLineEdit(form);
    password->setPlaceholderText(QStringLiteral("Password"));
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(password);
    auto* submit = new QPushButton(signUp ? QStringLiteral("Create Account") : QStringLiteral("Sign In"), form);
    // The button stays disabled and no handler is connected to it, so the form cannot be
    // submitted.
    submit->setEnabled(false);
    layout->addWidget(submit);
    auto* note = new QLabel(QStringLiteral("Signing in arrives with the account service client."), form);
    note->setObjectName(QStringLiteral("note"));
    note->setAlignment(Qt::AlignHCenter);
    note->setWordWrap(true);
    layout->addWidget(note);
    outer->addWidget(form, 0, Qt::AlignHCenter);
    // Together with the stretch of 1 above the form, this puts it above the middle: of 300 spare
    // pixels, 100 go above and 200 below.
    outer->addStretch(2);
}

void AuthGateView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::of(this).chatBackground);
}

bool AuthGateView::event(QEvent* event) {
    // The constructor sets no style sheet, so Show makes sure there is one by the time the view
    // appears, even if no theme change has been sent. The event still goes on to QWidget for its
    // normal handling.
    if (event->type() == ThemeRoot::themeChangeEventType() || event->type() == QEvent::Show)
        setStyleSheet(formStyle(AppTheme::of(this)));
    return QWidget::event(event);
}

SettingsRootView::SettingsRootView(GatewayStatusStore& gateway, AuthSessionStore& auth, QWidget* parent)
    : QWidget(parent), gateway_(gateway), auth_(auth), summary_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Settings"));
    resize(480, 320);
    new ThemeRoot(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    // The email is shown as it is stored; with automatic detection, text that looks like markup
    // could be rendered as rich text.
    summary_->setTextFormat(Qt::PlainText);
    summary_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(summary_);
    connect(&auth_, &AuthSessionStore::userChanged, this, &SettingsRootView::reload);
    connect(&gateway_, &GatewayStatusStore::stateChanged, this, &SettingsRootView::reload);
    // The signals report later changes only, so the first text has to be filled in here.
    reload();
}

void SettingsRootView::reload() {
    const auto& user = auth_.user();
    // Both values go in with one arg call, so a "%2" inside an email is not taken for the model's
    // place.
    summary_->setText(QStringLiteral("Account: %1\nModel: %2")
                          .arg(user ? user->email : QStringLiteral("not signed in"), gateway_.selectedModelID()));
}

void SettingsRootView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::of(this).chatBackground);
}

bool SettingsRootView::event(QEvent* event) {
    if (event->type() == ThemeRoot::themeChangeEventType() || event->type() == QEvent::Show)
        setStyleSheet(formStyle(AppTheme::of(this)));
    return QWidget::event(event);
}

}  // namespace orvel::standin

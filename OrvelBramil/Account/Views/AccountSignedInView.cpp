/*
 * Builds the card for one signed-in user and carries out the sign-out. The texts are worked out
 * once in the constructor, so a changed user needs a new card. Signing out marks the card busy and
 * hands the work to the session, whose callback clears the account store, then updates the card if
 * it still exists, and finally refreshes the gateway.
 */
#include "OrvelBramil/Account/Views/AccountSignedInView.h"

#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/Account/Views/AccountViewStyle.h"
#include "OrvelBramil/Foundation/GraphemeText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

QString accountInitials(const AuthUser& user) {
    // Skipping empty parts makes doubled or leading spaces harmless: " Ada  Lovelace" still gives
    // two words and "AL". A third word is ignored, and a single word such as "Ada" falls through
    // to the two-character prefix, "AD".
    const QStringList words = user.name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() >= 2)
        return (graphemePrefix(words[0], 1) + graphemePrefix(words[1], 1)).toUpper();
    const QString source = user.name.isEmpty() ? user.email : user.name;
    return graphemePrefix(source, 2).toUpper();
}

QString accountDisplayName(const AuthUser& user) { return user.name.isEmpty() ? user.email : user.name; }

AccountSignedInView::AccountSignedInView(const AuthUser& user, GatewayStatusStore& gateway, AuthSessionStore& auth,
                                         const AppTheme& theme, QWidget* parent)
    : QWidget(parent), user_(user), gateway_(&gateway), auth_(&auth) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    initials_ = new QLabel(accountInitials(user), this);
    // The initials come from outside text, and a QLabel left to detect the format itself could
    // treat markup as rich text.
    initials_->setTextFormat(Qt::PlainText);
    initials_->setAlignment(Qt::AlignCenter);
    // The style sheet's radius of 22 is half of this side, which makes the label a circle; change
    // both together.
    initials_->setFixedSize(44, 44);
    initials_->setFont(accountFont(AccountTextStyle::Headline));
    initials_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 22px; }")
                                 .arg(styleColor(theme.accent, 0.18), styleColor(theme.accent)));
    header->addWidget(initials_, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    name_ = makePlainLabel(accountDisplayName(user), AccountTextStyle::Headline, theme.headerForeground, this);
    names->addWidget(name_);
    names->addWidget(makePlainLabel(user.email, AccountTextStyle::Caption, theme.secondaryForeground, this));
    header->addLayout(names, 1);
    layout->addLayout(header);

    layout->addWidget(makePlainLabel(QStringLiteral("Your chat history stays on this machine; only the messages of a "
                                                    "turn are sent to the model."),
                                     AccountTextStyle::Callout, theme.secondaryForeground, this));
    status_ = makePlainLabel(QString(), AccountTextStyle::Caption, theme.secondaryForeground, this);
    // Hidden, the empty line takes no room in the layout until the sign-out callback gives it a
    // text.
    status_->hide();
    layout->addWidget(status_);

    signOut_ = new QPushButton(QStringLiteral("Sign Out"), this);
    // Push buttons in a dialog are auto-default, so without this the Enter key could press Sign
    // Out.
    signOut_->setAutoDefault(false);
    // The destructive role: red text.
    signOut_->setStyleSheet(QStringLiteral("QPushButton { color: #d70015; }"));
    layout->addWidget(signOut_, 0, Qt::AlignLeft);
    connect(signOut_, &QPushButton::clicked, this, &AccountSignedInView::signOut);
}

void AccountSignedInView::setBusy(bool busy) {
    // The flag is kept besides the disabled button because signOut() is public and can be called
    // without a click.
    busy_ = busy;
    signOut_->setEnabled(!busy);
}

void AccountSignedInView::signOut() {
    if (busy_ || !auth_)
        return;
    setBusy(true);
    // The callback may run after the card or a store is gone, so it captures guarded pointers
    // instead of this. The members are copied to locals because they vanish with the card.
    QPointer<AccountSignedInView> self(this);
    QPointer<AuthSessionStore> auth = auth_;
    QPointer<GatewayStatusStore> gateway = gateway_;
    auth_->session().signOut(nullptr, [self, auth, gateway] {
        if (auth) {
            // Clearing the user can make the settings pane rebuild. The pane only hides this card
            // and deletes it later, so self may still be set below and the status is then written
            // to a hidden card.
            auth->setUser(std::nullopt);
            auth->setBannerMessage(std::nullopt);
        }
        // The pane may have replaced this card by now.
        if (self) {
            self->status_->setText(QStringLiteral("Signed out."));
            self->status_->show();
            self->setBusy(false);
        }
        // Refreshes even when the card is gone, and only after the user has been cleared from the
        // store.
        if (gateway)
            gateway->refresh();
    });
}

}  // namespace orvel

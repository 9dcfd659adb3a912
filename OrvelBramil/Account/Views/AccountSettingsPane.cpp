/*
 * Shows either the sign-in form or the signed-in card inside one framed section, and swaps them by
 * building that section anew. The store's userChanged signal and a real theme change both lead to
 * rebuild(), which reads the store's current user to choose the content. Showing the pane also
 * asks the store to reload its user.
 */
#include "OrvelBramil/Account/Views/AccountSettingsPane.h"

#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/Account/Views/AccountAuthForm.h"
#include "OrvelBramil/Account/Views/AccountSignedInView.h"
#include "OrvelBramil/Account/Views/AccountViewStyle.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

AccountSettingsPane::AccountSettingsPane(GatewayStatusStore& gateway, AuthSessionStore& auth,
                                         const AppTheme& theme, QWidget* parent)
    : QWidget(parent), gateway_(gateway), auth_(&auth), theme_(theme) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(8, 8, 8, 8);
    connect(&auth, &AuthSessionStore::userChanged, this, &AccountSettingsPane::rebuild);
    rebuild();
}

void AccountSettingsPane::rebuild() {
    if (content_) {
        // Deferred: the card's own sign-out callback may be what changed the user.
        content_->hide();
        content_->deleteLater();
    }
    // Both pointers belonged to the old section, so they are cleared before the branch below sets
    // at most one of them. Otherwise the accessors could return a widget that is waiting for
    // deletion.
    form_ = nullptr;
    card_ = nullptr;

    // One grouped section, like a settings form.
    auto* section = new QFrame(this);
    // The name keeps the style rule on this frame alone. QLabel derives from QFrame, so a bare
    // QFrame rule would draw a border around the labels inside as well.
    section->setObjectName(QStringLiteral("accountSection"));
    section->setStyleSheet(QStringLiteral("QFrame#accountSection { background: %1; border: 1px solid %2; border-radius: 10px; }")
                               .arg(styleColor(theme_.workspaceBackground), styleColor(theme_.secondaryForeground, 0.12)));
    auto* inner = new QVBoxLayout(section);
    inner->setContentsMargins(16, 16, 16, 16);
    inner->setSpacing(12);
    // auth_ becomes null when the store is destroyed; neither branch runs then and the section
    // stays empty.
    if (auth_ && auth_->user()) {
        card_ = new AccountSignedInView(*auth_->user(), gateway_, *auth_, theme_, section);
        inner->addWidget(card_);
    } else if (auth_) {
        inner->addWidget(makePlainLabel(QStringLiteral("Sign in to your Orvel account to use Orvel Bramil."),
                                        AccountTextStyle::Body, theme_.secondaryForeground, section));
        form_ = new AccountAuthForm(gateway_, *auth_, false, AccountAuthForm::Mode::SignIn, {}, theme_, section);
        inner->addWidget(form_);
    }
    content_ = section;
    layout_->addWidget(section);
    // On a second build the old section is still in the layout, since its deletion is deferred:
    // old section, old stretch, new section, new stretch. With a count of 4 the loop starts at
    // index 2, which spares the new stretch, and removes index 1. Going backwards keeps the
    // remaining indexes valid after a removal.
    layout_->addStretch(1);
    // Only one stretch at the end: drop the one a previous build left.
    for (int i = layout_->count() - 2; i >= 0; --i) {
        if (layout_->itemAt(i)->spacerItem())
            delete layout_->takeAt(i);
    }
}

void AccountSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (auth_)
        auth_->reloadUser();
}

bool AccountSettingsPane::event(QEvent* event) {
    if (event->type() == ThemeRoot::themeChangeEventType()) {
        const AppTheme theme = AppTheme::of(this);
        // A rebuild discards the current form or card with the state it holds, so equal colours
        // must not cause one. theme_ is assigned first because rebuild() reads it.
        if (!(theme == theme_)) {
            theme_ = theme;
            rebuild();
        }
    }
    return QWidget::event(event);
}

void AccountSettingsPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme_.chatBackground);
}

}  // namespace orvel

#pragma once

#include "OrvelBramil/Account/AccountTypes.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace orvel {

class AuthSessionStore;
class GatewayStatusStore;

// The initials on the avatar: the first characters of the first two words of
// the name (split at spaces only), else the first two characters of the name,
// or of the e-mail when the name is empty; upper-cased.
QString accountInitials(const AuthUser& user);
// The name when it is not empty, else the e-mail.
QString accountDisplayName(const AuthUser& user);

// The card of the signed-in person in the settings: avatar, name, e-mail, a
// line about where chats live, and "Sign Out". The stores must outlive it;
// signing out may replace (and destroy) the card.
class AccountSignedInView : public QWidget {
    Q_OBJECT
public:
    AccountSignedInView(const AuthUser& user, GatewayStatusStore& gateway, AuthSessionStore& auth,
                        const AppTheme& theme, QWidget* parent = nullptr);

    // Tells the service, forgets the session, clears the account store's user
    // and banner, notes "Signed out." and refreshes the gateway.
    void signOut();

    bool isBusy() const { return busy_; }
    QPushButton* signOutButton() const { return signOut_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* initialsLabel() const { return initials_; }

private:
    void setBusy(bool busy);

    AuthUser user_;
    QPointer<GatewayStatusStore> gateway_;
    QPointer<AuthSessionStore> auth_;
    bool busy_ = false;
    QLabel* initials_;
    QLabel* name_;
    QLabel* status_;
    QPushButton* signOut_;
};

}  // namespace orvel

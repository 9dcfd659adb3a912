#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace orvel {

class AccountAuthForm;
class AccountSignedInView;
class AuthSessionStore;
class GatewayStatusStore;

// The Account tab: the account form while nobody is signed in, else the
// signed-in card; follows the account store's user. Reloads the user each
// time it is shown. The stores must outlive the pane.
class AccountSettingsPane : public QWidget {
    Q_OBJECT
public:
    AccountSettingsPane(GatewayStatusStore& gateway, AuthSessionStore& auth, const AppTheme& theme,
                        QWidget* parent = nullptr);

    AccountAuthForm* form() const { return form_; }              // null while signed in
    AccountSignedInView* signedInView() const { return card_; }  // null while signed out

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Takes the colours of its theme root anew when that root switches.
    bool event(QEvent* event) override;

private:
    void rebuild();

    GatewayStatusStore& gateway_;
    QPointer<AuthSessionStore> auth_;
    AppTheme theme_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    AccountAuthForm* form_ = nullptr;
    AccountSignedInView* card_ = nullptr;
};

}  // namespace orvel

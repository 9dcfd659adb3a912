#pragma once

// Stand-ins for the sign-in gate and the settings window of the account
// subsystem, which replaces this file.

#include "OrvelBramil/AppShell/Standins/AccountStores.h"

#include <QWidget>

class QLabel;

namespace orvel::standin {

// The sign-in screen shown while nobody is signed in. It cannot sign in by
// itself: the account service client is not part of the shell.
class AuthGateView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { signIn, signUp };
    AuthGateView(GatewayStatusStore& gateway, AuthSessionStore& auth, Mode initialMode, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

// The settings window: a themed root of its own showing the account and model.
class SettingsRootView : public QWidget {
    Q_OBJECT
public:
    SettingsRootView(GatewayStatusStore& gateway, AuthSessionStore& auth, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void reload();
    GatewayStatusStore& gateway_;
    AuthSessionStore& auth_;
    QLabel* summary_;
};

}  // namespace orvel::standin

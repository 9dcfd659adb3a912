#pragma once

#include "OrvelBramil/Account/Views/AccountViewsTheme.h"

#include <QDialog>

class QTabWidget;

namespace orvel {

class AccountSettingsPane;
class AuthSessionStore;
class GatewayStatusStore;

// The settings window: one tab, Account, at a fixed 500 by 360. The stores
// must outlive the window.
class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    SettingsWindow(GatewayStatusStore& gateway, AuthSessionStore& auth, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    AccountSettingsPane* accountPane() const { return pane_; }

private:
    QTabWidget* tabs_;
    AccountSettingsPane* pane_;
};

}  // namespace orvel

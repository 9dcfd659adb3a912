#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QDialog>

class QTabWidget;

namespace orvel {

class AccountSettingsPane;
class AuthSessionStore;
class GatewayStatusStore;

// The settings window: one tab, Account, at a fixed 500 by 360. A theme root
// of its own: whoever opens it sets the scheme through themeRoot(), and the
// pane follows. The stores must outlive the window.
class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    SettingsWindow(GatewayStatusStore& gateway, AuthSessionStore& auth, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    AccountSettingsPane* accountPane() const { return pane_; }
    ThemeRoot& themeRoot() const { return *themeRoot_; }

protected:
    bool event(QEvent* event) override;

private:
    ThemeRoot* themeRoot_;
    QTabWidget* tabs_;
    AccountSettingsPane* pane_;
};

}  // namespace orvel

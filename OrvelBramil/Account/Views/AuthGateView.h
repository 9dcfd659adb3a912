#pragma once

#include "OrvelBramil/Account/Views/AccountAuthForm.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include <QWidget>

class QFrame;

namespace orvel {

class AuthSessionStore;
class GatewayStatusStore;

// What the main window shows while nobody is signed in: a card with the mark,
// the title, a short explanation and the account form, centred on the page.
// The card is at most 420 wide and keeps 24 on each side when the window is
// narrower. Holds no session state; the window replaces it once the account
// store has a user. The stores must outlive the view.
class AuthGateView : public QWidget {
    Q_OBJECT
public:
    AuthGateView(GatewayStatusStore& gateway, AuthSessionStore& auth,
                 AccountAuthForm::Mode initialMode = AccountAuthForm::Mode::SignIn,
                 const AppTheme& theme = AppTheme::defaultTheme(), QWidget* parent = nullptr);

    QFrame* card() const { return card_; }
    AccountAuthForm* form() const { return form_; }

    static constexpr int kCardMaximumWidth = 420;
    static constexpr int kSideMargin = 24;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppTheme theme_;
    QFrame* card_;
    AccountAuthForm* form_;
};

// The product mark, drawn as a template image in one colour.
class MarkView : public QWidget {
    Q_OBJECT
public:
    explicit MarkView(const QColor& color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

}  // namespace orvel

#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvel {

class AuthSessionStore;
class GatewayStatusStore;

// The form that signs a person in, creates an account or asks for a reset
// link. Talks to the account store (sign-in, sign-up), to the session (reset)
// and refreshes the gateway after a success. Main thread. The stores must
// outlive the form; the form may be destroyed while a request runs (the
// gateway refresh after a success still happens).
class AccountAuthForm : public QWidget {
    Q_OBJECT
public:
    enum class Mode { SignIn, SignUp };

    AccountAuthForm(GatewayStatusStore& gateway, AuthSessionStore& auth, bool compact, Mode initialMode,
                    std::function<void()> onSuccess, const AppTheme& theme, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    bool isBusy() const { return busy_; }
    // The trimmed e-mail is not empty and the password has at least 8
    // user-perceived characters (counted untrimmed).
    bool canSubmit() const;
    std::optional<QString> statusNote() const { return statusNote_; }

    // The main button's action: sign in or create the account.
    void submit();
    // The "Forgot password?" action.
    void requestPasswordReset();

    // The parts, for the containers and for tests.
    QLineEdit* nameField() const { return name_; }
    QLineEdit* emailField() const { return email_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* mainButton() const { return mainButton_; }
    QPushButton* resetButton() const { return resetButton_; }
    QLabel* termsLabel() const { return terms_; }
    QLabel* noteLabel() const { return note_; }
    QAbstractButton* modeButton(Mode mode) const;

private:
    void setBusy(bool busy);
    void setStatusNote(const std::optional<QString>& note);
    void updateState();

    QPointer<GatewayStatusStore> gateway_;
    QPointer<AuthSessionStore> auth_;
    std::function<void()> onSuccess_;
    Mode mode_;
    bool busy_ = false;
    std::optional<QString> statusNote_;

    QLabel* note_;
    QButtonGroup* modeGroup_;
    QLineEdit* name_;
    QLineEdit* email_;
    QLineEdit* password_;
    QLabel* terms_;
    QPushButton* mainButton_;
    QPushButton* resetButton_;
};

}  // namespace orvel

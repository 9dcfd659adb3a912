#pragma once

#include "OrvelBramil/Account/AccountTypes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvel {

class AuthSession;
class AuthSessionStore;

// Whether the agent can be used.
class GatewayAuthState {
public:
    enum class Kind { Rejected, Missing, Checking, Ok };
    static GatewayAuthState rejected(QString text) { return GatewayAuthState(Kind::Rejected, std::move(text)); }
    static GatewayAuthState missing() { return GatewayAuthState(Kind::Missing, {}); }
    static GatewayAuthState checking() { return GatewayAuthState(Kind::Checking, {}); }
    static GatewayAuthState ok() { return GatewayAuthState(Kind::Ok, {}); }
    Kind kind() const { return kind_; }
    const QString& rejectionText() const { return text_; }  // empty unless Rejected
    bool operator==(const GatewayAuthState&) const = default;

private:
    GatewayAuthState(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    QString text_;
};

struct GatewayModel {
    QString id;
    bool operator==(const GatewayModel&) const = default;
};

// The gateway status, the models offered to this account and the person's
// chosen model (kept in the settings under "orvel.gateway.selectedModelID").
// One per process, main thread only; setters notify only on a real change.
class GatewayStatusStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSelectedModelKey = "orvel.gateway.selectedModelID";
    static QString defaultModelID();       // "anthropic/claude-sonnet-5.5"
    static const QStringList& curatedModelIDs();  // the model menu's order
    // The stored choice trimmed of white space; the default when absent or blank.
    static QString storedSelectedModelID();

    // `session` must outlive the store.
    explicit GatewayStatusStore(AuthSession& session, QObject* parent = nullptr);

    // The account store, held weakly; linked by the application at start-up.
    void setAuth(AuthSessionStore* auth);
    AuthSessionStore* auth() const;

    const GatewayAuthState& state() const { return state_; }
    const QList<GatewayModel>& availableModels() const { return availableModels_; }
    const QString& selectedModelID() const { return selectedModelID_; }
    // Writes the settings only when the id differs from the current one.
    void setSelectedModelID(const QString& id);

    // The composer's line for the current state; nullopt when nothing is to be said.
    std::optional<QString> statusText() const;
    // The curated models that are available, with the selection in front when
    // it is not among them: never empty.
    QList<GatewayModel> pickerModels() const;

    // Checks the session, fetches the model list and settles `state`. Never
    // fails; a 401 or an expired refresh token signs the person out locally.
    // Overlapping refreshes both run; the last to finish wins. `done` (may be
    // empty) runs on the main thread when this refresh has settled.
    void refresh(std::function<void()> done = {});

    // For the "orvel-computer" scheme (compared exactly, on the raw text):
    // reloads the account's user and starts a refresh. Anything else is ignored.
    // Returns whether the URL was taken.
    bool handleOpenURL(const QString& url, AuthSessionStore* auth);

    // The ids of a models answer in server order, empties and repeats dropped;
    // empty when the body is not a models answer or has no "data".
    static QList<GatewayModel> decodeModels(const QByteArray& body);

signals:
    void stateChanged();
    void availableModelsChanged();
    void selectedModelIDChanged();

private:
    void setState(const GatewayAuthState& state);
    void setAvailableModels(const QList<GatewayModel>& models);
    void reconcileSelectedModel();
    void fetchModels(const QString& token, std::function<void()> done);
    void endSession();
    void failed(const AuthError& error);

    AuthSession& session_;
    QPointer<AuthSessionStore> auth_;
    GatewayAuthState state_ = GatewayAuthState::missing();
    QList<GatewayModel> availableModels_;
    QString selectedModelID_;
};

}  // namespace orvel

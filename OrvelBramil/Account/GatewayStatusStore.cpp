/*
 * Settles whether the account can use the gateway, which models it offers and which one is
 * selected. A refresh goes from the session check through an access token to the models request,
 * and each outcome ends in a state plus a model list that fits it. Failures before an HTTP answer
 * pass through failed(); answers are sorted by status code in fetchModels(). The selection is
 * corrected only against a list that is not empty, so a failed refresh leaves the person's choice
 * alone. The account store is linked separately and may be null, so it is tested before use.
 */
#include "OrvelBramil/Account/GatewayStatusStore.h"

#include "OrvelBramil/Account/AccountEndpoint.h"
#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/Foundation/Json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSettings>

namespace orvel {

namespace {

const QString kSessionExpired = QStringLiteral("Session expired. Sign in again.");

}  // namespace

QString GatewayStatusStore::defaultModelID() { return QStringLiteral("anthropic/claude-sonnet-5.5"); }

const QStringList& GatewayStatusStore::curatedModelIDs() {
    // Built on the first call and kept, so the returned reference stays valid for callers that
    // hold it.
    static const QStringList ids{
        QStringLiteral("anthropic/claude-sonnet-5.5"), QStringLiteral("anthropic/claude-opus-4.5"),
        QStringLiteral("anthropic/claude-haiku-4.5"),  QStringLiteral("openai/gpt-5.2"),
        QStringLiteral("openai/gpt-5.1-codex"),        QStringLiteral("google/gemini-3-pro-preview"),
        QStringLiteral("google/gemini-2.5-flash"),     QStringLiteral("xai/grok-4.1-fast-reasoning"),
        QStringLiteral("moonshotai/kimi-k2-thinking"),
    };
    return ids;
}

QString GatewayStatusStore::storedSelectedModelID() {
    const QString stored = QSettings().value(QLatin1String(kSelectedModelKey)).toString().trimmed();
    return stored.isEmpty() ? defaultModelID() : stored;
}

GatewayStatusStore::GatewayStatusStore(AuthSession& session, QObject* parent)
    : QObject(parent), session_(session), selectedModelID_(storedSelectedModelID()) {}

void GatewayStatusStore::setAuth(AuthSessionStore* auth) { auth_ = auth; }

AuthSessionStore* GatewayStatusStore::auth() const { return auth_; }

void GatewayStatusStore::setState(const GatewayAuthState& state) {
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged();
}

void GatewayStatusStore::setAvailableModels(const QList<GatewayModel>& models) {
    if (models == availableModels_)
        return;
    availableModels_ = models;
    emit availableModelsChanged();
}

void GatewayStatusStore::setSelectedModelID(const QString& id) {
    if (id == selectedModelID_)
        return;
    selectedModelID_ = id;
    // Directly connected slots run before the settings are written, so they should read
    // selectedModelID() and not storedSelectedModelID().
    emit selectedModelIDChanged();
    QSettings().setValue(QLatin1String(kSelectedModelKey), id);
}

std::optional<QString> GatewayStatusStore::statusText() const {
    switch (state_.kind()) {
    case GatewayAuthState::Kind::Checking:
        return QStringLiteral("Checking your Orvel account\u2026");
    case GatewayAuthState::Kind::Rejected:
        return state_.rejectionText();
    case GatewayAuthState::Kind::Missing:
        // Missing can also be the state while a user is known, for instance before the first
        // refresh; asking that person to sign in would be misleading.
        if (auth_ && auth_->user())
            return std::nullopt;
        return QStringLiteral("Sign in to chat.");
    case GatewayAuthState::Kind::Ok:
        break;
    }
    return std::nullopt;
}

QList<GatewayModel> GatewayStatusStore::pickerModels() const {
    QSet<QString> available;
    for (const GatewayModel& model : availableModels_)
        available.insert(model.id);
    QList<GatewayModel> picker;
    bool selectionTaken = false;
    for (const QString& id : curatedModelIDs()) {
        if (available.contains(id)) {
            picker.append(GatewayModel{id});
            selectionTaken = selectionTaken || id == selectedModelID_;
        }
    }
    // This covers a selection outside the curated list as well as a curated one the server does
    // not offer. With "openai/gpt-5.2" and "google/gemini-2.5-flash" available and "acme/x"
    // selected, the result is "acme/x", then the other two in curated order. With nothing
    // available the selection is the only entry.
    if (!selectionTaken)
        picker.prepend(GatewayModel{selectedModelID_});
    return picker;
}

void GatewayStatusStore::reconcileSelectedModel() {
    // An empty list says nothing about the selection, since it also stands for an unreadable
    // answer, so the stored choice is kept.
    if (availableModels_.isEmpty())
        return;
    QSet<QString> available;
    for (const GatewayModel& model : availableModels_)
        available.insert(model.id);
    if (available.contains(selectedModelID_))
        return;
    // The replacement is looked for in a fixed order: the default, then the first curated id on
    // offer, then the server's first model. If only "acme/x" and "openai/gpt-5.2" are offered, the
    // second is taken although the server lists it later.
    if (available.contains(defaultModelID())) {
        setSelectedModelID(defaultModelID());
        return;
    }
    for (const QString& id : curatedModelIDs()) {
        if (available.contains(id)) {
            setSelectedModelID(id);
            return;
        }
    }
    // first() needs a list that is not empty, which the early return at the top ensures.
    setSelectedModelID(availableModels_.first().id);
}

QList<GatewayModel> GatewayStatusStore::decodeModels(const QByteArray& body) {
    const std::optional<QJsonValue> parsed = parseJson(body);
    if (!parsed || !parsed->isObject())
        return {};
    QList<GatewayModel> models;
    QSet<QString> seen;
    try {
        const std::optional<QJsonArray> data = optionalArray(parsed->toObject(), QLatin1StringView("data"));
        if (!data)
            return {};
        for (const QJsonValue& item : *data) {
            const QString id = requireString(requireObject(item), QLatin1StringView("id"));
            // `seen` drops repeats while the list keeps the server's order: ids a, b, a and an
            // empty one give a, b.
            if (id.isEmpty() || seen.contains(id))
                continue;
            seen.insert(id);
            models.append(GatewayModel{id});
        }
    } catch (const JsonDecodeError&) {
        return {};  // one bad item makes the whole answer unreadable
    }
    return models;
}

void GatewayStatusStore::endSession() {
    if (!auth_)
        return;
    // The session is cleared before the user is reset, so listeners of userChanged run after the
    // session has been told to forget its data. The banner comes last and stays until something
    // replaces or clears it, as a later successful sign-in does.
    session_.clearSession();
    auth_->setUser(std::nullopt);
    auth_->setBannerMessage(kSessionExpired);
}

void GatewayStatusStore::failed(const AuthError& error) {
    setAvailableModels({});
    switch (error.kind()) {
    case AuthError::Kind::NotSignedIn:
        setState(GatewayAuthState::missing());
        return;
    case AuthError::Kind::Server: {
        // The end of a session is recognised by the wording of a server error, ignoring case.
        // "Refresh token EXPIRED" signs the person out, while "Too many requests" falls through to
        // a rejection that shows the text and keeps the session.
        const QString lowered = error.description().toLower();
        if (lowered.contains(QLatin1String("expired")) || lowered.contains(QLatin1String("invalid refresh"))) {
            endSession();
            setState(GatewayAuthState::missing());
            return;
        }
        break;
    }
    case AuthError::Kind::InvalidURL:
    case AuthError::Kind::Network:
    case AuthError::Kind::Decoding:
    case AuthError::Kind::Cancelled:
        break;
    }
    setState(GatewayAuthState::rejected(error.description()));
}

void GatewayStatusStore::refresh(std::function<void()> done) {
    // Calling an empty std::function throws, so a harmless one takes its place and the later paths
    // can call `done` untested.
    if (!done)
        done = [] {};
    if (auth_)
        auth_->reloadUser();
    if (!session_.hasSession()) {
        setState(GatewayAuthState::missing());
        setAvailableModels({});
        // Queued, so on this path `done` runs only after refresh() has returned to its caller.
        QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
        return;
    }
    // The model list is left as it is during the check, so the picker keeps its entries until an
    // outcome is known.
    setState(GatewayAuthState::checking());
    session_.validAccessToken(this, [this, done](const AuthResult<QString>& token) {
        if (!token.ok()) {
            failed(token.error());
            done();
            return;
        }
        // Read again because the session's user may differ once the token request has finished.
        if (auth_)
            auth_->reloadUser();
        fetchModels(token.value(), done);
    });
}

void GatewayStatusStore::fetchModels(const QString& token, std::function<void()> done) {
    const std::optional<QUrl> url = gatewayEndpointURL(QStringLiteral("api/gateway/v1/models"));
    if (!url) {
        failed(AuthError::invalidURL());
        done();
        return;
    }
    const std::optional<QByteArray> authorization = bearerAuthorization(token);
    if (!authorization) {
        failed(AuthError::decoding(QStringLiteral("The access token cannot be sent.")));
        done();
        return;
    }
    QNetworkRequest request = serviceRequest(*url);
    request.setRawHeader(QByteArrayLiteral("Authorization"), *authorization);
    request.setTransferTimeout(session_.requestTimeoutMs());
    // A cached answer could hide a token that no longer works or a changed model list.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = session_.network().get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done] {
        // The reply is still emitting its signal here, so it is released through the event loop
        // and not deleted at once.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Without an HTTP answer the attribute is not set and toInt() gives 0, which marks a
        // transport failure.
        if (status == 0) {
            failed(AuthError::network(transportFailureText(*reply)));
        } else if (status >= 200 && status <= 299) {
            // The list and the selection are settled before Ok is announced, so a listener of
            // stateChanged sees both in their final form. A success code with an unreadable body
            // still gives Ok, with an empty list and the selection unchanged.
            setAvailableModels(decodeModels(reply->readAll()));
            reconcileSelectedModel();
            setState(GatewayAuthState::ok());
        } else if (status == 401) {
            setAvailableModels({});
            endSession();
            setState(GatewayAuthState::missing());
        } else if (status == 503) {
            setAvailableModels({});
            setState(GatewayAuthState::rejected(
                QStringLiteral("Auth server can\u2019t reach AI Gateway yet. Check server credentials.")));
        } else {
            // Takes the remaining codes: a 404 shows "Gateway proxy returned HTTP 404." and leaves
            // the session in place.
            setAvailableModels({});
            setState(GatewayAuthState::rejected(QStringLiteral("Gateway proxy returned HTTP %1.").arg(status)));
        }
        done();
    });
}

bool GatewayStatusStore::handleOpenURL(const QString& url, AuthSessionStore* auth) {
    // QUrl lower-cases schemes, so the scheme is compared on the raw text.
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // Rejects text without a colon (-1) or with nothing before it (0). "orvel-computer:" alone is
    // taken, "Orvel-Computer:x" is not.
    if (colon <= 0 || url.left(colon) != QLatin1String("orvel-computer"))
        return false;
    if (auth)
        auth->reloadUser();
    // Queued, so the caller gets its answer before the refresh begins; the call is dropped if the
    // store is destroyed first.
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    return true;
}

}  // namespace orvel

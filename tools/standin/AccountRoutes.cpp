// The account routes: sign-up, sign-in, refresh, sign-out and forgot-password,
// answering as the account service does (token answers with "expiresAt" in
// milliseconds, failures as {"error": text}).
#include "OrvelBramil/Foundation/Json.h"
#include "tools/standin/StandinRoutes.h"
#include "tools/standin/StandinState.h"

#include <QJsonObject>

namespace orvel::standin {

namespace {

using Scope = StandinRouter::Scope;

// The request's JSON object, or nullopt (answered 400) when it is none.
std::optional<QJsonObject> jsonBody(const HttpRequest& request, HttpResponder& responder) {
    // nullopt from here means the 400 has already been sent, so a handler must simply return and
    // not answer a second time. Valid JSON that is not an object, such as [1], is refused too.
    const std::optional<QJsonValue> parsed = parseJson(request.body);
    if (!parsed || !parsed->isObject()) {
        responder.sendJson(400, StandinState::errorBody(QStringLiteral("Request body must be a JSON object.")));
        return std::nullopt;
    }
    return parsed->toObject();
}

// A missing key and a value that is not a string both give an empty text, so the handlers need no
// separate check for them.
QString text(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toString(); }

}  // namespace

// The handlers keep a reference to state, so it must outlive the router.
void installAccountRoutes(StandinRouter& router, StandinState& state) {
    router.add(Scope::Root, "POST", QStringLiteral("/api/native/sign-up"), [&state](const HttpRequest& request, auto responder) {
        const auto body = jsonBody(request, *responder);
        if (!body)
            return;
        const QString email = text(*body, "email").trimmed().toLower();
        const QString password = text(*body, "password");
        // A missing field fails here as well: an empty e-mail has no @, and an empty password has
        // size 0.
        if (!email.contains(QLatin1Char('@')) || password.size() < 8) {
            responder->sendJson(400, StandinState::errorBody(
                                         QStringLiteral("Enter a valid email and a password of at least 8 characters.")));
            return;
        }
        // Checked before createAccount(), so signing up again leaves the existing account as it
        // was.
        if (state.accounts.contains(email)) {
            responder->sendJson(409, StandinState::errorBody(QStringLiteral("An account with this email already exists.")));
            return;
        }
        const StandinState::Account account = state.createAccount(email, password, text(*body, "name"));
        responder->sendJson(200, encodeJson(state.issueTokens(account)));
        // Saved last, when both the new account and its tokens have been made.
        state.save();
    });

    router.add(Scope::Root, "POST", QStringLiteral("/api/native/sign-in"), [&state](const HttpRequest& request, auto responder) {
        const auto body = jsonBody(request, *responder);
        if (!body)
            return;
        const auto account = state.accounts.constFind(text(*body, "email").trimmed().toLower());
        // An unknown e-mail and a wrong password share one answer, so the caller cannot tell which
        // it was. The end check must come first, as there is no account to ask otherwise.
        if (account == state.accounts.constEnd() || !account->passwordMatches(text(*body, "password"))) {
            responder->sendJson(401, StandinState::errorBody(QStringLiteral("Invalid email or password.")));
            return;
        }
        responder->sendJson(200, encodeJson(state.issueTokens(*account)));
        state.save();
    });

    router.add(Scope::Root, "POST", QStringLiteral("/api/native/refresh"), [&state](const HttpRequest& request, auto responder) {
        const auto body = jsonBody(request, *responder);
        if (!body)
            return;
        // Tokens are looked up by the key made from them, not by their own text; sign-out goes
        // through the same function.
        const auto grant = state.refreshTokens.constFind(StandinState::tokenKey(text(*body, "refreshToken")));
        // A grant whose account is gone is refused like an unknown token.
        if (grant == state.refreshTokens.constEnd() || !state.accounts.contains(grant->email)) {
            responder->sendJson(401, StandinState::errorBody(QStringLiteral("Invalid refresh token.")));
            return;
        }
        // The moment of expiry already counts as expired: a grant ending at 1000 is refused when
        // the clock says 1000. It is removed and saved at once, so a second try gets the answer
        // for an unknown token.
        if (grant->expiresAtMs <= state.nowMs()) {
            state.refreshTokens.erase(grant);
            state.save();
            responder->sendJson(401, StandinState::errorBody(QStringLiteral("Refresh token expired.")));
            return;
        }
        // Rotation: the used refresh token is spent.
        const StandinState::Account account = state.accounts.value(grant->email);
        // Erasing ends the life of grant, which is why the account was copied out just above. It
        // comes before issueTokens(), so the old token is gone when the new ones are made.
        state.refreshTokens.erase(grant);
        responder->sendJson(200, encodeJson(state.issueTokens(account)));
        state.save();
    });

    router.add(Scope::Root, "POST", QStringLiteral("/api/native/sign-out"), [&state](const HttpRequest& request, auto responder) {
        // Any body will do: the token, if known, is revoked.
        if (const std::optional<QJsonValue> parsed = parseJson(request.body); parsed && parsed->isObject())
            state.refreshTokens.remove(StandinState::tokenKey(text(parsed->toObject(), "refreshToken")));
        state.save();
        // Sign-out succeeds for unknown tokens and unreadable bodies alike, so a client may repeat
        // it without harm.
        responder->sendJson(200, R"({"ok":true})");
    });

    router.add(Scope::Root, "POST", QStringLiteral("/api/native/forgot-password"), [](const HttpRequest&, auto responder) {
        // Always accepted, so that the answer says nothing about which e-mails exist.
        responder->send(200, QByteArray(), QByteArray());
    });
}

}  // namespace orvel::standin

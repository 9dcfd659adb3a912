/*
 * Converts between the account service's JSON and the account types, and gives each error kind its
 * text. Decoding either returns a complete value or throws, so a caller never sees a half-filled
 * response.
 */
#include "OrvelBramil/Account/AccountTypes.h"

#include "OrvelBramil/Foundation/Json.h"

namespace orvel {

AuthUser decodeAuthUser(const QJsonObject& object) {
    // Braced initialisers run in order, so a missing "id" is reported before a missing "email".
    return AuthUser{requireString(object, QLatin1StringView("id")), requireString(object, QLatin1StringView("email")),
                    requireString(object, QLatin1StringView("name"))};
}

AuthTokenResponse decodeAuthTokenResponse(const QByteArray& body) {
    const std::optional<QJsonValue> parsed = parseJson(body);
    // Broken JSON and valid JSON of another type, such as an array, end in the same exception.
    if (!parsed || !parsed->isObject())
        throw JsonDecodeError("the answer is not a JSON object");
    const QJsonObject object = parsed->toObject();
    AuthTokenResponse response;
    response.accessToken = requireString(object, QLatin1StringView("accessToken"));
    response.refreshToken = requireString(object, QLatin1StringView("refreshToken"));
    response.expiresAt = requireNumber(object, QLatin1StringView("expiresAt"));
    response.user = decodeAuthUser(requireObject(object, QLatin1StringView("user")));
    return response;
}

QJsonObject encodeAuthUser(const AuthUser& user) {
    // The same three keys that decodeAuthUser reads, so an encoded user can be decoded again.
    return QJsonObject{{QStringLiteral("id"), user.id},
                       {QStringLiteral("email"), user.email},
                       {QStringLiteral("name"), user.name}};
}

AuthError AuthError::cancelled() { return AuthError(Kind::Cancelled, QStringLiteral("Operation canceled")); }

QString AuthError::description() const {
    // The factories of NotSignedIn and InvalidURL leave message_ empty, so their text must come
    // from here.
    switch (kind_) {
    case Kind::NotSignedIn:
        return QStringLiteral("Sign in to chat.");
    case Kind::InvalidURL:
        return QStringLiteral("Auth server URL is invalid.");
    case Kind::Server:
    case Kind::Network:
    case Kind::Decoding:
    case Kind::Cancelled:
        break;
    }
    return message_;
}

bool AuthError::isAccountError() const {
    return kind_ == Kind::Server || kind_ == Kind::NotSignedIn || kind_ == Kind::InvalidURL;
}

}  // namespace orvel

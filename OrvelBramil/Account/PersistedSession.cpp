/*
 * Turns a session into JSON bytes and back. Encoding leaves out absent optional fields, and
 * decoding reads an absent field as an empty optional, so the two match. Decoding is all or
 * nothing: a field of the wrong type gives no session at all, not a partly filled one.
 */
#include "OrvelBramil/Account/PersistedSession.h"

#include "OrvelBramil/Foundation/Json.h"

namespace orvel {

QByteArray encodePersistedSession(const PersistedSession& session) {
    QJsonObject object{{QStringLiteral("refreshToken"), session.refreshToken}};
    if (session.accessToken)
        object.insert(QStringLiteral("accessToken"), *session.accessToken);
    if (session.expiresAt)
        object.insert(QStringLiteral("expiresAt"), *session.expiresAt);
    if (session.user)
        object.insert(QStringLiteral("user"), encodeAuthUser(*session.user));
    return encodeJson(object);
}

std::optional<PersistedSession> decodePersistedSession(const QByteArray& bytes) {
    const std::optional<QJsonValue> parsed = parseJson(bytes);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonObject object = parsed->toObject();
    try {
        PersistedSession session;
        session.refreshToken = requireString(object, QLatin1StringView("refreshToken"));
        session.accessToken = optionalString(object, QLatin1StringView("accessToken"));
        session.expiresAt = optionalNumber(object, QLatin1StringView("expiresAt"));
        // A user that is present must decode fully; a JsonDecodeError from it ends in the same
        // catch and rejects the session.
        if (auto user = optionalObject(object, QLatin1StringView("user")))
            session.user = decodeAuthUser(*user);
        return session;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

}  // namespace orvel

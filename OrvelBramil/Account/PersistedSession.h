#pragma once

#include "OrvelBramil/Account/AccountTypes.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvel {

// The content of "auth-session.json": the only home of the refresh token.
// An empty refresh token means there is no session.
struct PersistedSession {
    QString refreshToken;
    std::optional<QString> accessToken;
    std::optional<double> expiresAt;  // milliseconds since 1970-01-01 00:00 UTC
    std::optional<AuthUser> user;
};

// Compact JSON with the present fields (the account client always writes all four).
QByteArray encodePersistedSession(const PersistedSession& session);
// nullopt for anything that is not a session object with a string "refreshToken"
// and correctly typed optional fields.
std::optional<PersistedSession> decodePersistedSession(const QByteArray& bytes);

}  // namespace orvel

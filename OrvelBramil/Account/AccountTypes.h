#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace orvel {

// The signed-in person as the account service describes them.
struct AuthUser {
    QString id;
    QString email;
    QString name;  // may be empty
    bool operator==(const AuthUser&) const = default;
};

// The body of a successful sign-in, sign-up or refresh.
struct AuthTokenResponse {
    QString accessToken;
    QString refreshToken;
    double expiresAt = 0;  // milliseconds since 1970-01-01 00:00 UTC
    AuthUser user;
};

// Strict decoders: every field required with its JSON type ("expiresAt" any
// number); unknown keys are ignored. Throw JsonDecodeError otherwise.
AuthUser decodeAuthUser(const QJsonObject& object);
AuthTokenResponse decodeAuthTokenResponse(const QByteArray& body);
QJsonObject encodeAuthUser(const AuthUser& user);

// Why an account operation failed. The first three kinds are the account
// client's own errors; the others carry the text of the layer that failed
// (networking, decoding) and are shown as they come.
class AuthError {
public:
    enum class Kind {
        Server,       // the service's own "error" text, or the HTTP fallback text
        NotSignedIn,  // "Sign in to chat."
        InvalidURL,   // "Auth server URL is invalid."
        Network,      // transport failure: no connection, time-out, TLS
        Decoding,     // a 2xx body that is not what was expected
        Cancelled,    // the request was cancelled by clearSession
    };

    static AuthError server(QString message) { return AuthError(Kind::Server, std::move(message)); }
    static AuthError notSignedIn() { return AuthError(Kind::NotSignedIn, {}); }
    static AuthError invalidURL() { return AuthError(Kind::InvalidURL, {}); }
    static AuthError network(QString text) { return AuthError(Kind::Network, std::move(text)); }
    static AuthError decoding(QString text) { return AuthError(Kind::Decoding, std::move(text)); }
    static AuthError cancelled();

    Kind kind() const { return kind_; }
    // The text the person sees, unchanged from its source.
    QString description() const;
    // True for Server, NotSignedIn and InvalidURL: the client's own errors.
    bool isAccountError() const;

    bool operator==(const AuthError&) const = default;

private:
    AuthError(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    QString message_;
};

// A value or the error that stopped it.
template <typename T>
class AuthResult {
public:
    AuthResult(T value) : v_(std::move(value)) {}
    AuthResult(AuthError error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    const T& value() const { return std::get<0>(v_); }
    const AuthError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, AuthError> v_;
};

using AuthStatus = AuthResult<std::monostate>;
inline AuthStatus authSuccess() { return AuthStatus(std::monostate{}); }

}  // namespace orvel

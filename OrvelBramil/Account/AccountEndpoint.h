#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkReply;

namespace orvel {

// Where the account service lives. Read afresh on every call so that a changed
// setting applies to the next request. Main thread or any thread (QSettings).

// The settings key of the base URL and its built-in default (an https URL
// without a path). The default lives only here.
inline constexpr const char* kAccountAPIBaseURLKey = "orvel.auth.apiBaseURL";
QString defaultAccountAPIBaseURL();

// The environment variable through which a launcher (./run with its local
// stand-in service) supplies a base URL while the person has configured none.
inline constexpr const char* kAccountAPIBaseURLEnvironment = "ORVEL_AUTH_API_BASE_URL";

// The setting "orvel.auth.apiBaseURL" trimmed of white space and line breaks
// when it is non-empty and parses; else the launcher's variable by the same
// rule; else the built-in default. Never fails.
QUrl accountAPIBaseURL();

// Whether requests may go to `base`: https, or http to a loopback host
// (127.0.0.0/8, ::1, "localhost"). Passwords and tokens never travel in clear.
bool isPermittedServiceURL(const QUrl& base);
// The whole rule a request's address must pass before a password or token is
// sent to it: a valid URL with a host, permitted as above. Everything that
// sends one (the account client, the model list, the agent's model calls)
// applies this same rule; "Auth server URL is invalid." otherwise.
bool isPermittedRequestURL(const QUrl& url);

// An account path ("/api/native/sign-in") resolved against the base as an
// RFC 3986 reference, so it replaces the base's own path. nullopt when the
// result is not a valid permitted URL ("Auth server URL is invalid.").
std::optional<QUrl> accountEndpointURL(const QString& absolutePath);

// A gateway path ("api/gateway/v1/models") appended to the base's own path
// with exactly one "/" between them. nullopt as above.
std::optional<QUrl> gatewayEndpointURL(const QString& relativePath);

// A request to `url` (one that passed isPermittedRequestURL) that never
// follows a redirect: the service could otherwise send the password or token
// on to any host, in clear. A 3xx answer is then a failed request like any
// other status outside 2xx. Every account and model-list request is made
// through this; the model client's own exchanges never follow one either.
QNetworkRequest serviceRequest(const QUrl& url);

// Header values must not carry CR, LF or NUL: a value from outside (a token, a
// model id) could otherwise add headers of its own.
bool isSafeHeaderValue(const QString& value);

// "Bearer <token>", or nullopt when the token is not a safe header value.
std::optional<QByteArray> bearerAuthorization(const QString& token);

// The text of a transport failure (no status): Qt reports its transfer
// time-out as a cancellation, which is named here for what it is.
QString transportFailureText(const QNetworkReply& reply);

}  // namespace orvel

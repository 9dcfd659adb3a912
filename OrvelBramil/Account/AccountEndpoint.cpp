/*
 * Turns a path into an address a request may go to, and builds the request and its bearer header.
 * The base URL comes from the setting, the environment or the built-in default. The two endpoint
 * builders join a path to it in different ways, then both pass the result through the same
 * permission check. No state is kept between calls.
 */
#include "OrvelBramil/Account/AccountEndpoint.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QSettings>

namespace orvel {

namespace {

// Trimmed of white space and line breaks; nullopt when nothing usable remains.
std::optional<QUrl> parsedBase(const QString& raw) {
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress reads only literal addresses and looks nothing up, so any other host name gives
    // a null address and false.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QUrl> permitted(const QUrl& url) {
    if (!isPermittedRequestURL(url))
        return std::nullopt;
    return url;
}

}  // namespace

QString defaultAccountAPIBaseURL() { return QStringLiteral("https://account.orvel.computer"); }

QUrl accountAPIBaseURL() {
    const QSettings settings;
    if (auto url = parsedBase(settings.value(QLatin1String(kAccountAPIBaseURLKey)).toString()))
        return *url;
    if (auto url = parsedBase(qEnvironmentVariable(kAccountAPIBaseURLEnvironment)))
        return *url;
    return QUrl(defaultAccountAPIBaseURL());
}

bool isPermittedServiceURL(const QUrl& base) {
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(base.host());
}

bool isPermittedRequestURL(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() && isPermittedServiceURL(url);
}

std::optional<QUrl> accountEndpointURL(const QString& absolutePath) {
    const QUrl reference(absolutePath, QUrl::StrictMode);
    if (!reference.isValid())
        return std::nullopt;
    return permitted(accountAPIBaseURL().resolved(reference));
}

std::optional<QUrl> gatewayEndpointURL(const QString& relativePath) {
    QUrl url = accountAPIBaseURL();
    // The encoded path and TolerantMode below belong together: setPath's default mode would turn
    // the "%" of "%20" into "%25". With base path "/x", "/api/v1" gives "/x/api/v1".
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    QString tail = relativePath;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    url.setPath(path + tail, QUrl::TolerantMode);
    return permitted(url);
}

QNetworkRequest serviceRequest(const QUrl& url) {
    QNetworkRequest request(url);
    // Qt 6 follows redirects by default, so this must be set explicitly.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

bool isSafeHeaderValue(const QString& value) {
    for (const QChar c : value) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return false;
    }
    return true;
}

std::optional<QByteArray> bearerAuthorization(const QString& token) {
    if (!isSafeHeaderValue(token))
        return std::nullopt;
    return QByteArrayLiteral("Bearer ") + token.toUtf8();
}

QString transportFailureText(const QNetworkReply& reply) {
    // An abort() of our own reports OperationCanceledError too.
    if (reply.error() == QNetworkReply::OperationCanceledError || reply.error() == QNetworkReply::TimeoutError)
        return QStringLiteral("The request timed out.");
    return reply.errorString();
}

}  // namespace orvel

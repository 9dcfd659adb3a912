/*
 * Decides by scheme and host which addresses a tab may load, and reduces an address to a site
 * string that can be compared.
 */
#include "OrvelBramil/WorkspaceTabs/WebPage.h"

namespace orvel {

bool isLoadableBrowserAddress(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("about") && url.path() == QLatin1String("blank");
}

QString siteOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int port = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    if (port < 0 || url.host().isEmpty())
        return {};
    // The port is always written, so an https address without one and the same address with :443
    // give equal strings.
    return scheme + QLatin1String("://") + url.host(QUrl::FullyEncoded).toLower() + QLatin1Char(':') +
           QString::number(url.port(port));
}

}  // namespace orvel

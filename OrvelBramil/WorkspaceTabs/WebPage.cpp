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

}  // namespace orvel

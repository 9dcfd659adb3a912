/*
 * Turns the text given for a page into a URL by taking it whole, searching for it or prefixing
 * https, then checks that the result may be loaded.
 */
#include "OrvelBramil/Agent/Tools/AgentAddressStandin.h"

#include "OrvelBramil/Workspace/WebPage.h"


namespace orvel {

AgentAddressStandin resolveAgentAddressStandin(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {std::nullopt, QStringLiteral("No address given.")};
    if (trimmed == QLatin1String("about:blank"))
        return {QUrl(trimmed), {}};
    QUrl url;
    const QUrl parsed(trimmed, QUrl::StrictMode);
    // "localhost:8080" parses with the scheme "localhost", but ":80" follows it instead of "://",
    // so it goes on to get https in front.
    if (parsed.isValid() && !parsed.scheme().isEmpty() && trimmed.mid(parsed.scheme().size(), 3) == QLatin1String("://")) {
        url = parsed;
    } else if (trimmed.contains(QLatin1Char(' '))) {
        url = QUrl(QStringLiteral("https://www.google.com/search?q=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(trimmed)),
                   QUrl::StrictMode);
    } else {
        url = QUrl(QStringLiteral("https://") + trimmed, QUrl::StrictMode);
    }
    if (!isLoadableBrowserAddress(url))
        return {std::nullopt, QStringLiteral("The agent can only open http, https and about:blank addresses.")};
    return {url, {}};
}

}  // namespace orvel

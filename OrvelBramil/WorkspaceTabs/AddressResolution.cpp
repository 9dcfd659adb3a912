#include "OrvelBramil/WorkspaceTabs/AddressResolution.h"

#include <QSettings>

namespace orvel {
namespace {

// Space separators, tab and the line breaks: what is trimmed from both ends.
bool isAddressSpace(QChar c) {
    const char16_t u = c.unicode();
    if (u == u'\t' || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029)
        return true;
    return c.category() == QChar::Separator_Space;
}

QString trimAddress(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isAddressSpace(text[begin]))
        ++begin;
    while (end > begin && isAddressSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// "scheme:" followed by "//": the text names an authority, even an empty one
// («file:///x»); «localhost:3000» has a scheme but none.
bool hasSchemeAndAuthority(const QString& text, const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme.isEmpty())
        return false;
    return text.mid(scheme.size(), 3) == QLatin1String("://");
}

}  // namespace

QString defaultSearchHost() {
    QSettings settings;
    const QString host = settings.value(QStringLiteral("orvel.browser.searchHost")).toString().trimmed();
    return host.isEmpty() ? QStringLiteral("www.google.com") : host;
}

std::optional<QUrl> resolveAddress(const QString& text, const QString& searchHost) {
    const QString trimmed = trimAddress(text);
    if (trimmed.isEmpty())
        return std::nullopt;

    const QUrl parsed(trimmed, QUrl::StrictMode);
    if (parsed.isValid() && hasSchemeAndAuthority(trimmed, parsed))
        return parsed;

    QString address;
    if (trimmed.contains(QLatin1Char(' '))) {
        // The query characters of RFC 3986 stay, except those that would split
        // or change the value: & + = ;.
        const QByteArray encoded = QUrl::toPercentEncoding(trimmed, QByteArrayLiteral("!$'()*,:@/?"));
        address = QStringLiteral("https://") + searchHost + QStringLiteral("/search?q=") + QString::fromLatin1(encoded);
    } else {
        address = QStringLiteral("https://") + trimmed;
    }
    const QUrl result(address, QUrl::StrictMode);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

bool isAgentNavigable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.isValid() && !url.host().isEmpty();
    return url.toString() == QLatin1String("about:blank");
}

QString agentRefusal(const QUrl& url) {
    return QStringLiteral("The agent can open only http and https addresses and about:blank, not “%1”.")
        .arg(url.toString());
}

AgentAddress resolveAgentAddress(const QString& text, const QString& searchHost) {
    AgentAddress result;
    if (trimAddress(text) == QLatin1String("about:blank")) {
        result.url = QUrl(QStringLiteral("about:blank"));
        return result;
    }
    const std::optional<QUrl> url = resolveAddress(text, searchHost);
    if (!url) {
        result.error = QStringLiteral("“%1” isn’t an address that can be opened.").arg(trimAddress(text));
        return result;
    }
    if (!isAgentNavigable(*url)) {
        result.error = agentRefusal(*url);
        return result;
    }
    result.url = url;
    return result;
}

bool opensWithoutAsking(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

}  // namespace orvel

#include "OrvelBramil/WorkspaceTabs/AddressResolution.h"

#include <QRegularExpression>
#include <QSet>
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

// Schemes the web engine acts on itself. Their names are schemes wherever
// they begin a text, also before a number ("javascript:1", "file:3000/x"),
// never a host and port: the browser refuses them by name.
bool isEngineScheme(const QString& name) {
    static const QSet<QString> names{
        QStringLiteral("about"),       QStringLiteral("blob"),          QStringLiteral("chrome"),
        QStringLiteral("chrome-error"), QStringLiteral("chrome-extension"), QStringLiteral("chrome-untrusted"),
        QStringLiteral("data"),        QStringLiteral("devtools"),      QStringLiteral("file"),
        QStringLiteral("filesystem"),  QStringLiteral("ftp"),           QStringLiteral("http"),
        QStringLiteral("https"),       QStringLiteral("javascript"),    QStringLiteral("mailto"),
        QStringLiteral("qrc"),         QStringLiteral("view-source"),   QStringLiteral("ws"),
        QStringLiteral("wss"),
    };
    return names.contains(name.toLower());
}

// The scheme the text begins with ("data", "javascript", "FILE", "https"),
// or nothing when it begins with a host and port instead ("localhost:3000",
// "example.com:8080/x"): a scheme name and a colon followed by neither white
// space nor, unless the name is one the engine knows, a port number.
std::optional<QString> namedScheme(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?!\\s)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression port(QStringLiteral("^(?:[0-9]+(?:[/?#]|$)|$)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString name = match.captured(1);
    if (!isEngineScheme(name) && port.match(text.mid(match.capturedEnd())).hasMatch())
        return std::nullopt;
    return name;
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
    } else if (namedScheme(trimmed)) {
        // "https://" in front would make the scheme a host ("FILE:/tmp/x"
        // would become https://file/tmp/x) or user and password
        // ("mailto:ann@example.com" would go to example.com).
        return std::nullopt;
    } else if (trimmed.startsWith(QLatin1String("//"))) {
        // An address without its scheme ("//host/path") has its slashes: it
        // takes only the scheme, or its host would become part of the path.
        address = QStringLiteral("https:") + trimmed;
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

QString agentRefusal(const QUrl& url) { return agentRefusal(url.toString()); }

QString agentRefusal(const QString& address) {
    return QStringLiteral("The agent can open only http and https addresses and about:blank, not “%1”.").arg(address);
}

AgentAddress resolveAgentAddress(const QString& text, const QString& searchHost) {
    AgentAddress result;
    const QString trimmed = trimAddress(text);
    if (trimmed == QLatin1String("about:blank")) {
        result.url = QUrl(QStringLiteral("about:blank"));
        return result;
    }
    // An address in another scheme is refused as what it is, before a text
    // with spaces could be taken for a search ("data:text/html,<p>a b</p>").
    if (const std::optional<QString> scheme = namedScheme(trimmed);
        scheme && scheme->compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 &&
        scheme->compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        result.error = agentRefusal(trimmed);
        result.refused = true;
        return result;
    }
    const std::optional<QUrl> url = resolveAddress(text, searchHost);
    if (!url) {
        result.error = QStringLiteral("“%1” isn’t an address that can be opened.").arg(trimmed);
        return result;
    }
    if (!isAgentNavigable(*url)) {
        result.error = agentRefusal(*url);
        result.refused = true;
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

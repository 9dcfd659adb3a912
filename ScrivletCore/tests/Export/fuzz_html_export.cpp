// Fuzzes the HTML export with any text: it must finish, and whatever the input
// holds, the fragment carries no markup of the document's own and anchors only to
// http, https and mailto.

#include "ScrivletCore/Export/MarkdownHTML.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

// Turns the fuzzer's bytes into text, exports it and aborts on markup outside the expected set,
// which the fuzzer then reports as a crash. Both callbacks echo what the document gave them, so
// hostile text also travels through image sources and link cards. The finished fragment is scanned
// twice with regular expressions, first for element names, then for link targets.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    scrivlet::MarkdownHTML::Options options;
    options.resolveImage = [](const QString& source) { return std::optional<QString>(source); };
    options.preview = [](const QString& destination) {
        return std::optional<scrivlet::MarkdownHTML::LinkCard>(
            scrivlet::MarkdownHTML::LinkCard{destination, destination, std::nullopt, destination, destination});
    };
    const QString html = scrivlet::MarkdownHTML::body(text, options);

    // Escaped text holds &lt; in place of the bracket, so a match is a tag the export wrote
    // itself, opening or closing. For </td> group 1 is the slash and group 2 is td.
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-z0-9]+)"));
    static const QStringList allowed{
        QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"),
        QStringLiteral("h6"), QStringLiteral("p"), QStringLiteral("br"), QStringLiteral("blockquote"),
        QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("li"), QStringLiteral("span"), QStringLiteral("pre"),
        QStringLiteral("code"), QStringLiteral("table"), QStringLiteral("colgroup"), QStringLiteral("col"),
        QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tr"), QStringLiteral("th"),
        QStringLiteral("td"), QStringLiteral("div"), QStringLiteral("b"), QStringLiteral("em"),
        QStringLiteral("strong"), QStringLiteral("del"), QStringLiteral("a"), QStringLiteral("img"),
        QStringLiteral("figure"), QStringLiteral("hr")};
    QRegularExpressionMatchIterator tags = tag.globalMatch(html);
    while (tags.hasNext()) {
        if (!allowed.contains(tags.next().captured(2)))
            std::abort();
    }
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    QRegularExpressionMatchIterator hrefs = href.globalMatch(html);
    while (hrefs.hasNext()) {
        const QString value = hrefs.next().captured(1).toLower();
        if (!value.startsWith(QStringLiteral("http://")) && !value.startsWith(QStringLiteral("https://")) &&
            !value.startsWith(QStringLiteral("mailto:")))
            std::abort();
    }
    return 0;
}

/*
 * Finds web, ftp and mail addresses in a range of plain text. A broad pattern proposes matches,
 * each is trimmed of trailing punctuation, completed with a scheme if it has none, and kept only
 * if it parses strictly as a URL.
 */
#include "ScrivletCore/Styling/LinkDetector.h"

#include <QRegularExpression>

namespace scrivlet {

namespace {

const QRegularExpression& linkPattern() {
    // Built once and shared by all calls. The named groups tell the caller which scheme is
    // missing.
    static const QRegularExpression pattern(
        QStringLiteral("\\b(?:(?<scheme>(?:https?|ftp)://[^\\s<>\"]+|mailto:[^\\s<>\"]+)"
                       "|(?<www>www\\.[^\\s<>\"]+)"
                       "|(?<mail>[\\w.%+-]+@[\\w-]+(?:\\.[\\w-]+)+))"),
        QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Leaves out what a sentence puts after an address.
qsizetype trimmedLength(QStringView match) {
    qsizetype length = match.size();
    while (length > 0) {
        const QChar last = match[length - 1];
        if (QStringView(u".,;:!?'\"").contains(last)) {
            --length;
            continue;
        }
        if (last == u')' || last == u']') {
            const QChar open = last == u')' ? u'(' : u'[';
            const QStringView kept = match.left(length);
            if (kept.count(open) < kept.count(last)) {
                --length;
                continue;
            }
        }
        break;
    }
    return length;
}

}  // namespace

QList<DetectedLink> detectLinks(const QString& text, TextRange range) {
    QList<DetectedLink> links;
    // Clamping the start first keeps the length limit from going negative.
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype length = std::clamp<qsizetype>(range.length, 0, text.size() - start);
    // The searched range is the whole subject: nothing outside it is seen.
    const QString subject = QString::fromRawData(text.constData() + start, length);
    QRegularExpressionMatchIterator it = linkPattern().globalMatch(subject);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype kept = trimmedLength(match.capturedView(0));
        if (kept == 0)
            continue;
        const QString found = match.captured(0).left(kept);
        QString address = found;
        if (match.capturedLength(QStringLiteral("www")) > 0)
            address.prepend(QStringLiteral("http://"));
        else if (match.capturedLength(QStringLiteral("mail")) > 0)
            address.prepend(QStringLiteral("mailto:"));
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid())
            continue;
        // The range is in the whole text's positions and covers the typed characters only, without
        // an added scheme.
        links.append({{start + match.capturedStart(0), kept}, url});
    }
    return links;
}

}  // namespace scrivlet

/*
 * Maps document kinds to MIME type names, and those names to file suffixes and dialog filters.
 * Most names come from asking the MIME database about a sample file name, with a fixed fallback,
 * so they can differ between systems.
 */
#include "OrvelBramil/AppShell/DocumentContentTypes.h"

#include <QMimeDatabase>

namespace orvel {

namespace {

// Only the extension is looked at, so the file need not exist. The default type means an unknown
// extension and gives way to the fallback.
QString typeForName(const QString& fileName, const QString& fallback) {
    QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : fallback;
}

}  // namespace

QString markdownContentType() { return typeForName(QStringLiteral("x.md"), QStringLiteral("net.daringfireball.markdown")); }

QString deckContentType() { return typeForName(QStringLiteral("x.qdf.json"), QStringLiteral("application/json")); }

QStringList sheetContentTypes() {
    return {typeForName(QStringLiteral("x.xlsx"), QStringLiteral("application/octet-stream")),
            typeForName(QStringLiteral("x.xlsm"), QStringLiteral("application/octet-stream")),
            QStringLiteral("text/csv"), typeForName(QStringLiteral("x.tsv"), QStringLiteral("text/csv"))};
}

// When the database has no separate type for decks, "application/json" is in this list twice.
QStringList documentContentTypes() {
    QStringList types = {QStringLiteral("text/plain"), markdownContentType(), deckContentType(),
                         QStringLiteral("application/json")};
    types += sheetContentTypes();
    return types;
}

QString defaultSuffixForContentType(const QString& contentType) {
    if (contentType == markdownContentType() || contentType == QLatin1String("net.daringfireball.markdown"))
        return QStringLiteral("md");
    // Tested before the database is asked, so plain JSON gets the deck suffix too.
    if (contentType == QLatin1String("application/json"))
        return QStringLiteral("qdf.json");
    if (contentType == QLatin1String("text/plain"))
        return QStringLiteral("txt");
    QMimeType type = QMimeDatabase().mimeTypeForName(contentType);
    return type.isValid() ? type.preferredSuffix() : QString();
}

QString nameFilterForContentType(const QString& contentType) {
    const QString suffix = defaultSuffixForContentType(contentType);
    if (suffix.isEmpty())
        return QStringLiteral("All files (*)");
    QMimeType type = QMimeDatabase().mimeTypeForName(contentType);
    // A type can have a suffix without being in the database: the fallback Markdown identifier
    // then gives "net.daringfireball.markdown (*.md)".
    QString label = type.isValid() && !type.comment().isEmpty() ? type.comment() : contentType;
    return QStringLiteral("%1 (*.%2)").arg(label, suffix);
}

}  // namespace orvel

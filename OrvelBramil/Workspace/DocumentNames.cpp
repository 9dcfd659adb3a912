/*
 * Sorts paths into kinds of document by their names alone, and resolves paths against the file
 * system. The kinds are not exclusive: a path ending in .qdf.md passes both the deck test and the
 * Markdown test, so a caller that tells them apart must ask about decks first.
 */
#include "OrvelBramil/Workspace/DocumentNames.h"

#include "OrvelBramil/Foundation/SystemPath.h"

#include <QDir>
#include <QFileInfo>

namespace orvel::documentnames {

QString lastPathComponent(const QString& path) {
    QString trimmed = path;
    // One slash is kept, so "/a/b//" becomes "/a/b" and "//" comes down to "/".
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return QString();
    // Without a slash lastIndexOf() gives -1, so the whole name is kept.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString lowerExtension(const QString& path) {
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name of ".profile" gives "profile", and "notes." gives an empty string.
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

bool isDeckPath(const QString& path) {
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".qdf.json")) || lower.endsWith(QLatin1String(".qdf.json.txt")) ||
           lower.endsWith(QLatin1String(".qdf.md"));
}

bool isWorkbookPath(const QString& path) {
    const QString ext = lowerExtension(path);
    return ext == QLatin1String("xlsx") || ext == QLatin1String("xlsm") || ext == QLatin1String("csv") ||
           ext == QLatin1String("tsv");
}

bool isLegacyWorkbookPath(const QString& path) { return lowerExtension(path) == QLatin1String("xls"); }

bool isMarkdownPath(const QString& path) {
    const QString ext = lowerExtension(path);
    return ext == QLatin1String("md") || ext == QLatin1String("markdown") || ext == QLatin1String("mdown");
}

QString resolvedPath(const QString& path) {
    const QString canonical = canonicalPath(path);
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

}  // namespace orvel::documentnames

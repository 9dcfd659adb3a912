/*
 * Fills in a dropped file's type and name where the caller gave none, and writes the Markdown that
 * links to it or embeds it.
 */
#include "OrvelBramil/WorkspaceTabs/Standins/DroppedFile.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace orvel {

DroppedFile::DroppedFile(const QUrl& fileURL, const std::optional<QString>& type, const std::optional<QString>& shownName)
    : url(fileURL) {
    if (type) {
        contentType = *type;
    } else {
        contentType = QMimeDatabase().mimeTypeForFile(fileURL.toLocalFile()).name();
    }
    name = shownName ? *shownName : QFileInfo(fileURL.toLocalFile()).fileName();
}

bool DroppedFile::isImage() const {
    const QMimeType type = QMimeDatabase().mimeTypeForName(contentType);
    if (contentType.startsWith(QLatin1String("image/")))
        return true;
    // Catches types named outside "image/" that the MIME database derives from PNG.
    return type.isValid() && type.inherits(QStringLiteral("image/png"));
}

QString DroppedFile::markdownLink(const QString& path) const {
    // Parentheses are left out of the kept characters because a bare ")" could end the link target
    // early: "a (1).png" becomes "a%20%281%29.png".
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(path, QByteArrayLiteral("!$&'*+,/:=@")));
    if (isImage())
        return QStringLiteral("![](") + encoded + QLatin1Char(')');
    QString label = name;
    label.replace(QLatin1Char('['), QLatin1String("\\["));
    label.replace(QLatin1Char(']'), QLatin1String("\\]"));
    return QLatin1Char('[') + label + QStringLiteral("](") + encoded + QLatin1Char(')');
}

}  // namespace orvel

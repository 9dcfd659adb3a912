/*
 * Derives a dropped file's name and type from its URL and writes the Markdown that links to it.
 * The constructor fills in whatever the caller left out, and isImage then reads the stored type to
 * choose between the two link forms in markdownLink. Types come from names alone; the file is not
 * opened.
 */
#include "ScrivletCore/Services/DroppedFile.h"

#include <QMimeDatabase>

namespace scrivlet {

namespace {

QString lastPathComponent(const QUrl& url) {
    QString path = url.path();
    // Trailing slashes go first, so "/a/b/" gives "b", while a lone "/" is kept whole.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 || path.size() == 1 ? path : path.mid(slash + 1);
}

}  // namespace

DroppedFile::DroppedFile(const QUrl& url, const std::optional<QString>& contentType, const std::optional<QString>& name)
    : url_(url),
      contentType_(contentType ? contentType : contentTypeForFileName(lastPathComponent(url))),
      name_(name ? *name : lastPathComponent(url)) {}

std::optional<QString> DroppedFile::contentTypeForFileName(const QString& fileName) {
    // Only the extension counts: whole-name patterns ("README", "Makefile") and
    // names that merely start with a dot (".profile") name no type.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Refuses no dot (-1), a leading dot (0) and a final dot, which leaves an empty extension.
    if (dot <= 0 || dot == fileName.size() - 1)
        return std::nullopt;
    // A fixed base name keeps whole-name patterns from matching; "a.tar.gz" is looked up as
    // "file.gz".
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("file") + fileName.mid(dot), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type.name();
}

bool DroppedFile::isImage() const {
    if (!contentType_)
        return false;
    if (contentType_->startsWith(QLatin1String("image/")))
        return true;
    // A name the database does not know gives an invalid type without ancestors, hence false.
    const QMimeType type = QMimeDatabase().mimeTypeForName(*contentType_);
    for (const QString& ancestor : type.allAncestors()) {
        if (ancestor.startsWith(QLatin1String("image/")))
            return true;
    }
    return false;
}

QString DroppedFile::markdownLink(const QString& path) const {
    // The URL path characters beyond the unreserved ones, less "(" and ")".
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(path, QByteArrayLiteral("!$&'*+,/:=@")));
    if (isImage())
        return QStringLiteral("![](") + encoded + u')';
    QString label;
    label.reserve(name_.size() + 8);
    for (const QChar c : name_) {
        // The backslash is escaped as well, or one in the name could cancel the escape added after
        // it: "a[1]" becomes "a\[1\]".
        if (c == u'\\' || c == u'[' || c == u']')
            label += u'\\';
        // The two Unicode separators are tested by name because they are not in the control
        // category.
        label += c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
                     ? QChar(u' ')
                     : c;
    }
    return u'[' + label + QStringLiteral("](") + encoded + u')';
}

}  // namespace scrivlet

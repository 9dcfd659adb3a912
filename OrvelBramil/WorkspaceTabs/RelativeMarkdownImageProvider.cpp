/*
 * Maps an image source written in a document to a local path and asks the shared picture cache for
 * it. http and https sources, blank ones, and relative ones without a base folder end as none
 * before the cache is asked.
 */
#include "OrvelBramil/WorkspaceTabs/RelativeMarkdownImageProvider.h"

#include "OrvelBramil/Foundation/SystemPath.h"

#include <QDir>

namespace orvel {

std::optional<QString> RelativeMarkdownImageProvider::imagePath(const QString& source) const {
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.isValid() ? url.scheme().toLower() : QString();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return std::nullopt;
    if (scheme == QLatin1String("file"))
        return pathOfFileURL(url);
    // An absolute path is taken as written, its percent signs included; only relative sources are
    // decoded.
    if (trimmed.startsWith(QLatin1Char('/')))
        return trimmed;
    if (!baseDirectory_)
        return std::nullopt;
    // The escapes are the name's bytes, which need not be UTF-8.
    const QString decoded = pathFromSystem(QByteArray::fromPercentEncoding(systemPath(trimmed)));
    // With the folder /home/a/notes, "my%20pic.png" becomes "/home/a/notes/my pic.png".
    return QDir(baseDirectory_->toLocalFile()).filePath(decoded);
}

std::optional<QImage> RelativeMarkdownImageProvider::image(const QString& source) const {
    const std::optional<QString> path = imagePath(source);
    if (!path)
        return std::nullopt;
    return NamedPictureCache::shared().picture(*path, awaited_.get());
}

QVariant RelativeMarkdownImageProvider::fingerprint() const {
    return QVariantList{baseDirectory_ ? baseDirectory_->toLocalFile() : QString(),
                        NamedPictureCache::shared().generation()};
}

}  // namespace orvel

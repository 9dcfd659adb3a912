#pragma once

#include "ScrivletCore/Services/Providers.h"

#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace orvel {

// The Markdown editor's image provider: finds the image for an image source
// written in a document. Local files only; relative sources (percent-escapes
// decoded) against the document's folder. Remote images are never loaded.
// Main thread; reads the file on every call and keeps no cache.
class RelativeMarkdownImageProvider final : public scrivlet::ImageProvider {
public:
    explicit RelativeMarkdownImageProvider(std::optional<QUrl> baseDirectory) : baseDirectory_(std::move(baseDirectory)) {}

    // The local file a source names, or none (remote, blank, or relative in an
    // untitled document).
    std::optional<QString> imagePath(const QString& source) const;
    // The image read from imagePath(); none when it cannot be read.
    std::optional<QImage> image(const QString& source) const;
    // The same, for the editor: only the request's source counts.
    std::optional<QImage> image(const scrivlet::ImageRequest& request) const override { return image(request.source); }
    // The folder's path as text (empty for an untitled document): changes
    // exactly when the document's folder changes.
    QVariant fingerprint() const override;

    const std::optional<QUrl>& baseDirectory() const { return baseDirectory_; }

private:
    std::optional<QUrl> baseDirectory_;
};

}  // namespace orvel

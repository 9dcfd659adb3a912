#pragma once

#include "OrvelBramil/WorkspaceTabs/NamedPictures.h"
#include "ScrivletCore/Services/Providers.h"

#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

namespace orvel {

// The Markdown editor's image provider: finds the image for an image source
// written in a document. Local files only; relative sources (percent-escapes
// decoded) against the document's folder. Remote images are never loaded.
// Pictures come through NamedPictureCache: only from regular files, never
// waiting on what a path names, read once per state of the file; one being
// read beside the main thread is no image until it arrives, and its path goes
// into `awaited` (when given) for the view to restyle then. Main thread.
class RelativeMarkdownImageProvider final : public scrivlet::ImageProvider {
public:
    explicit RelativeMarkdownImageProvider(std::optional<QUrl> baseDirectory,
                                           std::shared_ptr<AwaitedPictures> awaited = nullptr)
        : baseDirectory_(std::move(baseDirectory)), awaited_(std::move(awaited)) {}

    // The local file a source names, or none (remote, blank, or relative in an
    // untitled document).
    std::optional<QString> imagePath(const QString& source) const;
    // The picture of imagePath(); none when there is none (or not yet).
    std::optional<QImage> image(const QString& source) const;
    // The same, for the editor: only the request's source counts.
    std::optional<QImage> image(const scrivlet::ImageRequest& request) const override { return image(request.source); }
    // The folder's path as text (empty for an untitled document), and the
    // cache's generation: changes when the document's folder changes and when
    // pictures that were being read arrive.
    QVariant fingerprint() const override;

    const std::optional<QUrl>& baseDirectory() const { return baseDirectory_; }

private:
    std::optional<QUrl> baseDirectory_;
    std::shared_ptr<AwaitedPictures> awaited_;
};

}  // namespace orvel

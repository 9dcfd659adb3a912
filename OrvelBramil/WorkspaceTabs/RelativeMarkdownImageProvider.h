#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvel {

// Finds the image for an image source written in a Markdown document: local
// files only; relative sources (percent-escapes decoded) against the
// document's folder. Remote images are never loaded. Main thread; reads the
// file on every call.
class RelativeMarkdownImageProvider {
public:
    explicit RelativeMarkdownImageProvider(std::optional<QUrl> baseDirectory) : baseDirectory_(std::move(baseDirectory)) {}

    // The local file a source names, or none (remote, blank, or relative in an
    // untitled document).
    std::optional<QString> imagePath(const QString& source) const;
    // The image read from imagePath(); none when it cannot be read.
    std::optional<QImage> image(const QString& source) const;
    // Changes exactly when the document's folder changes.
    QString fingerprint() const;

    const std::optional<QUrl>& baseDirectory() const { return baseDirectory_; }

private:
    std::optional<QUrl> baseDirectory_;
};

}  // namespace orvel

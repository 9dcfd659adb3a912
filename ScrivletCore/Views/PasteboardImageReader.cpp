#include "ScrivletCore/Views/PasteboardImageReader.h"

#include "ScrivletCore/Services/DroppedFile.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>

namespace scrivlet::PasteboardImageReader {

namespace {

const QString pngType = QStringLiteral("image/png");
const QString tiffType = QStringLiteral("image/tiff");

std::optional<QByteArray> pngOf(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> decodedAsPNG(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    return pngOf(QImage::fromData(bytes));
}

}  // namespace

std::optional<QUrl> imageFileURL(const QMimeData& data) {
    if (!data.hasUrls())
        return std::nullopt;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        // The same type lookup as a dropped file's: by extension only, so a file
        // that is not there yet (or unreadable) still counts by its name.
        if (DroppedFile(url).isImage())
            return url;
    }
    return std::nullopt;
}

std::optional<QByteArray> imageData(const QMimeData& data) {
    const QStringList formats = data.formats();
    if (formats.contains(pngType)) {
        if (QByteArray png = data.data(pngType); !png.isEmpty())
            return png;
    }
    if (formats.contains(tiffType)) {
        if (std::optional<QByteArray> png = decodedAsPNG(data.data(tiffType)))
            return png;
    }
    // The flavour Qt itself turns into an image (application/x-qt-image).
    if (data.hasImage()) {
        if (std::optional<QByteArray> png = pngOf(qvariant_cast<QImage>(data.imageData())))
            return png;
    }
    for (const QString& format : formats) {
        if (format == pngType || format == tiffType)
            continue;
        // Text flavours are never pictures; decoding them would only cost time.
        if (format.startsWith(QLatin1String("text/")) || format == QLatin1String("text/uri-list"))
            continue;
        if (std::optional<QByteArray> png = decodedAsPNG(data.data(format)))
            return png;
    }
    return std::nullopt;
}

bool canPasteImage(const QMimeData& data) { return imageFileURL(data) || imageData(data); }

}  // namespace scrivlet::PasteboardImageReader

/*
 * Converts a formula's PNG and its measurements to property list bytes and back. Decoding has two
 * stages: decodeMathCacheFile checks the length, keys and value types, then decodeMathCacheImage
 * checks the numbers and the bitmap. A failure at either stage gives nothing, which the bridge
 * takes as a cache miss.
 */
#include "ScrivletLatex/MathCacheFile.h"

#include "ScrivletLatex/BinaryPropertyList.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

namespace scrivlet {

QByteArray encodeMathCacheFile(const MathCacheRecord& record) {
    // The decoder finds these values by key, so renaming one turns existing cache files into
    // misses.
    return writeBinaryPlistDictionary({
        {QStringLiteral("png"), PlistValue::fromData(record.png)},
        {QStringLiteral("w"), PlistValue::fromReal(record.width)},
        {QStringLiteral("h"), PlistValue::fromReal(record.height)},
        {QStringLiteral("b"), PlistValue::fromReal(record.baselineOffset)},
    });
}

std::optional<MathCacheRecord> decodeMathCacheFile(QByteArrayView bytes) {
    // The bridge reads up to one byte past the limit, so a file that grew after its size check is
    // refused here.
    if (bytes.size() > maxMathCacheFileBytes)
        return std::nullopt;
    const std::optional<QHash<QString, PlistValue>> dictionary = readBinaryPlistDictionary(bytes);
    if (!dictionary)
        return std::nullopt;
    const auto png = dictionary->constFind(QStringLiteral("png"));
    const auto w = dictionary->constFind(QStringLiteral("w"));
    const auto h = dictionary->constFind(QStringLiteral("h"));
    const auto b = dictionary->constFind(QStringLiteral("b"));
    const auto end = dictionary->constEnd();
    if (png == end || w == end || h == end || b == end)
        return std::nullopt;
    if (png->type != PlistValue::Type::data || !w->isNumber() || !h->isNumber() || !b->isNumber())
        return std::nullopt;
    return MathCacheRecord{png->data, w->number, h->number, b->number};
}

std::optional<MathCacheImage> decodeMathCacheImage(QByteArrayView bytes) {
    const std::optional<MathCacheRecord> record = decodeMathCacheFile(bytes);
    if (!record)
        return std::nullopt;
    // The type check lets NaN and infinity through. Width must be positive because it divides
    // below; the baseline offset may be zero or negative.
    if (!std::isfinite(record->width) || !std::isfinite(record->height) || !std::isfinite(record->baselineOffset) ||
        record->width <= 0 || record->height <= 0)
        return std::nullopt;
    // The header says how large the bitmap is before any pixel is decoded.
    QByteArray png = record->png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize pixels = reader.size();
    if (!pixels.isValid() || pixels.isEmpty() || pixels.width() > maxMathImageSide ||
        pixels.height() > maxMathImageSide)
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    // Points to pixels: what a screen or a printout could have, nothing wild.
    const double ratio = image.width() / record->width;
    // A bitmap 84 pixels wide for 42 points gives 2 and passes; for 1 point it gives 84 and is
    // refused.
    if (!(ratio >= 1.0 / 64 && ratio <= 64))
        return std::nullopt;
    image.setDevicePixelRatio(ratio);
    return MathCacheImage{image, QSizeF(record->width, record->height), record->baselineOffset};
}

}  // namespace scrivlet

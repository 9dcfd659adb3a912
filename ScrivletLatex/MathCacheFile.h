#pragma once

// One typeset formula as the LaTeX bridge keeps it on disk: a binary property
// list whose root dictionary holds "png" (data: the bitmap, PNG-encoded), and
// "w", "h" and "b" (reals: width, height and baseline offset in points). See
// docs/latex-image-cache.md. Plain functions: any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSizeF>

#include <optional>

namespace scrivlet {

struct MathCacheRecord {
    QByteArray png;
    double width = 0;
    double height = 0;
    double baselineOffset = 0;
};

QByteArray encodeMathCacheFile(const MathCacheRecord& record);

// Nothing unless the bytes are a binary property list whose root dictionary has
// "png" as data and "w", "h" and "b" as numbers (other keys are ignored).
std::optional<MathCacheRecord> decodeMathCacheFile(QByteArrayView bytes);

struct MathCacheImage {
    QImage image;  // its device pixel ratio makes its size in points width × height
    QSizeF size;   // points
    double baselineOffset = 0;
};

// Files larger than this are not read: a formula's bitmap is a few kilobytes.
inline constexpr qsizetype maxMathCacheFileBytes = 16 * 1024 * 1024;
// Neither side of a formula's bitmap may pass this many pixels.
inline constexpr int maxMathImageSide = 16384;

// The picture a cache file holds; nothing when the file does not decode, when its
// sizes are not finite and positive (a finite baseline), when its PNG is not one
// or is larger than maxMathImageSide on a side, or when its pixels per point are
// not between 1/64 and 64.
std::optional<MathCacheImage> decodeMathCacheImage(QByteArrayView bytes);

}  // namespace scrivlet

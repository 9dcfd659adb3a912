// The LaTeX cache reader on arbitrary bytes: a file in the cache folder may hold
// anything. It must answer, never read past the input, and give either nothing
// or a picture whose sizes hold.

#include "ScrivletLatex/MathCacheFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<scrivlet::MathCacheImage> image = scrivlet::decodeMathCacheImage(bytes)) {
        if (image->image.isNull() || !(image->size.width() > 0) || !(image->size.height() > 0) ||
            !std::isfinite(image->baselineOffset))
            std::abort();
    }
    return 0;
}

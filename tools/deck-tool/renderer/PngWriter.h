#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

class QImage;

namespace orvel::decktool {

// Pictures as the bytes of PNG files: 8-bit RGBA, the rows unfiltered, in one
// zlib stream made by deflatePixels. A slide is mostly flat colour, which
// deflate takes well as it is: the per-row filters a general PNG writer
// chooses among cost more time than they save there, and make the file
// larger (they win back about a sixth of a photograph's). An encoder keeps
// its buffers from one picture to the next, so a run of pictures of one size
// allocates once. One thread per encoder.
class PngEncoder {
public:
    PngEncoder() = default;
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    // The file of a picture in any 32-bit format (ARGB32_Premultiplied is
    // read as it is); empty when it cannot be made.
    QByteArray file(const QImage& picture);

private:
    std::vector<std::uint8_t> rows_;
    std::vector<std::uint8_t> compressed_;
};

}  // namespace orvel::decktool

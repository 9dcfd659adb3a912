/*
 * Turns a picture into a PNG file in memory. The pixels are brought to premultiplied ARGB,
 * rewritten row by row as straight RGBA behind a zero filter byte, deflated as one stream, then
 * framed as IHDR, IDAT and IEND chunks. The row and stream buffers are members that the next call
 * overwrites, so calls on one encoder must not overlap.
 */
#include "PngWriter.h"

#include "PixelDeflate.h"

#include <QImage>
#include <QRgb>

#include <libdeflate.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace orvel::decktool {

namespace {

void append32(QByteArray& out, std::uint32_t value) {
    const std::array<char, 4> bytes{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes.data(), 4);
}

// The length counts the data alone, while the checksum runs from the type to the end of the data,
// so `start` is taken between the two. For IEND the length is 0 and the checksum covers the four
// type bytes.
void appendChunk(QByteArray& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
    append32(out, std::uint32_t(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), qsizetype(size));
    append32(out, libdeflate_crc32(0, out.constData() + start, std::size_t(out.size() - start)));
}

}  // namespace

QByteArray PngEncoder::file(const QImage& picture) {
    const QImage image = picture.format() == QImage::Format_ARGB32_Premultiplied
                             ? picture
                             : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::size_t width = std::size_t(image.width());
    const std::size_t height = std::size_t(image.height());
    const std::size_t rowBytes = 1 + 4 * width;  // the filter type (0, none), then the pixels

    // The rows as PNG holds them, straight alpha, made in one pass. A slide
    // is opaque but for its corners: sixteen opaque pixels at a time take
    // the plain swap of red and blue, which the compiler does in vectors.
    rows_.resize(rowBytes * height);
    // A QRgb is 0xAARRGGBB, and PNG wants the bytes R, G, B, A in memory. On a little-endian
    // machine 0xFF112233 becomes 0xFF332211, stored as 11 22 33 FF.
    const auto rgba = [](QRgb pixel) {
        if constexpr (std::endian::native == std::endian::little)
            return (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
        else
            return (pixel << 8) | (pixel >> 24);
    };
    const auto straight = [&](QRgb pixel) { return rgba(qAlpha(pixel) == 255 ? pixel : qUnpremultiply(pixel)); };
    constexpr std::size_t kRun = 16;
    for (std::size_t y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(int(y)));
        std::uint8_t* out = rows_.data() + y * rowBytes;
        *out++ = 0;
        std::size_t x = 0;
        for (; x + kRun <= width; x += kRun) {
            // ANDing sixteen pixels leaves FF in the top byte just when none of them has a lower
            // alpha; a single translucent pixel sends the whole run through `straight`.
            QRgb opaque = 0xFF000000u;
            for (std::size_t k = 0; k < kRun; ++k) opaque &= in[x + k];
            std::array<std::uint32_t, kRun> made;
            if ((opaque >> 24) == 0xFF) {
                for (std::size_t k = 0; k < kRun; ++k) made[k] = rgba(in[x + k]);
            } else {
                for (std::size_t k = 0; k < kRun; ++k) made[k] = straight(in[x + k]);
            }
            std::memcpy(out + 4 * x, made.data(), sizeof made);
        }
        for (; x < width; ++x) {
            const std::uint32_t made = straight(in[x]);
            std::memcpy(out + 4 * x, &made, 4);
        }
    }
    deflatePixels(rows_.data(), rows_.size(), rowBytes, 4, compressed_);
    const std::size_t size = compressed_.size();

    std::array<std::uint8_t, 13> header{};
    for (int i = 0; i < 4; ++i) {
        header[std::size_t(i)] = std::uint8_t(width >> (24 - 8 * i));
        header[std::size_t(4 + i)] = std::uint8_t(height >> (24 - 8 * i));
    }
    header[8] = 8;  // bits per sample
    header[9] = 6;  // RGBA; compression, filter method and interlace 0
    QByteArray file("\x89PNG\r\n\x1A\n", 8);
    // The framing takes 57 bytes: 8 of signature, 25 for IHDR, 12 around the IDAT data and 12 for
    // IEND. The reserve therefore covers the appends below.
    file.reserve(qsizetype(size) + 64);
    appendChunk(file, "IHDR", header.data(), header.size());
    appendChunk(file, "IDAT", compressed_.data(), size);
    appendChunk(file, "IEND", nullptr, 0);
    return file;
}

}  // namespace orvel::decktool

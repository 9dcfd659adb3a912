#include "PngWriter.h"

#include <QImage>
#include <QRgb>

#include <libdeflate.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace orvel::decktool {

namespace {

// The quickest, and still smaller than the common writers' default for slides.
constexpr int kCompressionLevel = 1;

void append32(QByteArray& out, std::uint32_t value) {
    const std::array<char, 4> bytes{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes.data(), 4);
}

void appendChunk(QByteArray& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
    append32(out, std::uint32_t(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), qsizetype(size));
    append32(out, libdeflate_crc32(0, out.constData() + start, std::size_t(out.size() - start)));
}

}  // namespace

PngEncoder::PngEncoder() : compressor_(libdeflate_alloc_compressor(kCompressionLevel), libdeflate_free_compressor) {}

PngEncoder::~PngEncoder() = default;

QByteArray PngEncoder::file(const QImage& picture) {
    if (!compressor_)
        return {};
    const QImage image = picture.format() == QImage::Format_ARGB32_Premultiplied
                             ? picture
                             : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::size_t width = std::size_t(image.width());
    const std::size_t height = std::size_t(image.height());
    const std::size_t rowBytes = 1 + 4 * width;  // the filter type (0, none), then the pixels

    // The rows as PNG holds them, straight alpha, made in one pass.
    rows_.resize(rowBytes * height);
    for (std::size_t y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(int(y)));
        std::uint8_t* out = rows_.data() + y * rowBytes;
        *out++ = 0;
        for (std::size_t x = 0; x < width; ++x, out += 4) {
            const QRgb pixel = qAlpha(in[x]) == 255 ? in[x] : qUnpremultiply(in[x]);
            if constexpr (std::endian::native == std::endian::little) {
                // R, G, B, A in memory: red and blue trade places.
                const std::uint32_t rgba = (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
                std::memcpy(out, &rgba, 4);
            } else {
                out[0] = std::uint8_t(qRed(pixel));
                out[1] = std::uint8_t(qGreen(pixel));
                out[2] = std::uint8_t(qBlue(pixel));
                out[3] = std::uint8_t(qAlpha(pixel));
            }
        }
    }
    compressed_.resize(libdeflate_zlib_compress_bound(compressor_.get(), rows_.size()));
    const std::size_t size =
        libdeflate_zlib_compress(compressor_.get(), rows_.data(), rows_.size(), compressed_.data(), compressed_.size());
    if (size == 0)
        return {};

    std::array<std::uint8_t, 13> header{};
    for (int i = 0; i < 4; ++i) {
        header[std::size_t(i)] = std::uint8_t(width >> (24 - 8 * i));
        header[std::size_t(4 + i)] = std::uint8_t(height >> (24 - 8 * i));
    }
    header[8] = 8;  // bits per sample
    header[9] = 6;  // RGBA; compression, filter method and interlace 0
    QByteArray file("\x89PNG\r\n\x1A\n", 8);
    file.reserve(qsizetype(size) + 64);
    appendChunk(file, "IHDR", header.data(), header.size());
    appendChunk(file, "IDAT", compressed_.data(), size);
    appendChunk(file, "IEND", nullptr, 0);
    return file;
}

}  // namespace orvel::decktool

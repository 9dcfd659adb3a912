/*
 * Round-trip and size checks for deflatePixels. Pictures made by small byte functions are laid out
 * as PNG rows, compressed, then unpacked by zlib's own inflate, so the encoder is judged by an
 * independent decoder. The first test demands the exact bytes back over varied shapes; the second
 * bounds the stream's size at both extremes.
 */
#include "PixelDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

using orvel::decktool::deflatePixels;

namespace {

// What zlib's inflate makes of the stream, or a note of why it refused it.
std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& stream, std::size_t expected, std::string& why) {
    // The spare byte keeps the buffer non-empty when nothing is expected, and lets a stream that
    // unpacks one byte too long show up as a size mismatch.
    std::vector<std::uint8_t> out(expected + 1);
    uLongf size = uLongf(out.size());
    const int result = uncompress(out.data(), &size, stream.data(), uLong(stream.size()));
    // Left untouched on success, so the caller can compare it with an empty string.
    if (result != Z_OK) why = "inflate said " + std::to_string(result);
    out.resize(size);
    return out;
}

struct Picture {
    const char* name;
    std::size_t width, height, pixel;
    // The byte at (column byte, row) of a row, the filter byte aside.
    std::function<std::uint8_t(std::size_t, std::size_t, std::mt19937&)> byte;
};

// Rows as PNG lays them out: a filter byte, then the pixels.
std::vector<std::uint8_t> rowsOf(const Picture& picture) {
    // Seeded afresh for each picture, so a failing picture yields the same bytes on every run.
    std::mt19937 random(11);
    // For 1920 pixels of 4 bytes this is 7681: one filter byte and 7680 of pixels.
    const std::size_t stride = 1 + picture.width * picture.pixel;
    std::vector<std::uint8_t> rows(stride * picture.height);
    for (std::size_t y = 0; y < picture.height; ++y) {
        rows[y * stride] = 0;
        for (std::size_t x = 0; x < picture.width * picture.pixel; ++x)
            rows[y * stride + 1 + x] = picture.byte(x, y, random);
    }
    return rows;
}

}  // namespace

TEST(PixelDeflate, EveryPictureInflatesToItsBytes) {
    const auto flat = [](std::size_t x, std::size_t, std::mt19937&) { return std::uint8_t(x % 4 == 3 ? 255 : 40 + x % 4); };
    const auto noise = [](std::size_t, std::size_t, std::mt19937& r) { return std::uint8_t(r()); };
    const std::vector<Picture> pictures = {
        {"a flat slide", 1920, 1080, 4, flat},
        {"a flat slide with boxes and a ragged edge of text", 1920, 200, 4,
         [](std::size_t x, std::size_t y, std::mt19937& r) {
             // Boxes 120 pixels wide, repeating every 300, fill the first 10 of every 50 rows; x
             // counts bytes, hence x / 4 for the pixel.
             if (y % 50 < 10 && x / 4 % 300 < 120) return std::uint8_t(x % 4 == 3 ? 255 : 200);
             if (y % 17 == 3 && x / 4 % 9 < 3) return std::uint8_t(r() % 3 == 0 ? r() : 12);
             return std::uint8_t(x % 4 == 3 ? 255 : 30);
         }},
        {"noise, over many blocks", 700, 500, 4, noise},
        {"a horizontal gradient, every pixel new", 1920, 40, 4,
         [](std::size_t x, std::size_t, std::mt19937&) { return std::uint8_t(x % 4 == 3 ? 255 : x / 4 * 7 % 256); }},
        {"a vertical gradient, every row new", 64, 600, 4,
         [](std::size_t x, std::size_t y, std::mt19937&) { return std::uint8_t(x % 4 == 3 ? 255 : y % 256); }},
        {"rows longer than deflate can reach back", 9000, 6, 4, flat},
        {"three-byte pixels", 301, 77, 3,
         [](std::size_t x, std::size_t y, std::mt19937& r) { return std::uint8_t(y % 5 == 0 ? r() % 4 : x % 3); }},
        {"one pixel", 1, 1, 4, noise},
        {"one byte a row", 1, 3, 1, noise},
        {"no pixels", 0, 0, 4, noise},
        {"runs of one byte far past the longest match", 4000, 3, 1,
         [](std::size_t x, std::size_t, std::mt19937&) { return std::uint8_t(x < 3500 ? 0 : 1); }},
    };
    // Among the edges covered, a 9000-pixel row takes 36001 bytes, past deflate's 32768-byte
    // window, so the row above is out of reach; 3500 equal bytes exceed its longest match of 258;
    // and zero height gives an empty input.
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const std::vector<std::uint8_t> rows = rowsOf(picture);
        std::vector<std::uint8_t> stream{1, 2, 3};  // replaced, not added to
        deflatePixels(rows.data(), rows.size(), 1 + picture.width * picture.pixel, picture.pixel, stream);
        std::string why;
        // This must come before the check of why, which it fills in.
        EXPECT_EQ(inflated(stream, rows.size(), why), rows);
        EXPECT_EQ(why, "");
    }
}

TEST(PixelDeflate, AFlatSlideTakesLittleAndNoiseLittleMoreThanItsBytes) {
    const auto sizeOf = [](const Picture& picture) {
        const std::vector<std::uint8_t> rows = rowsOf(picture);
        std::vector<std::uint8_t> stream;
        deflatePixels(rows.data(), rows.size(), 1 + picture.width * picture.pixel, picture.pixel, stream);
        return std::pair{stream.size(), rows.size()};
    };
    const auto [flat, flatBytes] = sizeOf({"flat", 1920, 1080, 4, [](std::size_t x, std::size_t, std::mt19937&) {
                                              return std::uint8_t(x % 4 == 3 ? 255 : 90);
                                          }});
    // The rows are 8295480 bytes, so the stream must stay under 41477.
    EXPECT_LT(flat, flatBytes / 200);
    const auto [noise, noiseBytes] = sizeOf({"noise", 512, 512, 4, [](std::size_t, std::size_t, std::mt19937& r) {
                                                return std::uint8_t(r());
                                            }});
    // Random bytes hardly compress: 1049088 bytes may grow by less than 20981, which leaves room
    // for block overhead only.
    EXPECT_LT(noise, noiseBytes + noiseBytes / 50);
}

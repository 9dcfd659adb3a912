/*
 * Exercises image recognition from raw bytes, then the placement and display size of a picture.
 * Constructing a SheetImage reads format and pixel size from the header and throws a SheetError if
 * it cannot. One helper turns either outcome into a string, so most header tests compare a single
 * line of text. The later tests cover how the simple anchor and the exact drawing anchor affect
 * each other, and how a placement determines the pixel size.
 */
#include "RazadUved/Features/SheetImage.h"
#include "RazadUved/IO/SheetError.h"

#include "FeatureTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

using namespace razad;
using featuretest::pngHeader;

namespace {

// A file that cannot be opened gives empty bytes and no error, so the caller has to check for
// emptiness.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The error SheetImage(data) throws, as "case: path: detail".
std::string refusal(Bytes data) {
    // Success is reported as text as well, so a test that expects a refusal shows the size that
    // was read if the data is accepted instead.
    try {
        SheetImage image(std::move(data));
        return "accepted " + std::to_string(image.pixelWidth()) + "x" + std::to_string(image.pixelHeight());
    } catch (const SheetError& error) {
        if (error.kind() == SheetError::Kind::malformedPart) return "malformed: " + error.path() + ": " + error.detail();
        if (error.kind() == SheetError::Kind::unsupportedFeature) return "unsupported: " + error.detail();
        return "other: " + error.message();
    }
}

// Puts the start-of-image marker FF D8 in front, so the pieces hold only what follows it.
Bytes jpeg(std::initializer_list<std::initializer_list<std::uint8_t>> pieces) {
    Bytes d{0xFF, 0xD8};
    for (const auto& piece : pieces) d.insert(d.end(), piece.begin(), piece.end());
    return d;
}

const std::string unrecognized = "unsupported: unrecognized image format (PNG, JPEG and GIF are supported)";

}  // namespace

TEST(ImageSniff, SizesAgreeWithIdentifyOnTheCorpus) {
    const std::string folder = std::string(OB_TEST_DATA_DIR) + "/images/";
    std::ifstream sizes(folder + "sizes.txt");
    ASSERT_TRUE(sizes) << folder;
    std::string line;
    int checked = 0;
    while (std::getline(sizes, line)) {
        // Blank lines and lines starting with # carry no entry; the others hold a file name, width
        // and height separated by white space.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        std::int64_t width = 0, height = 0;
        fields >> name >> width >> height;
        const Bytes data = readFile(folder + name);
        // Stops here on a missing file, which would otherwise look like an unrecognized format.
        ASSERT_FALSE(data.empty()) << name;
        try {
            const SheetImage image(data);
            EXPECT_EQ(image.pixelWidth(), width) << name;
            EXPECT_EQ(image.pixelHeight(), height) << name;
            // The expected format is the file name up to its first dash or digit, so a name such
            // as gif-1.gif stands for gif. New corpus files must follow this pattern.
            const std::string expected = name.substr(0, name.find_first_of("-0123456789"));
            EXPECT_EQ(image.format().rawValue(), expected) << name;
            EXPECT_EQ(image.data(), data);
        } catch (const SheetError& error) {
            ADD_FAILURE() << name << ": " << error.message();
        }
        ++checked;
    }
    // Without a minimum count, an empty or truncated list would pass with nothing checked.
    EXPECT_GE(checked, 16);
}

TEST(ImageSniff, PngHeaders) {
    EXPECT_EQ(refusal(pngHeader(200, 100)), "accepted 200x100");
    // The signature takes 8 bytes, the chunk length and type another 8, and the width and height 4
    // each, 24 in all. One byte fewer cuts into the height.
    Bytes short23 = pngHeader(1, 1);
    short23.pop_back();
    EXPECT_EQ(refusal(short23), "malformed: image: PNG too short for IHDR");
    EXPECT_EQ(refusal(pngHeader(0, 5)), "malformed: image: image declares a zero dimension");
    EXPECT_EQ(refusal(pngHeader(5, 0)), "malformed: image: image declares a zero dimension");
    // Sizes are unsigned 32-bit.
    const SheetImage huge(pngHeader(0x80000001u, 0xFFFFFFFFu));
    // Both values exceed a signed 32-bit integer, so the sizes must be held in a wider type to
    // stay positive.
    EXPECT_EQ(huge.pixelWidth(), 2147483649);
    EXPECT_EQ(huge.pixelHeight(), 4294967295);
    EXPECT_EQ(huge.format(), SheetImage::Format::png());
    // Seven bytes of a signature are no PNG.
    EXPECT_EQ(refusal(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}), unrecognized);
}

TEST(ImageSniff, GifHeaders) {
    // GIF sizes are little-endian 16-bit values after the six signature bytes: 2C 01 is 0x012C, or
    // 300, and 05 00 is 5.
    Bytes gif{'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0x05, 0x00};
    EXPECT_EQ(refusal(gif), "accepted 300x5");
    gif[3] = '?';  // the version digits are not looked at
    EXPECT_EQ(refusal(gif), "accepted 300x5");
    // Nine bytes end in the middle of the height. Unlike a short PNG, this is reported as
    // unrecognized and not as malformed.
    EXPECT_EQ(refusal(Bytes(gif.begin(), gif.begin() + 9)), unrecognized);
    EXPECT_EQ(refusal(Bytes{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0}), unrecognized);
    EXPECT_EQ(refusal(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0}), "malformed: image: image declares a zero dimension");
}

TEST(ImageSniff, JpegMarkerScan) {
    // A segment length is big-endian and counts its own two bytes, so 00 06 covers the length and
    // the four letters. In the SOF segments the length is followed by one precision byte, then
    // height before width: sof2 has 00 11 for 17 and 01 2C for 300.
    const std::initializer_list<std::uint8_t> app0{0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'};
    const std::initializer_list<std::uint8_t> dht{0xFF, 0xC4, 0x00, 0x04, 0x00, 0x00};
    const std::initializer_list<std::uint8_t> sof2{0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x00, 0x11, 0x01, 0x2C, 0x01, 0x01};
    const std::initializer_list<std::uint8_t> sof0{0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x02, 0x00, 0x03, 0x01, 0x01};
    const std::initializer_list<std::uint8_t> sos{0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    // The DHT marker C4 lies among the SOF codes C0 to CF but is no frame header; taking the whole
    // span as SOF would read a size from the wrong segment.
    EXPECT_EQ(refusal(jpeg({app0, dht, sof2})), "accepted 300x17");
    EXPECT_EQ(refusal(jpeg({sof0})), "accepted 3x2");
    // Fill bytes before a marker and markers without a length are stepped over.
    EXPECT_EQ(refusal(jpeg({{0xFF, 0xFF, 0xFF}, app0, {0xFF, 0xD0, 0xFF, 0x01}, {0xFF}, sof0})), "accepted 3x2");
    // The frame header must come before the scan data.
    EXPECT_EQ(refusal(jpeg({app0, sos, sof0})), "malformed: image: JPEG has no readable SOF marker");
    // Cut off in or before the frame header.
    Bytes cut = jpeg({app0, sof2});
    // Removing three bytes takes the low byte of the width, leaving 01 of 01 2C, so the size
    // cannot be read.
    cut.resize(cut.size() - 3);
    EXPECT_EQ(refusal(cut), "malformed: image: JPEG has no readable SOF marker");
    EXPECT_EQ(refusal(jpeg({{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}})),
              "malformed: image: JPEG has no readable SOF marker");
    // A length of 1 is smaller than the two bytes of the length field itself. The scan ends there,
    // even though a good frame header follows.
    EXPECT_EQ(refusal(jpeg({{0xFF, 0xE1, 0x00, 0x01}, sof0})), "malformed: image: JPEG has no readable SOF marker");
    // A segment length running past the end ends the scan.
    EXPECT_EQ(refusal(jpeg({{0xFF, 0xE1, 0xFF, 0xFF}, sof0})), "malformed: image: JPEG has no readable SOF marker");
    EXPECT_EQ(refusal(jpeg({{0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x00, 0x00, 0x03, 0x01}})),
              "malformed: image: image declares a zero dimension");
    // Three bytes are too few to count as a JPEG, whereas the longer zero-filled data above is
    // recognized by FF D8 and then found malformed.
    EXPECT_EQ(refusal(Bytes{0xFF, 0xD8, 0xFF}), unrecognized);
    EXPECT_EQ(refusal(Bytes{}), unrecognized);
    EXPECT_EQ(refusal(Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), unrecognized);
}

TEST(ImageSniff, NewPicturesSitAtA1AtTheirOwnSize) {
    SheetImage image(pngHeader(200, 100));
    EXPECT_EQ(image.anchor(), SheetImage::Anchor::cell(CellRef{1, 1}, SheetImage::Sizing::original()));
    EXPECT_FALSE(image.drawingAnchor());
    EXPECT_EQ(image.format().mimeType(), "image/png");
    EXPECT_EQ(SheetImage::Format::jpeg().mimeType(), "image/jpeg");
    EXPECT_EQ(SheetImage::Format::gif().mimeType(), "image/gif");
    // A format without a named constant gets its type from the raw name, as image/ plus that name.
    EXPECT_EQ(SheetImage::Format("webp").mimeType(), "image/webp");
    EXPECT_EQ((ImagePlacement{ImagePlacement::Scaled{3, 4}}), (ImagePlacement{ImagePlacement::Scaled{3, 4}}));
    EXPECT_NE((ImagePlacement{ImagePlacement::FitCell{}}), (ImagePlacement{ImagePlacement::ResizeCellToFit{}}));
}

TEST(ImageSniff, SettingTheAnchorDropsTheFilesExactAnchor) {
    SheetImage image(pngHeader(200, 100));
    const DrawingAnchor exact = DrawingAnchor::oneCell(DrawingAnchor::Marker(0, 0, 5, 5), 952500, 952500);
    image.setDrawingAnchor(exact);
    EXPECT_EQ(image.drawingAnchor(), exact);
    // Neither this call, which stores the same anchor, nor the empty modification below changes
    // the placement, yet each drops the exact anchor.
    image.setAnchor(image.anchor());
    EXPECT_FALSE(image.drawingAnchor());
    image.setDrawingAnchor(exact);
    image.modifyAnchor([](SheetImage::Anchor&) {});
    EXPECT_FALSE(image.drawingAnchor());
    // The anchor and the exact anchor take part in equality and hashing.
    SheetImage other(pngHeader(200, 100));
    EXPECT_EQ(image, other);
    EXPECT_EQ(std::hash<SheetImage>{}(image), std::hash<SheetImage>{}(other));
    other.setDrawingAnchor(exact);
    EXPECT_NE(image, other);
}

TEST(ImageSniff, PixelSizeForEachPlacement) {
    SheetImage image(pngHeader(200, 100));
    using Size = SheetImage::PixelSize;
    EXPECT_EQ(image.pixelSize(), (Size{200, 100}));
    image.setAnchor(SheetImage::Anchor::cell(CellRef{2, 2}, SheetImage::Sizing::fitCell()));
    // Fitting keeps the proportions by using the smaller ratio: 64/200 is 0.32 and 20/100 is 0.2,
    // so 0.2 gives 40 by 20. The next line shows that it also enlarges, with a factor of 5.
    EXPECT_EQ(image.pixelSize(Size{64, 20}), (Size{40, 20}));
    EXPECT_EQ(image.pixelSize(Size{1000, 1000}), (Size{1000, 500}));
    EXPECT_EQ(image.pixelSize(), (Size{200, 100}));
    // A cell with a zero side offers nothing to fit into, so the picture keeps its own size, as it
    // does when no cell size is passed.
    EXPECT_EQ(image.pixelSize(Size{0, 20}), (Size{200, 100}));
    image.setAnchor(SheetImage::Anchor::cell(CellRef{2, 2}, SheetImage::Sizing::scaled(30, 7)));
    EXPECT_EQ(image.pixelSize(Size{64, 20}), (Size{30, 7}));
    image.setAnchor(SheetImage::Anchor::span(*CellRange::fromReference("A1:D9")));
    // The range's extent is not known here, so a spanning picture reports its own size and ignores
    // the cell size.
    EXPECT_EQ(image.pixelSize(Size{64, 20}), (Size{200, 100}));
    image.setAnchor(SheetImage::Anchor::absolute(CanvasRect{{10, 10}, 75, 30}));
    // The rectangle is converted by 4/3, as from points at 72 per inch to pixels at 96: 75 becomes
    // 100 and 30 becomes 40.
    EXPECT_EQ(image.pixelSize(), (Size{100, 40}));
}

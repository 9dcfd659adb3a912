/*
 * Recognizes PNG, GIF and JPEG data from the leading bytes, reads the pixel size out of the
 * headers without decoding the picture, and works out the size at which an image is shown.
 * Construction runs sniff on the bytes and throws when the format is unknown, the header is
 * unreadable or a dimension is zero, so a constructed image starts with a usable size. pixelSize
 * then combines that size with the anchor. The hashes at the end work through the nested variants
 * of anchor, sizing and placement.
 */
#include "RazadUved/Features/SheetImage.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/IO/SheetError.h"

#include <algorithm>

namespace razad {

namespace {

struct Sniffed {
    SheetImage::Format format;
    std::int64_t width;
    std::int64_t height;
};

// These readers do no bounds check, so the caller must first make sure the bytes exist. The bytes
// 01 2C read big-endian give 300, as do 2C 01 read little-endian.
std::uint32_t bigEndian16(const Bytes& d, std::size_t at) { return std::uint32_t(d[at]) << 8 | d[at + 1]; }
std::uint32_t littleEndian16(const Bytes& d, std::size_t at) { return std::uint32_t(d[at + 1]) << 8 | d[at]; }
std::uint32_t bigEndian32(const Bytes& d, std::size_t at) { return bigEndian16(d, at) << 16 | bigEndian16(d, at + 2); }

SheetError malformedImage(const char* detail) { return SheetError::malformedPart("image", detail); }

// Walks the marker segments after the start-of-image marker up to the first
// start-of-frame marker (any of C0-CF but C4, C8 and CC) and gives its
// height and width. Fill bytes (runs of FF before a marker) and the markers
// that carry no length (TEM, RST0-7, SOI) are stepped over; the scan gives up
// at the start of scan data or the end of the image, where no frame header
// can follow, at a segment length below 2, and near the end of the data.
std::optional<std::pair<std::int64_t, std::int64_t>> jpegFrameSize(const Bytes& d) {
    std::size_t pos = 2;
    while (true) {
        if (pos >= d.size() || d[pos] != 0xFF) return std::nullopt;
        while (pos + 1 < d.size() && d[pos + 1] == 0xFF) ++pos;
        // The farthest byte read in the rest of this pass is d[pos + 8], the low byte of the
        // width, so this one check covers the reads below.
        if (pos + 9 >= d.size()) return std::nullopt;
        const std::uint8_t marker = d[pos + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return std::pair<std::int64_t, std::int64_t>(bigEndian16(d, pos + 5), bigEndian16(d, pos + 7));
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        const std::uint32_t length = bigEndian16(d, pos + 2);
        if (length < 2) return std::nullopt;
        // The stored length counts its own two bytes but not the two of the marker. A segment at
        // position 2 with length 16 therefore puts the next marker at 20. Lengths below 2 were
        // refused above.
        pos += 2 + length;
    }
}

Sniffed sniff(const Bytes& d) {
    const std::size_t header = std::min<std::size_t>(d.size(), 32);
    if (header >= 8 && d[0] == 0x89 && d[1] == 0x50 && d[2] == 0x4E && d[3] == 0x47) {
        // Width and height take four bytes each at offsets 16 and 20, so 24 bytes are needed. The
        // 10 bytes required for GIF below likewise cover its two sizes at 6 and 8.
        if (d.size() < 24) throw malformedImage("PNG too short for IHDR");
        return {SheetImage::Format::png(), bigEndian32(d, 16), bigEndian32(d, 20)};
    }
    if (header >= 10 && d[0] == 0x47 && d[1] == 0x49 && d[2] == 0x46)
        return {SheetImage::Format::gif(), littleEndian16(d, 6), littleEndian16(d, 8)};
    if (header >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
        const auto size = jpegFrameSize(d);
        if (!size) throw malformedImage("JPEG has no readable SOF marker");
        // jpegFrameSize gives the height first, as the frame header stores it, so the pair is
        // swapped here.
        return {SheetImage::Format::jpeg(), size->second, size->first};
    }
    throw SheetError::unsupportedFeature("unrecognized image format (PNG, JPEG and GIF are supported)");
}

}  // namespace

SheetImage::SheetImage(Bytes data) : SheetImage(std::make_shared<const Bytes>(std::move(data))) {}

// A null pointer is replaced by empty bytes, which sniff rejects as an unrecognized format, so the
// caller gets that exception and not a null dereference.
SheetImage::SheetImage(std::shared_ptr<const Bytes> data)
    : data_(data ? std::move(data) : std::make_shared<const Bytes>()),
      format_(""),
      anchor_(Anchor::cell(CellRef{1, 1}, Sizing::original())) {
    Sniffed sniffed = sniff(*data_);
    // pixelSize divides by both dimensions when fitting to a cell, so zero must not get past this
    // point.
    if (sniffed.width == 0 || sniffed.height == 0) throw malformedImage("image declares a zero dimension");
    format_ = std::move(sniffed.format);
    pixelWidth_ = sniffed.width;
    pixelHeight_ = sniffed.height;
}

bool SheetImage::operator==(const SheetImage& other) const {
    // Images that share one buffer compare equal on the pointer alone, which spares a comparison
    // of all the bytes.
    return (data_ == other.data_ || *data_ == *other.data_) && format_ == other.format_ &&
           pixelWidth_ == other.pixelWidth_ && pixelHeight_ == other.pixelHeight_ && anchor_ == other.anchor_ &&
           drawingAnchor_ == other.drawingAnchor_;
}

void SheetImage::setAnchor(Anchor anchor) {
    anchor_ = std::move(anchor);
    drawingAnchor_.reset();
}

// The anchor decides the result: a canvas rectangle gives its own size divided by 0.75 (a width of
// 75 becomes 100), and a cell anchor goes by its sizing. Other anchors, and FitCell without a
// positive cell size, give the image's own pixels.
SheetImage::PixelSize SheetImage::pixelSize(std::optional<PixelSize> cellSize) const {
    const PixelSize own{double(pixelWidth_), double(pixelHeight_)};
    if (const auto* rect = std::get_if<CanvasRect>(&anchor_.value)) return {rect->width / 0.75, rect->height / 0.75};
    const auto* cell = std::get_if<Anchor::Cell>(&anchor_.value);
    if (!cell) return own;
    if (const auto* scaled = std::get_if<Sizing::Scaled>(&cell->sizing.value))
        return {double(scaled->width), double(scaled->height)};
    if (std::holds_alternative<Sizing::FitCell>(cell->sizing.value) && cellSize && cellSize->width > 0 &&
        cellSize->height > 0) {
        // The smaller ratio keeps the proportions and fits both sides. A 200 by 100 image in a 50
        // by 50 cell has ratios 0.5 and 0.25, giving 50 by 25. Small images are enlarged in the
        // same way.
        const double scale = std::min(cellSize->height / own.height, cellSize->width / own.width);
        return {own.width * scale, own.height * scale};
    }
    return own;
}

}  // namespace razad

using razad::hashing::all;

namespace {

template <typename... Ts>
std::size_t variantHash(const std::variant<Ts...>& value) {
    // Seeding with the index separates alternatives whose payloads hash alike, such as Original
    // and FitCell, which both give 0.
    std::size_t seed = value.index();
    std::visit([&](const auto& payload) { razad::hashing::combine(seed, razad::hashing::of(payload)); }, value);
    return seed;
}

}  // namespace

// These specializations must stand before the operators below, whose variantHash calls need them.
template <>
struct std::hash<razad::SheetImage::Sizing::Original> {
    std::size_t operator()(const razad::SheetImage::Sizing::Original&) const noexcept { return 0; }
};
template <>
struct std::hash<razad::SheetImage::Sizing::FitCell> {
    std::size_t operator()(const razad::SheetImage::Sizing::FitCell&) const noexcept { return 0; }
};
template <>
struct std::hash<razad::SheetImage::Sizing::Scaled> {
    std::size_t operator()(const razad::SheetImage::Sizing::Scaled& s) const noexcept { return all(s.width, s.height); }
};
template <>
struct std::hash<razad::SheetImage::Anchor::Cell> {
    std::size_t operator()(const razad::SheetImage::Anchor::Cell& c) const noexcept { return all(c.cell, c.sizing); }
};
// A constant is enough here because variantHash already takes in which alternative is held.
template <>
struct std::hash<razad::ImagePlacement::ResizeCellToFit> {
    std::size_t operator()(const razad::ImagePlacement::ResizeCellToFit&) const noexcept { return 0; }
};

std::size_t std::hash<razad::SheetImage::Sizing>::operator()(const razad::SheetImage::Sizing& s) const noexcept {
    return variantHash(s.value);
}
std::size_t std::hash<razad::SheetImage::Anchor>::operator()(const razad::SheetImage::Anchor& a) const noexcept {
    return variantHash(a.value);
}
std::size_t std::hash<razad::SheetImage>::operator()(const razad::SheetImage& i) const noexcept {
    return all(i.data(), i.format(), i.pixelWidth(), i.pixelHeight(), i.anchor(), i.drawingAnchor());
}
std::size_t std::hash<razad::ImagePlacement>::operator()(const razad::ImagePlacement& p) const noexcept {
    return variantHash(p.value);
}

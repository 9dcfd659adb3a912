#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Sheet/CanvasGeometry.h"
#include "RazadUved/Features/DrawingModel.h"
#include "RazadUved/Features/OpenKind.h"
#include "RazadUved/Model/CellAddress.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace razad {

// A picture on a sheet: the encoded bytes as they came, the format and pixel
// size read from the image header, and where it sits. Plain value; copies
// share one immutable buffer of the bytes, and so may pictures made from one
// buffer (the anchors of a file that name one picture part), so that a
// picture shown a thousand times is held once.
class SheetImage {
public:
    class Format : public OpenKind<Format> {
    public:
        using OpenKind::OpenKind;
        static Format png() { return Format("png"); }
        static Format jpeg() { return Format("jpeg"); }
        static Format gif() { return Format("gif"); }
        // "image/png", "image/jpeg", "image/gif"; "image/" and the raw text for others.
        std::string mimeType() const { return "image/" + rawValue(); }
    };

    // How large a picture anchored at one cell is drawn.
    struct Sizing {
        struct Original {
            bool operator==(const Original&) const = default;
        };
        struct Scaled {
            std::int64_t width = 0;
            std::int64_t height = 0;
            bool operator==(const Scaled&) const = default;
        };
        struct FitCell {
            bool operator==(const FitCell&) const = default;
        };
        std::variant<Original, Scaled, FitCell> value;

        static Sizing original() { return {Original{}}; }
        static Sizing scaled(std::int64_t width, std::int64_t height) { return {Scaled{width, height}}; }
        static Sizing fitCell() { return {FitCell{}}; }
        bool operator==(const Sizing&) const = default;
    };

    // The editable placement: a top-left cell with its sizing, a range the
    // picture stretches over, or a rectangle on the canvas in points.
    struct Anchor {
        struct Cell {
            CellRef cell;
            Sizing sizing;
            bool operator==(const Cell&) const = default;
        };
        std::variant<Cell, CellRange, CanvasRect> value;

        static Anchor cell(CellRef cell, Sizing sizing) { return {Cell{cell, std::move(sizing)}}; }
        static Anchor span(CellRange range) { return {std::move(range)}; }
        static Anchor absolute(CanvasRect rect) { return {rect}; }
        bool operator==(const Anchor&) const = default;
    };

    struct PixelSize {
        double width = 0;
        double height = 0;
        bool operator==(const PixelSize&) const = default;
    };

    // Reads the format and pixel size from the first bytes: PNG (IHDR), GIF
    // (logical screen) or JPEG (the first start-of-frame marker). Throws
    // SheetError: malformedPart with path "image" for a truncated header, a
    // JPEG without a readable frame header or a zero side; unsupportedFeature
    // for any other format. Anchored at A1 with its original size.
    explicit SheetImage(Bytes data);
    // The same over a buffer others may share; a null buffer counts as empty.
    explicit SheetImage(std::shared_ptr<const Bytes> data);

    const Bytes& data() const { return *data_; }
    // The buffer itself, for a reader that makes more pictures of it.
    const std::shared_ptr<const Bytes>& sharedData() const { return data_; }
    const Format& format() const { return format_; }
    std::int64_t pixelWidth() const { return pixelWidth_; }
    std::int64_t pixelHeight() const { return pixelHeight_; }

    const Anchor& anchor() const { return anchor_; }
    // Setting the anchor drops the exact anchor of the file, even when the
    // new one equals the old: the writer then places the picture from it.
    void setAnchor(Anchor anchor);
    template <typename Change>
    void modifyAnchor(Change&& change) {
        change(anchor_);
        drawingAnchor_.reset();
    }
    const std::optional<DrawingAnchor>& drawingAnchor() const { return drawingAnchor_; }
    void setDrawingAnchor(std::optional<DrawingAnchor> anchor) { drawingAnchor_ = std::move(anchor); }

    // The size to draw, in pixels: points over 0.75 for a canvas rectangle;
    // the picture's own size for a span or an original-sized cell; the
    // largest size with the picture's aspect ratio that fits `cellSize` for
    // fitCell (its own size when no cell size, or a side not above 0).
    PixelSize pixelSize(std::optional<PixelSize> cellSize = std::nullopt) const;

    // Equal bytes (one buffer or two of the same content) and equal fields.
    bool operator==(const SheetImage& other) const;

private:
    std::shared_ptr<const Bytes> data_;
    Format format_;
    std::int64_t pixelWidth_ = 0;
    std::int64_t pixelHeight_ = 0;
    Anchor anchor_;
    std::optional<DrawingAnchor> drawingAnchor_;
};

// The placement choices of a picture inserted into a cell: the sizings, or
// the cell made large enough for the picture.
struct ImagePlacement {
    using Original = SheetImage::Sizing::Original;
    using Scaled = SheetImage::Sizing::Scaled;
    using FitCell = SheetImage::Sizing::FitCell;
    struct ResizeCellToFit {
        bool operator==(const ResizeCellToFit&) const = default;
    };
    std::variant<Original, Scaled, FitCell, ResizeCellToFit> value;
    bool operator==(const ImagePlacement&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::SheetImage::Format> : razad::OpenKindHash<razad::SheetImage::Format> {};
template <>
struct std::hash<razad::SheetImage::Sizing> {
    std::size_t operator()(const razad::SheetImage::Sizing& s) const noexcept;
};
template <>
struct std::hash<razad::SheetImage::Anchor> {
    std::size_t operator()(const razad::SheetImage::Anchor& a) const noexcept;
};
template <>
struct std::hash<razad::SheetImage> {
    std::size_t operator()(const razad::SheetImage& i) const noexcept;
};
template <>
struct std::hash<razad::ImagePlacement> {
    std::size_t operator()(const razad::ImagePlacement& p) const noexcept;
};

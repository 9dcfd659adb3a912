#pragma once

#include "RazadUved/Features/OpenKind.h"
#include "RazadUved/Model/Alignment.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/Font.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Where drawing objects sit and what a source drawing part held. Positions
// and sizes are EMU (914400 per inch, 12700 per point, 9525 per pixel),
// rotations degrees; markers count rows and columns from 0 as the drawing
// part does, cell references from 1. Plain values; nothing here fails.
namespace razad {

// Rows or columns inserted or deleted: a positive count inserts that many
// lines before line `position` (1-based), a negative one deletes -count lines
// from it.
struct LineShift {
    bool rows = true;
    std::int64_t position = 1;
    std::int64_t count = 0;
    bool operator==(const LineShift&) const = default;
};

// How an object follows the cells under it when lines are inserted or
// deleted, as the drawing part's anchors say: it moves and sizes with its
// cells (a two-cell anchor), moves with its first cell keeping its size (a
// two-cell anchor edited as one cell, a one-cell anchor), or stays where it
// is on the page (absolute).
enum class DrawingFollow : std::uint8_t { moveAndSize, move, stay };

// The exact placement of one object as a drawing part gave it.
class DrawingAnchor {
public:
    // One cell corner.
    struct Marker {
        std::int64_t column = 0;  // 0-based
        std::int64_t row = 0;     // 0-based
        std::int64_t columnOffset = 0;
        std::int64_t rowOffset = 0;

        Marker(std::int64_t column, std::int64_t row, std::int64_t columnOffset, std::int64_t rowOffset)
            : column(column), row(row), columnOffset(columnOffset), rowOffset(rowOffset) {}
        Marker(CellRef cell, std::int64_t columnOffset, std::int64_t rowOffset)
            : Marker(cell.column - 1, cell.row - 1, columnOffset, rowOffset) {}
        // The cell it lies in; nullopt outside A1:XFD1048576.
        std::optional<CellRef> cell() const;
        bool operator==(const Marker&) const = default;
    };
    struct OneCell {
        Marker from;
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const OneCell&) const = default;
    };
    struct TwoCell {
        Marker from;
        Marker to;
        std::optional<std::string> editAs;  // "twoCell", "oneCell", "absolute" or other text as found
        bool operator==(const TwoCell&) const = default;
    };
    struct Absolute {
        std::int64_t x = 0;
        std::int64_t y = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const Absolute&) const = default;
    };
    using Value = std::variant<OneCell, TwoCell, Absolute>;

    DrawingAnchor(Value value) : value_(std::move(value)) {}
    static DrawingAnchor oneCell(Marker from, std::int64_t width, std::int64_t height) {
        return DrawingAnchor(OneCell{from, width, height});
    }
    static DrawingAnchor twoCell(Marker from, Marker to, std::optional<std::string> editAs) {
        return DrawingAnchor(TwoCell{from, to, std::move(editAs)});
    }
    static DrawingAnchor absolute(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
        return DrawingAnchor(Absolute{x, y, width, height});
    }

    const Value& value() const { return value_; }

    // Whether a cell-based placement of a picture or shape would lose part of
    // this one: offsets inside cells, sizes that are not whole pixels, or a
    // two-cell anchor that moves other than with its cells.
    bool isApproximated() const;

    DrawingFollow follow() const;
    // The placement after lines are inserted or deleted, as spreadsheets move
    // objects: lines inserted before an object move it, inside one that sizes
    // with its cells they stretch it; lines deleted before it move it back,
    // inside or over an edge of one that sizes with its cells they are cut
    // out of it, and one that moves with its first cell stays where it is
    // when some of its lines are deleted. None when the deletion takes the
    // whole object (every line a two-cell anchor covers), or an insertion
    // pushes its start past the grid; a one-cell anchor, whose far edge its
    // own size places, is never taken. An absolute anchor stays as it is.
    std::optional<DrawingAnchor> shifted(const LineShift& shift) const;

    bool operator==(const DrawingAnchor&) const = default;

private:
    Value value_;
};

struct DrawingTransform {
    struct Point {
        std::int64_t x = 0;
        std::int64_t y = 0;
        bool operator==(const Point&) const = default;
    };
    struct Size {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const Size&) const = default;
    };

    std::optional<Point> offset;
    std::optional<Size> extent;
    std::optional<Point> childOffset;  // groups
    std::optional<Size> childExtent;   // groups
    std::optional<double> rotation;    // degrees
    bool isHorizontallyFlipped = false;
    bool isVerticallyFlipped = false;

    bool operator==(const DrawingTransform&) const = default;
};

// The text of a shape (txBody) as the part gave it.
struct DrawingTextBody {
    struct Run {
        class Kind : public OpenKind<Kind> {
        public:
            using OpenKind::OpenKind;
            static Kind text() { return Kind("text"); }
            static Kind lineBreak() { return Kind("lineBreak"); }  // its text is one line feed
            static Kind field() { return Kind("field"); }          // its text is the field's shown text
        };

        Kind kind;
        std::string text;
        std::optional<Font> font;
        std::optional<std::string> latinTypeface;
        std::optional<std::string> eastAsianTypeface;
        std::optional<std::string> complexScriptTypeface;
        std::map<std::string, std::string> attributes;  // of rPr
        std::optional<std::string> fieldID;
        std::optional<std::string> fieldType;

        bool operator==(const Run&) const = default;
    };
    struct Paragraph {
        std::vector<Run> runs;
        std::map<std::string, std::string> attributes;  // of pPr

        // The run texts joined.
        std::string text() const;
        // From "algn": l, ctr, r, just, dist; nullopt for anything else.
        std::optional<Alignment::Horizontal> alignment() const;
        bool operator==(const Paragraph&) const = default;
    };
    struct Insets {
        std::optional<std::int64_t> left;
        std::optional<std::int64_t> right;
        std::optional<std::int64_t> top;
        std::optional<std::int64_t> bottom;
        bool operator==(const Insets&) const = default;
    };

    std::map<std::string, std::string> attributes;  // of bodyPr
    std::vector<Paragraph> paragraphs;

    // Paragraph texts joined by line feeds.
    std::string text() const;
    // From lIns, rIns, tIns, bIns: decimal integers with an optional sign, nothing else.
    Insets insets() const;
    // From "anchor": t, ctr, b, just, dist; nullopt for anything else.
    std::optional<Alignment::Vertical> verticalAnchor() const;

    bool operator==(const DrawingTextBody&) const = default;
};

// An inspectable snapshot of a sheet's source drawing part. Nothing writes it
// back; writers ask it whether rebuilding the drawing loses detail.
struct DrawingInfo {
    // One element kept verbatim, with the namespace declarations it needs to be read alone.
    struct Property {
        std::string name;
        std::string xml;
        std::map<std::string, std::string> namespaces;  // prefix to URI
        bool operator==(const Property&) const = default;
    };

    struct Object {
        class Kind : public OpenKind<Kind> {
        public:
            using OpenKind::OpenKind;
            static Kind shape() { return Kind("shape"); }
            static Kind image() { return Kind("image"); }
            static Kind chart() { return Kind("chart"); }
            static Kind group() { return Kind("group"); }
            static Kind unknown() { return Kind("unknown"); }
        };

        Kind kind;
        std::string sourceElement;  // "sp", "pic", "grpSp", ...
        std::optional<std::string> sourceID;
        std::optional<std::string> name;
        std::optional<DrawingAnchor> anchor;  // top-level objects only
        std::optional<DrawingTransform> transform;
        std::optional<std::string> geometry;  // the preset, or "custom"
        std::optional<DrawingTextBody> textBody;
        std::vector<Object> children;  // members of a group
        std::vector<Property> properties;
        // What the object states and the editable model cannot hold, each once, in the order met.
        std::vector<std::string> unmodelledProperties;

        // The anchor starts absent; a reader sets it when the anchor element ends.
        Object(Kind kind, std::string sourceElement, std::optional<std::string> sourceID,
               std::optional<std::string> name, std::optional<DrawingTransform> transform,
               std::optional<std::string> geometry, std::optional<DrawingTextBody> textBody,
               std::vector<Object> children, std::vector<Property> properties,
               std::vector<std::string> unmodelledProperties);
        bool operator==(const Object&) const = default;
    };

    std::string part;
    std::vector<Object> objects;

    // Whether a top-level object other than a group states something the
    // editable model cannot hold; members of groups are not looked at.
    bool hasUnmodelledProperties() const;

    bool operator==(const DrawingInfo&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::LineShift> {
    std::size_t operator()(const razad::LineShift& s) const noexcept;
};
template <>
struct std::hash<razad::DrawingAnchor::Marker> {
    std::size_t operator()(const razad::DrawingAnchor::Marker& m) const noexcept;
};
template <>
struct std::hash<razad::DrawingAnchor> {
    std::size_t operator()(const razad::DrawingAnchor& a) const noexcept;
};
template <>
struct std::hash<razad::DrawingTransform::Point> {
    std::size_t operator()(const razad::DrawingTransform::Point& p) const noexcept;
};
template <>
struct std::hash<razad::DrawingTransform::Size> {
    std::size_t operator()(const razad::DrawingTransform::Size& s) const noexcept;
};
template <>
struct std::hash<razad::DrawingTransform> {
    std::size_t operator()(const razad::DrawingTransform& t) const noexcept;
};
template <>
struct std::hash<razad::DrawingTextBody::Run::Kind> : razad::OpenKindHash<razad::DrawingTextBody::Run::Kind> {};
template <>
struct std::hash<razad::DrawingTextBody::Run> {
    std::size_t operator()(const razad::DrawingTextBody::Run& r) const noexcept;
};
template <>
struct std::hash<razad::DrawingTextBody::Paragraph> {
    std::size_t operator()(const razad::DrawingTextBody::Paragraph& p) const noexcept;
};
template <>
struct std::hash<razad::DrawingTextBody::Insets> {
    std::size_t operator()(const razad::DrawingTextBody::Insets& i) const noexcept;
};
template <>
struct std::hash<razad::DrawingTextBody> {
    std::size_t operator()(const razad::DrawingTextBody& b) const noexcept;
};
template <>
struct std::hash<razad::DrawingInfo::Object::Kind> : razad::OpenKindHash<razad::DrawingInfo::Object::Kind> {};
template <>
struct std::hash<razad::DrawingInfo::Property> {
    std::size_t operator()(const razad::DrawingInfo::Property& p) const noexcept;
};
template <>
struct std::hash<razad::DrawingInfo::Object> {
    std::size_t operator()(const razad::DrawingInfo::Object& o) const noexcept;
};
template <>
struct std::hash<razad::DrawingInfo> {
    std::size_t operator()(const razad::DrawingInfo& i) const noexcept;
};

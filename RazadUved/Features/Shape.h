#pragma once

#include "RazadUved/Features/DrawingModel.h"
#include "RazadUved/Features/OpenKind.h"
#include "RazadUved/Features/SheetImage.h"
#include "RazadUved/Model/Alignment.h"
#include "RazadUved/Model/Color.h"
#include "RazadUved/Model/Font.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace razad {

// A simple drawn object: a preset outline (rectangle, ellipse, arrow, ...) or
// a text box, with optional text in one font and one alignment, a fill, an
// outline and a name. Placed like a picture: an editable anchor and, when read
// from a file and not moved since, the file's exact anchor. Plain value.
class Shape {
public:
    // The DrawingML preset name (prst), or "textBox" for a text box, which the
    // format has no preset for; any text survives unchanged.
    class Geometry : public OpenKind<Geometry> {
    public:
        using OpenKind::OpenKind;
        static Geometry rect() { return Geometry("rect"); }
        static Geometry roundRect() { return Geometry("roundRect"); }
        static Geometry ellipse() { return Geometry("ellipse"); }
        static Geometry diamond() { return Geometry("diamond"); }
        static Geometry triangle() { return Geometry("triangle"); }
        static Geometry rightArrow() { return Geometry("rightArrow"); }
        static Geometry leftArrow() { return Geometry("leftArrow"); }
        static Geometry upArrow() { return Geometry("upArrow"); }
        static Geometry downArrow() { return Geometry("downArrow"); }
        static Geometry line() { return Geometry("line"); }
        static Geometry textBox() { return Geometry("textBox"); }
    };

    struct Outline {
        Color color;
        double width = 0.75;  // points
        bool operator==(const Outline&) const = default;
    };

    Geometry geometry;
    std::optional<std::string> text;  // paragraphs separated by line feeds
    std::optional<Font> font;
    std::optional<Alignment::Horizontal> textAlignment;
    std::optional<Color> fill;
    std::optional<Outline> outline;
    std::optional<std::string> name;

    // No font, alignment, fill, outline or name; anchored over A1:A1.
    Shape(Geometry geometry, std::optional<std::string> text);

    // The 187 preset shape types of DrawingML (ST_ShapeType); built once.
    static const std::unordered_set<std::string_view>& presetGeometries();
    // "textBox" or a preset, exactly (case matters).
    static bool isKnownGeometry(std::string_view geometry);

    const SheetImage::Anchor& anchor() const { return anchor_; }
    // Setting the anchor drops the file's exact anchor, even when the new one equals the old.
    void setAnchor(SheetImage::Anchor anchor);
    template <typename Change>
    void modifyAnchor(Change&& change) {
        change(anchor_);
        drawingAnchor_.reset();
    }
    const std::optional<DrawingAnchor>& drawingAnchor() const { return drawingAnchor_; }
    void setDrawingAnchor(std::optional<DrawingAnchor> anchor) { drawingAnchor_ = std::move(anchor); }

    bool operator==(const Shape&) const = default;

private:
    SheetImage::Anchor anchor_;
    std::optional<DrawingAnchor> drawingAnchor_;
};

}  // namespace razad

template <>
struct std::hash<razad::Shape::Geometry> : razad::OpenKindHash<razad::Shape::Geometry> {};
template <>
struct std::hash<razad::Shape::Outline> {
    std::size_t operator()(const razad::Shape::Outline& o) const noexcept;
};
template <>
struct std::hash<razad::Shape> {
    std::size_t operator()(const razad::Shape& s) const noexcept;
};

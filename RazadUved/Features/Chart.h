#pragma once

#include "RazadUved/Sheet/CanvasGeometry.h"
#include "RazadUved/Features/DrawingModel.h"
#include "RazadUved/Features/OpenKind.h"
#include "RazadUved/Model/CellAddress.h"

#include <optional>
#include <string>
#include <vector>

namespace razad {

// A chart as much as the editable model keeps of it: kind, title, series by
// cell references, legend, and placement (a cell range, the file's exact
// anchor, or a canvas rectangle, each optional). Plain value.
class Chart {
public:
    // Named kinds are those the writer draws; other kinds carry the chart
    // part's element name as found ("areaChart", "doughnutChart", ...).
    class Kind : public OpenKind<Kind> {
    public:
        using OpenKind::OpenKind;
        static Kind column() { return Kind("column"); }
        static Kind bar() { return Kind("bar"); }
        static Kind line() { return Kind("line"); }
        static Kind pie() { return Kind("pie"); }
        // column, bar, line, pie; built once.
        static const std::vector<Kind>& supported();
        bool isSupported() const;
    };

    // References are formulas without a leading "=" ("'Data'!$B$2:$B$9").
    struct Series {
        std::string values;  // "" when the part gives none
        std::optional<std::string> categories;
        std::optional<std::string> name;
        std::optional<std::string> nameReference;  // preferred to `name` by the writer
        bool operator==(const Series&) const = default;
    };

    Kind kind;
    std::optional<std::string> title;
    std::vector<Series> series;
    bool legend = true;

    // No series, a legend, no placement.
    Chart(Kind kind, std::optional<std::string> title);

    void addSeries(std::string values, std::optional<std::string> categories = std::nullopt,
                   std::optional<std::string> name = std::nullopt,
                   std::optional<std::string> nameReference = std::nullopt);

    const std::optional<CellRange>& anchor() const { return anchor_; }
    const std::optional<CanvasRect>& frame() const { return frame_; }
    const std::optional<DrawingAnchor>& drawingAnchor() const { return drawingAnchor_; }
    // Setting the anchor or the frame drops the file's exact anchor, even
    // when the new value equals the old.
    void setAnchor(std::optional<CellRange> anchor);
    void setFrame(std::optional<CanvasRect> frame);
    void setDrawingAnchor(std::optional<DrawingAnchor> anchor) { drawingAnchor_ = std::move(anchor); }

    // The anchor; else the cells the frame covers on the canvas grid of 98
    // units per column and 20 per row; else nullopt. nullopt too for a frame
    // whose numbers are not finite or give no 64-bit row or column.
    std::optional<CellRange> effectiveAnchor() const;

    bool operator==(const Chart&) const = default;

private:
    std::optional<CellRange> anchor_;
    std::optional<DrawingAnchor> drawingAnchor_;
    std::optional<CanvasRect> frame_;
};

}  // namespace razad

template <>
struct std::hash<razad::Chart::Kind> : razad::OpenKindHash<razad::Chart::Kind> {};
template <>
struct std::hash<razad::Chart::Series> {
    std::size_t operator()(const razad::Chart::Series& s) const noexcept;
};
template <>
struct std::hash<razad::Chart> {
    std::size_t operator()(const razad::Chart& c) const noexcept;
};

/*
 * Holds the parts of the chart model that need more than a plain field: the supported kinds, the
 * placement setters, the conversion of a frame to cells, and the hashes. The cell anchor and the
 * frame are stored side by side, and setting either one drops the exact drawing anchor but leaves
 * the other in place.
 */
#include "RazadUved/Features/Chart.h"

#include "RazadUved/Model/Hashing.h"

#include <algorithm>
#include <cmath>

namespace razad {

const std::vector<Chart::Kind>& Chart::Kind::supported() {
    static const std::vector<Kind> kinds{column(), bar(), line(), pie()};
    return kinds;
}

bool Chart::Kind::isSupported() const {
    const auto& kinds = supported();
    return std::find(kinds.begin(), kinds.end(), *this) != kinds.end();
}

Chart::Chart(Kind kind, std::optional<std::string> title) : kind(std::move(kind)), title(std::move(title)) {}

void Chart::addSeries(std::string values, std::optional<std::string> categories, std::optional<std::string> name,
                      std::optional<std::string> nameReference) {
    series.push_back({std::move(values), std::move(categories), std::move(name), std::move(nameReference)});
}

void Chart::setAnchor(std::optional<CellRange> anchor) {
    anchor_ = std::move(anchor);
    drawingAnchor_.reset();
}

// An anchor already set still wins in effectiveAnchor, so the frame counts there only once the
// anchor is cleared.
void Chart::setFrame(std::optional<CanvasRect> frame) {
    frame_ = frame;
    drawingAnchor_.reset();
}

std::optional<CellRange> Chart::effectiveAnchor() const {
    if (anchor_) return anchor_;
    if (!frame_) return std::nullopt;
    const double x = frame_->origin.x, y = frame_->origin.y, w = frame_->width, h = frame_->height;
    // Each index must fit 64 bits with room for the +1.
    const auto index = [](double value, double unit) -> std::optional<std::int64_t> {
        // For x 98 and width 196 the columns are 98 / 98 + 1 = 2 and trunc(293 / 98) + 1 = 3;
        // without the -1 on the far edge, column 4 would be taken too.
        const double q = std::trunc(value / unit);
        if (!std::isfinite(q) || q >= 9.2e18 || q <= -9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(q) + 1;
    };
    const auto firstColumn = index(x, 98), firstRow = index(y, 20);
    const auto lastColumn = index(x + w - 1, 98), lastRow = index(y + h - 1, 20);
    if (!firstColumn || !firstRow || !lastColumn || !lastRow) return std::nullopt;
    // A frame of no width or height can end before it starts; max keeps it one cell wide or high.
    return CellRange{*firstRow, *firstColumn, std::max(*lastRow, *firstRow), std::max(*lastColumn, *firstColumn),
                     std::nullopt};
}

}  // namespace razad

using razad::hashing::all;

std::size_t std::hash<razad::Chart::Series>::operator()(const razad::Chart::Series& s) const noexcept {
    return all(s.values, s.categories, s.name, s.nameReference);
}
std::size_t std::hash<razad::Chart>::operator()(const razad::Chart& c) const noexcept {
    return all(c.kind, c.title, c.series, c.legend, c.anchor(), c.drawingAnchor(), c.frame());
}

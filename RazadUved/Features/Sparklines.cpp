#include "RazadUved/Features/Sparklines.h"

#include "RazadUved/Model/Hashing.h"

using razad::hashing::all;

std::size_t std::hash<razad::SparklineGroup::Sparkline>::operator()(
    const razad::SparklineGroup::Sparkline& s) const noexcept {
    return all(s.dataRange, s.location.row, s.location.column);
}
std::size_t std::hash<razad::SparklineGroup>::operator()(const razad::SparklineGroup& g) const noexcept {
    return all(g.kind, g.sparklines, g.color, g.negativeColor, g.axisColor, g.highColor, g.lowColor, g.firstColor,
                  g.lastColor, g.markersColor, g.showsHighPoint, g.showsLowPoint, g.showsFirstPoint, g.showsLastPoint,
                  g.showsNegativePoints, g.showsMarkers, g.showsAxis, g.lineWidth, g.emptyCells);
}

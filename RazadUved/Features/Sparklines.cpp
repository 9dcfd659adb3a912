#include "RazadUved/Features/Sparklines.h"

#include "RazadUved/Features/FeatureHashing.h"

using razad::hashing::fields;

std::size_t std::hash<razad::SparklineGroup::Sparkline>::operator()(
    const razad::SparklineGroup::Sparkline& s) const noexcept {
    return fields(s.dataRange, s.location.row, s.location.column);
}
std::size_t std::hash<razad::SparklineGroup>::operator()(const razad::SparklineGroup& g) const noexcept {
    return fields(g.kind, g.sparklines, g.color, g.negativeColor, g.axisColor, g.highColor, g.lowColor, g.firstColor,
                  g.lastColor, g.markersColor, g.showsHighPoint, g.showsLowPoint, g.showsFirstPoint, g.showsLastPoint,
                  g.showsNegativePoints, g.showsMarkers, g.showsAxis, g.lineWidth, g.emptyCells);
}

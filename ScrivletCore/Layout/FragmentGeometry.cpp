/*
 * Computes where list markers, code backgrounds, quote bars, rules and images go, as plain
 * arithmetic without shared state. Y grows downwards, and the marker functions take a point on the
 * text baseline, so the ascender is subtracted to reach the top.
 */
#include "ScrivletCore/Layout/FragmentGeometry.h"

#include <algorithm>
#include <cmath>

namespace scrivlet::FragmentGeometry {

// Rounds to the nearest 1/scale step: 10.3 at scale 2 becomes 10.5. The scale must not be zero.
double snapped(double value, double scale) { return std::round(value * scale) / scale; }

double checkboxSize(double ascender, double depth, double markerWidth, double heightFactor, double widthFactor) {
    const double asc = std::max(ascender, 0.0);
    const double desc = std::max(depth, 0.0);
    const double fontHeight = std::max(std::ceil(asc + desc), 1.0);
    return std::max(std::min(std::floor(fontHeight * heightFactor), std::floor(markerWidth * widthFactor)), 1.0);
}

std::optional<QRectF> checkboxIconRect(QPointF point, double ascender, double depth, double markerWidth, double size,
                                       double scale) {
    const double asc = std::max(ascender, 0.0);
    const double desc = std::max(depth, 0.0);
    // A box that fits is centred in the marker; a wider one keeps its right edge at the marker's
    // end and overhangs to the left, away from the text.
    double x = size <= markerWidth ? point.x() + (markerWidth - size) * 0.5 : point.x() + markerWidth - size;
    // Centres the box between ascender and depth: with 12, 4 and size 12, it starts 10 above the
    // baseline.
    double y = point.y() + (desc - asc) * 0.5 - size * 0.5;
    x = snapped(x, scale);
    y = snapped(y, scale);
    // The negated comparison also rejects a NaN size.
    if (!(size > 0) || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    const double inset = 0.01 * size;
    return QRectF(x + inset, y + inset, size - 2 * inset, size - 2 * inset);
}

QPointF bulletOrigin(QPointF point, double markerWidth, double bulletWidth, double ascender) {
    // A bullet wider than its marker starts at the point instead of shifting left.
    return {point.x() + std::max((markerWidth - bulletWidth) * 0.5, 0.0), point.y() - ascender};
}

QRectF codeBand(double containerLeft, double fragmentTop, double fragmentHeight, double containerWidth, double scale) {
    const double top = std::floor(fragmentTop * scale) / scale;
    // Rounding the bottom edge up, rather than the height, keeps the fragment covered: top 10.3
    // and height 5.3 at scale 2 give a band from 10 to 16.
    const double bottom = std::ceil((fragmentTop + fragmentHeight) * scale) / scale;
    return {containerLeft, top, containerWidth, bottom - top};
}

QList<QRectF> blockquoteBars(double containerLeft, double lineTop, double lineHeight, int level) {
    QList<QRectF> bars;
    // A level of zero or less yields an empty list.
    level = std::min(level, blockquoteLevelsShownAtMost);
    for (int k = 0; k < level; ++k)
        bars.append(QRectF(containerLeft + 4.5 + 18.0 * k, lineTop, 3, lineHeight));
    return bars;
}

QRectF ruleRect(double containerLeft, double lineTop, double lineHeight, double containerWidth) {
    return {containerLeft, lineTop + lineHeight * 0.5 - 0.5, containerWidth, 1};
}

QRectF inlineImageRect(QPointF point, const QRectF& bounds) {
    // Here bounds.y() shifts the image's bottom edge from the point; at 0 the image stands on it.
    return {point.x(), point.y() + bounds.y() - bounds.height(), bounds.width(), bounds.height()};
}

QRectF blockImageRect(QPointF point, double pointLineHeight, const std::optional<QRectF>& first,
                      const std::optional<QRectF>& last, const QRectF& bounds, const std::optional<double>& offset) {
    const double topY = first ? first->y() : point.y() - pointLineHeight;
    const double topHeight = first ? first->height() : pointLineHeight;
    const std::optional<QRectF> bottomLine = last ? last : first;
    const double bottom = bottomLine ? bottomLine->y() + bottomLine->height() : topY + topHeight;
    // An offset counts from the top of a first-line-high strip ending at `bottom`: lines at 100
    // and 140, both 20 high, with offset 5 give 145. Without one, the image is centred on the
    // first line, and a taller image extends equally above and below.
    const double y = offset ? *offset + bottom - topHeight : topY + (topHeight - bounds.height()) * 0.5;
    return {point.x(), y, bounds.width(), bounds.height()};
}

}  // namespace scrivlet::FragmentGeometry

#pragma once

// Where the layout fragments draw: pure functions of positions and sizes in
// points, kept apart from the painting so that every rule can be checked alone.
// A character point is the position of a character on its baseline.

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

namespace scrivlet::FragmentGeometry {

// `value` on the device pixel grid of `scale`, halves away from zero.
double snapped(double value, double scale);

// Side of a task checkbox for a font of `ascender` and `depth` (both taken as 0 when
// negative) over a "[ ]" marker `markerWidth` wide: the font height and the marker
// width, each times its factor and rounded down, whichever is smaller; at least 1.
double checkboxSize(double ascender, double depth, double markerWidth, double heightFactor, double widthFactor);

// The icon rectangle of a checkbox of `size` at a character point: centred over the
// marker when it fits (else ending where the marker ends), centred on the font's
// glyph band, snapped to device pixels and inset by 1 % of the size. Nothing when
// the square is empty.
std::optional<QRectF> checkboxIconRect(QPointF characterPoint, double ascender, double depth, double markerWidth,
                                       double size, double scale);

// Top-left point of the bullet drawn over a hidden list marker: centred over the
// marker, its text top one ascender above the baseline.
QPointF bulletOrigin(QPointF characterPoint, double markerWidth, double bulletWidth, double ascender);

// The band behind a code fragment: the container's width, from the fragment's top to
// its bottom, both edges snapped outward to device pixels so that bands of
// neighbouring fragments meet without a gap.
QRectF codeBand(double containerLeft, double fragmentTop, double fragmentHeight, double containerWidth, double scale);

// The deepest blockquote level drawn and indented as its own: past it the bars
// and the indent stay as they are, since 18 points a level would push the text
// off any window and nobody tells the 40th bar from the 41st.
constexpr int blockquoteLevelsShownAtMost = 20;

// Blockquote bars of one line: `level` bars (at most blockquoteLevelsShownAtMost)
// 3 points wide, 18 apart, the first 4.5 from the container's left edge, each as
// tall as the line.
QList<QRectF> blockquoteBars(double containerLeft, double lineTop, double lineHeight, int level);

// A thematic rule: 1 point high across the whole container, centred on the line.
QRectF ruleRect(double containerLeft, double lineTop, double lineHeight, double containerWidth);

// An inline picture standing on the baseline and reaching `bounds.y()` below it.
QRectF inlineImageRect(QPointF characterPoint, const QRectF& bounds);

// A block picture. `first` and `last` are the frames of the first and the last line
// of its run (absent when no line holds them); `pointLineHeight` is the height of
// the anchor's line. With `offset` its top is offset + bottom of the run − height of
// the first line; without, it is centred in the first line.
QRectF blockImageRect(QPointF characterPoint, double pointLineHeight, const std::optional<QRectF>& first,
                      const std::optional<QRectF>& last, const QRectF& bounds, const std::optional<double>& offset);

}  // namespace scrivlet::FragmentGeometry

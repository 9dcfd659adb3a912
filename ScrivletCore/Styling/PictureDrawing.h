#pragma once

// Pictures the passes put into the text (tables, cards, chips, checkboxes): drawn
// once, when the pass runs, at twice their size in points so that they stay sharp
// on high-density screens; their device pixel ratio makes them lay out at their
// size in points. Main thread (fonts).

#include <QImage>
#include <QSizeF>

#include <functional>

class QPainter;

namespace scrivlet {

inline constexpr double pictureScale = 2;
// Pictures larger than this many pixels (128 MB) are drawn at a lower scale.
inline constexpr double maximumPicturePixels = 32.0 * 1024 * 1024;
// A taller picture is painted in bands of this many pixel rows, each through its
// own painter (see drawnPicture).
inline constexpr int pictureBandRows = 1024;

// A transparent picture of `size` points (at least 1 × 1), painted by `draw` in
// points with antialiasing on, `scale` pixels per point (1 to 4; less only for a
// picture past maximumPicturePixels). `draw` runs once per band of
// pictureBandRows, its painter translated so that it paints in points of the
// whole picture; it may skip what lies outside the painter's device.
QImage drawnPicture(QSizeF size, const std::function<void(QPainter&)>& draw, double scale = pictureScale);

}  // namespace scrivlet

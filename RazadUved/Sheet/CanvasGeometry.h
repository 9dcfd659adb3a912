#pragma once

#include "RazadUved/Model/Hashing.h"

// Places on a sheet's free-form canvas (tables, chart frames, absolute image
// anchors). Plain values; doubles compare as numbers, -0 hashes as 0.
namespace razad {

struct CanvasPoint {
    double x = 0;
    double y = 0;
    bool operator==(const CanvasPoint&) const = default;
};

struct CanvasRect {
    CanvasPoint origin;
    double width = 0;
    double height = 0;
    bool operator==(const CanvasRect&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::CanvasPoint> {
    std::size_t operator()(const razad::CanvasPoint& p) const noexcept { return razad::hashing::all(p.x, p.y); }
};
template <>
struct std::hash<razad::CanvasRect> {
    std::size_t operator()(const razad::CanvasRect& r) const noexcept {
        return razad::hashing::all(r.origin, r.width, r.height);
    }
};

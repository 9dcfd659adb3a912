/*
 * Builds borders out of others: one side applied all round, or two borders laid over each other.
 * Results are new values and the inputs stay unchanged.
 */
#include "RazadUved/Model/Border.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {
namespace {

Side mergedSide(const Side& first, const Side& second) {
    // Style and colour are chosen separately: thin without colour over thick red gives thin red.
    return Side{first.style ? first.style : second.style, first.color ? first.color : second.color};
}

}  // namespace

const Border& Border::standard() {
    static const Border value;
    return value;
}

Border Border::all(const Side& side) {
    Border b;
    // The diagonal stays empty and the flags keep their defaults, so outline is on.
    b.left = b.right = b.top = b.bottom = side;
    return b;
}

Border Border::merged(const Border& o) const {
    Border b;
    b.left = mergedSide(left, o.left);
    b.right = mergedSide(right, o.right);
    b.top = mergedSide(top, o.top);
    b.bottom = mergedSide(bottom, o.bottom);
    b.diagonal = mergedSide(diagonal, o.diagonal);
    b.diagonalUp = diagonalUp || o.diagonalUp;
    b.diagonalDown = diagonalDown || o.diagonalDown;
    // Since outline is on by default, the result is off only when both borders have it off.
    b.outline = outline || o.outline;
    return b;
}

}  // namespace razad

std::size_t std::hash<razad::Side>::operator()(const razad::Side& s) const noexcept {
    return razad::hashing::all(s.style, s.color);
}

std::size_t std::hash<razad::Border>::operator()(const razad::Border& b) const noexcept {
    return razad::hashing::all(b.left, b.right, b.top, b.bottom, b.diagonal, b.diagonalUp, b.diagonalDown, b.outline);
}

/*
 * Feeds into each hash every field that the type's defaulted equality compares. A field added
 * later but left out here keeps equal values hashing alike, only with more collisions.
 */
#include "RazadUved/Sheet/CellDetective.h"

#include "RazadUved/Model/Hashing.h"

namespace h = razad::hashing;
using razad::rawValue;

std::size_t std::hash<razad::CellDetective::Operation>::operator()(
    const razad::CellDetective::Operation& v) const noexcept {
    return h::all(rawValue(v.name), v.index);
}
std::size_t std::hash<razad::CellDetective::HighlightedRange>::operator()(
    const razad::CellDetective::HighlightedRange& v) const noexcept {
    // The range may be absent, so the optional itself is hashed, not its content.
    return h::all(v.range, rawValue(v.direction), v.containsError);
}
std::size_t std::hash<razad::CellDetective>::operator()(const razad::CellDetective& v) const noexcept {
    return h::all(v.highlighted, v.operations);
}

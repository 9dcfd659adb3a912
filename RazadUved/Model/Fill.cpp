/*
 * Puts gradient stops in order as a gradient is built, and answers colour questions about a fill
 * whichever of its two forms it holds. The colour getters try the pattern first and otherwise read
 * the gradient's first or last stop, so they rely on the order the constructor set up. The hash
 * follows the same split.
 */
#include "RazadUved/Model/Fill.h"

#include "RazadUved/Model/Hashing.h"

#include <algorithm>

namespace razad {

GradientFill::GradientFill(Kind kind, double degree, double left, double right, double top, double bottom,
                           std::vector<Stop> stops)
    : kind(kind), degree(degree), left(left), right(right), top(top), bottom(bottom), stops(std::move(stops)) {
    // The parameter has the member's name and has been moved from, so this-> is needed to reach
    // the filled vector. A stable sort keeps stops that share a position in the order given: with
    // red and then blue both at 0.5, red stays first.
    std::stable_sort(this->stops.begin(), this->stops.end(),
                     [](const Stop& a, const Stop& b) { return a.position < b.position; });
}

GradientFill GradientFill::linear(const Color& first, const Color& second, double degree) {
    return GradientFill(Kind::linear, degree, 0, 0, 0, 0, {{0, first}, {1, second}});
}

GradientFill GradientFill::path(const Color& first, const Color& second, double edge) {
    return GradientFill(Kind::path, 0, edge, edge, edge, edge, {{0, first}, {1, second}});
}

const Fill& Fill::none() {
    static const Fill value;
    return value;
}

PatternFill::PatternType Fill::patternType() const {
    if (auto p = patternFill()) return p->patternType;
    return PatternFill::PatternType::none;
}

std::optional<Color> Fill::representativeColor() const {
    if (auto p = patternFill()) return p->foregroundColor;
    const auto& stops = gradientFill()->stops;
    if (stops.empty()) return std::nullopt;
    return stops.front().color;
}

std::optional<Color> Fill::secondaryColor() const {
    if (auto p = patternFill()) return p->backgroundColor;
    const auto& stops = gradientFill()->stops;
    if (stops.empty()) return std::nullopt;
    return stops.back().color;
}

bool Fill::isEmpty() const {
    auto p = patternFill();
    // A gradient gives a null p and so false. A "none" pattern that still carries a colour is not
    // empty either.
    return p && p->patternType == PatternFill::PatternType::none && !p->foregroundColor && !p->backgroundColor;
}

}  // namespace razad

std::size_t std::hash<razad::Fill>::operator()(const razad::Fill& fill) const noexcept {
    namespace h = razad::hashing;
    if (auto p = fill.patternFill()) return h::all(0, p->patternType, p->foregroundColor, p->backgroundColor);
    const auto& g = *fill.gradientFill();
    // The leading 1, against 0 for a pattern, keeps the two forms apart. Stops are mixed in one
    // after another, following the vector's order, which equality compares too.
    std::size_t seed = h::all(1, g.kind, g.degree, g.left, g.right, g.top, g.bottom, g.stops.size());
    for (const auto& stop : g.stops) h::combine(seed, h::all(stop.position, stop.color));
    return seed;
}

/*
 * Reads A1 text into scenario input cells, finds a scenario by name and works out the ranges a
 * list covers. The hashes take in the same fields that equality compares.
 */
#include "RazadUved/Features/Scenarios.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {

std::optional<Scenario::InputCell> Scenario::InputCell::fromReference(std::string_view reference, std::string value) {
    const auto ref = CellRef::fromA1(reference);
    if (!ref) return std::nullopt;
    return InputCell{*ref, std::move(value), false, false, std::nullopt};
}

// The pointer refers into `scenarios`, so an append that reallocates the vector leaves it
// dangling.
const Scenario* ScenarioList::scenario(std::string_view name) const {
    for (const auto& s : scenarios)
        if (s.name == name) return &s;
    return nullptr;
}

MultiCellRange ScenarioList::effectiveRanges() const {
    // Stated ranges win even when they are empty; the input cells are consulted only when `ranges`
    // is nullopt.
    if (ranges) return *ranges;
    MultiCellRange result;
    for (const auto& s : scenarios)
        for (const auto& cell : s.cells) result.insert(CellRange::ofCell(cell.ref));
    return result;
}

}  // namespace razad

using razad::hashing::all;

std::size_t std::hash<razad::Scenario::InputCell>::operator()(const razad::Scenario::InputCell& c) const noexcept {
    return all(c.ref, c.value, c.deleted, c.undone, c.numberFormatID);
}
std::size_t std::hash<razad::Scenario>::operator()(const razad::Scenario& s) const noexcept {
    return all(s.name, s.cells, s.locked, s.hidden, s.user, s.comment);
}
std::size_t std::hash<razad::ScenarioList>::operator()(const razad::ScenarioList& l) const noexcept {
    return all(l.scenarios, l.current, l.shown, l.ranges);
}

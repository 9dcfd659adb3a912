#pragma once

#include "RazadUved/Model/CellAddress.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What-if scenarios of a sheet, kept as data so that they survive a read and
// a write (the worksheet's scenarios element). Nothing here applies a
// scenario to cells, and nothing fails.
namespace razad {

struct Scenario {
    struct InputCell {
        CellRef ref;
        std::string value;  // as text
        bool deleted = false;
        bool undone = false;
        std::optional<std::int64_t> numberFormatID;

        // A1 text in either case, "$" ignored ("$b$2"); nullopt when it does not read.
        static std::optional<InputCell> fromReference(std::string_view reference, std::string value);
        bool operator==(const InputCell&) const = default;
    };

    std::string name;
    std::vector<InputCell> cells;  // in file order
    bool locked = false;
    bool hidden = false;
    std::optional<std::string> user;
    std::optional<std::string> comment;

    bool operator==(const Scenario&) const = default;
};

// The scenarios of a sheet and the list's own attributes; also a
// random-access collection of its scenarios. `current` and `shown` are not
// checked against the list, nor names for uniqueness.
struct ScenarioList {
    std::vector<Scenario> scenarios;
    std::optional<std::int64_t> current;  // 0-based
    std::optional<std::int64_t> shown;    // 0-based
    std::optional<MultiCellRange> ranges;  // as the file states them

    ScenarioList() = default;
    ScenarioList(std::vector<Scenario> scenarios, std::optional<std::int64_t> current = std::nullopt,
                 std::optional<std::int64_t> shown = std::nullopt, std::optional<MultiCellRange> ranges = std::nullopt)
        : scenarios(std::move(scenarios)), current(current), shown(shown), ranges(std::move(ranges)) {}
    ScenarioList(std::initializer_list<Scenario> list) : scenarios(list) {}

    // The first scenario of that exact name (case matters), or null.
    const Scenario* scenario(std::string_view name) const;
    void append(Scenario scenario) { scenarios.push_back(std::move(scenario)); }

    // `ranges` when stated; else the one-cell ranges of every input cell,
    // each added unless a range already in the set covers it.
    MultiCellRange effectiveRanges() const;

    std::size_t size() const { return scenarios.size(); }
    bool empty() const { return scenarios.empty(); }
    // A position outside 0 ... size - 1 is a caller error.
    const Scenario& operator[](std::size_t position) const { return scenarios[position]; }
    Scenario& operator[](std::size_t position) { return scenarios[position]; }
    auto begin() const { return scenarios.begin(); }
    auto end() const { return scenarios.end(); }
    auto begin() { return scenarios.begin(); }
    auto end() { return scenarios.end(); }

    bool operator==(const ScenarioList&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::Scenario::InputCell> {
    std::size_t operator()(const razad::Scenario::InputCell& c) const noexcept;
};
template <>
struct std::hash<razad::Scenario> {
    std::size_t operator()(const razad::Scenario& s) const noexcept;
};
template <>
struct std::hash<razad::ScenarioList> {
    std::size_t operator()(const razad::ScenarioList& l) const noexcept;
};

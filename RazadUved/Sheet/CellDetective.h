#pragma once

#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/RawEnum.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace razad {

// The tracing arrows shown for one cell and the detective operations that
// drew them, as OpenDocument spreadsheets keep them. No xlsx form. Plain value.
struct CellDetective {
    struct Operation {
        enum class Name { traceDependents, removeDependents, tracePrecedents, removePrecedents, traceErrors };
        Name name = Name::traceDependents;
        std::int64_t index = 0;  // the sequence number as stored
        bool operator==(const Operation&) const = default;
    };

    struct HighlightedRange {
        enum class Direction { fromAnotherTable, toAnotherTable, fromSameTable };
        std::optional<CellRange> range;  // an entry may have none
        Direction direction = Direction::fromSameTable;
        bool containsError = false;
        bool operator==(const HighlightedRange&) const = default;
    };

    std::vector<HighlightedRange> highlighted;
    std::vector<Operation> operations;

    bool isEmpty() const { return highlighted.empty() && operations.empty(); }
    bool operator==(const CellDetective&) const = default;
};

template <>
struct EnumNames<CellDetective::Operation::Name> {
    static constexpr std::array<std::string_view, 5> values{"trace-dependents", "remove-dependents",
                                                            "trace-precedents", "remove-precedents", "trace-errors"};
};
template <>
struct EnumNames<CellDetective::HighlightedRange::Direction> {
    static constexpr std::array<std::string_view, 3> values{"from-another-table", "to-another-table",
                                                            "from-same-table"};
};

}  // namespace razad

RAZAD_DECLARE_HASH(CellDetective::Operation)
RAZAD_DECLARE_HASH(CellDetective::HighlightedRange)
RAZAD_DECLARE_HASH(CellDetective)

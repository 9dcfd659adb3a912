#pragma once

#include "RazadUved/Sheet/FilterRecords.h"
#include "RazadUved/Sheet/StructuredTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sheetxlsx {

class WarningSink;

// The sheet filter a table takes over when it owns it (equal ranges).
struct SheetFilter {
    std::vector<razad::FilterColumn> columns;
    std::optional<razad::SortState> sortState;
};

// The table element of a table part (no declaration). Kept attributes of
// the source table are written again after the modelled ones; a prefixed
// one gets its namespace declared on the root (from the kept declarations,
// else the prefix's well-known namespace), and one whose prefix has no known
// namespace is left out with a warning, so that the part always parses.
// With an owned sheet filter, its columns join the table's (the table's
// criterion wins a disagreement, with a warning) and its sort state replaces
// the table's.
std::string tablePartXML(const razad::StructuredTable& table, std::int64_t id, const std::string& sheetName,
                         const SheetFilter* ownedSheetFilter, WarningSink& warnings);

}  // namespace sheetxlsx

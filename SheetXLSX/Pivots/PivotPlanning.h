#pragma once

#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/Sheet/Sheet.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sheetxlsx {

// Where one pivot table and its own copy of the cache go in a package write.
struct PivotPartPlan {
    std::size_t sheet = 0;  // index into the sheets
    std::size_t table = 0;  // index into that sheet's pivotTables
    std::string tablePath;
    std::string tableRelationshipID;  // the source's worksheet relationship id, or empty for a new one
    std::int64_t cacheId = 0;
    std::string cacheDefinitionPath;
    std::optional<std::string> recordsPath;  // only for a cache that carries its records
    std::optional<std::string> workbookRelationshipID;  // the source's, or none for a new one
};

struct PivotPlanning {
    std::vector<PivotPartPlan> plans;  // sheets in order, each sheet's tables in order
    std::vector<razad::ConversionWarning> warnings;  // "pivot table not written: ..." per rejected table
};

// Plans every pivot table of the sheets. Tables sharing a source cache get a
// cache each; the source's part paths, cache id and relationship ids are
// reused only for a workbook read from a package and only while no earlier
// plan took them; new paths take the smallest number not in `takenPaths`
// nor planned before.
PivotPlanning planPivotParts(const std::vector<razad::Sheet>& sheets, bool fromPackage,
                             const std::set<std::string>& takenPaths);

}  // namespace sheetxlsx

#pragma once

#include "RazadUved/Features/PivotTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The pivot table and pivot cache definition parts written from the model:
// modelled content regenerated, kept attributes and top-level elements put
// back in schema order. The records part is never generated: the caller
// writes the cache's recordsXML unchanged or writes the cache without
// records. Pure functions; no XML declaration.
namespace sheetxlsx {

inline constexpr std::string_view pivotTableContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml";
inline constexpr std::string_view pivotCacheDefinitionContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml";
inline constexpr std::string_view pivotCacheRecordsContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheRecords+xml";

std::string pivotTableDefinitionXML(const razad::PivotTable& table, std::int64_t cacheId);
// `recordsRelationshipId` is given exactly when the records part is written.
std::string pivotCacheDefinitionXML(const razad::PivotCache& cache,
                                    const std::optional<std::string>& recordsRelationshipId);

// "pivot table not written: <reason>" when validate() rejects the table.
std::optional<std::string> pivotTableRejection(const razad::PivotTable& table);

}  // namespace sheetxlsx

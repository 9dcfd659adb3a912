/*
 * Gives each writable pivot table part paths and a cache id that no other plan has, and carries
 * source relationship ids over where it can. One pass finds the largest source cache id; a second
 * walks the tables in order, turns those that pivotTableRejection refuses into warnings and
 * reserves names for the rest in shared sets. Order matters, since the first table to claim a
 * source name keeps it.
 */
#include "SheetXLSX/Pivots/PivotPlanning.h"

#include "SheetXLSX/Extensions/PartText.h"
#include "SheetXLSX/Pivots/PivotWriters.h"

#include <algorithm>

namespace sheetxlsx {

PivotPlanning planPivotParts(const std::vector<razad::Sheet>& sheets, bool fromPackage,
                             const std::set<std::string>& takenPaths) {
    PivotPlanning result;
    std::set<std::string> paths = takenPaths;
    std::set<std::int64_t> cacheIds;
    std::set<std::string> relationshipIDs;
    std::int64_t largestCacheId = 0;
    // The maximum covers rejected tables too and is complete before an id is handed out, so a
    // fresh id cannot take one that a later table could reuse. Package ids 5, 5, 7 become 5, 8, 7.
    for (const auto& sheet : sheets) {
        for (const auto& table : sheet.pivotTables) {
            if (table.cache.cacheId) largestCacheId = std::max(largestCacheId, *table.cache.cacheId);
        }
    }
    auto take = [&](const std::optional<std::string>& source, const std::string& stem) {
        std::string path =
            fromPackage && source && !paths.count(*source) ? *source : freeNumberedPartPath(stem, ".xml", paths);
        // Reserved at once, so that the next call sees the path as taken.
        paths.insert(path);
        return path;
    };
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        for (std::size_t t = 0; t < sheets[s].pivotTables.size(); ++t) {
            const razad::PivotTable& table = sheets[s].pivotTables[t];
            // Checked before anything is reserved: a rejected table uses up no path or id.
            if (const auto reason = pivotTableRejection(table)) {
                result.warnings.push_back({razad::ConversionWarning::Kind::dropped,
                                           razad::ConversionWarning::Subject::objects, sheets[s].name, std::nullopt,
                                           *reason, std::nullopt});
                continue;
            }
            PivotPartPlan plan;
            plan.sheet = s;
            plan.table = t;
            plan.tablePath = take(table.partPath, "xl/pivotTables/pivotTable");
            plan.tableRelationshipID = fromPackage ? table.relationshipId.value_or("") : "";
            const auto& cache = table.cache;
            if (fromPackage && cache.cacheId && !cacheIds.count(*cache.cacheId)) {
                plan.cacheId = *cache.cacheId;
            } else {
                // The loop steps past fresh ids given earlier: after 8 comes 9.
                plan.cacheId = largestCacheId + 1;
                while (cacheIds.count(plan.cacheId)) ++plan.cacheId;
            }
            cacheIds.insert(plan.cacheId);
            plan.cacheDefinitionPath = take(cache.definitionPath, "xl/pivotCache/pivotCacheDefinition");
            if (cache.recordsXML) plan.recordsPath = take(cache.recordsPath, "xl/pivotCache/pivotCacheRecords");
            // A second table on a shared source cache finds the id taken and leaves the plan's id
            // unset.
            if (fromPackage && cache.relationshipId && !relationshipIDs.count(*cache.relationshipId)) {
                plan.workbookRelationshipID = cache.relationshipId;
                relationshipIDs.insert(*cache.relationshipId);
            }
            result.plans.push_back(std::move(plan));
        }
    }
    return result;
}

}  // namespace sheetxlsx

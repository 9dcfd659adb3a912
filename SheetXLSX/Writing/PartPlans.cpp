/*
 * Decides which part paths, relationship ids and numeric ids the sheets, tables, pivot tables and
 * pivot caches of a package get. A value read from the source is used again when the source is
 * kept and the value is still free; otherwise a new one is generated. The reusable helpers only
 * test a value, while allocatePartPath and newRelationshipID also reserve their result in the
 * caller's set. The planners take these sets and the relationship counter by reference, so calls
 * handed the same ones continue from each other, and what is planned first wins a contested value.
 */
#include "SheetXLSX/Writing/PartPlans.h"

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/Sheet.h"

#include <algorithm>
#include <charconv>

namespace sheetxlsx::WorkbookWriter {

namespace {

// Folds ASCII letters only; other bytes, such as those of accented letters in UTF-8, pass
// unchanged.
std::string lowercased(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string numbered(std::string_view prefix, std::int64_t n, std::string_view suffix) {
    return std::string(prefix) + std::to_string(n) + std::string(suffix);
}

}  // namespace

// The insert both tests and reserves a candidate, and the counter moves past each one tried, so a
// later call does not try it again. With "rId3" used and next at 3, the result is "rId4" and next
// becomes 5.
std::string newRelationshipID(std::set<std::string>& used, std::int64_t& next) {
    for (;;) {
        std::string candidate = "rId" + std::to_string(next);
        ++next;
        if (used.insert(candidate).second) return candidate;
    }
}

// Checks a path segment by segment: letters, digits, dot, underscore and hyphen only, and no
// empty, "." or ".." segment. A leading or doubled slash yields an empty segment and so fails.
bool isSafePartName(std::string_view path) {
    if (path.empty() || path.size() > 1024) return false;
    std::size_t start = 0;
    // The bound includes path.size() so that a trailing slash is caught: for "xl/" the second
    // round starts at 3, finds an empty segment and rejects the path.
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (const char c : segment) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                               c == '_' || c == '-';
            if (!plain) return false;
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

std::optional<std::string> reusableSheetPath(const std::optional<std::string>& source, bool keptSource,
                                             const std::set<std::string>& taken) {
    if (source && !isSafePartName(*source)) return std::nullopt;
    return reusableName(source, keptSource, taken);
}

// Only tests the name against the set. The caller has to insert it before asking for the next one,
// or two items could be given the same name.
std::optional<std::string> reusableName(const std::optional<std::string>& source, bool keptSource,
                                        const std::set<std::string>& used) {
    if (source && keptSource && !used.contains(*source)) return source;
    return std::nullopt;
}

std::optional<std::int64_t> reusableNumber(std::optional<std::int64_t> source, bool keptSource,
                                           const std::set<std::int64_t>& used) {
    if (source && keptSource && !used.contains(*source)) return source;
    return std::nullopt;
}

// An existing path is taken without a look at whether it is already in the set, so callers pass it
// through reusableName or reusableSheetPath first. An unusable or absent one falls through to the
// pattern, which must give a different path for each n, or the search would not end. Counting
// starts at 1 on each call, so gaps are filled: with sheet1 and sheet3 taken, the result is
// sheet2.
std::string allocatePartPath(const std::optional<std::string>& existing, std::set<std::string>& taken,
                             const std::function<std::string(std::int64_t)>& pattern) {
    if (existing && isSafePartName(*existing)) {
        taken.insert(*existing);
        return *existing;
    }
    for (std::int64_t n = 1;; ++n) {
        std::string path = pattern(n);
        if (taken.insert(path).second) return path;
    }
}

// The number n of an id of the form "rId" and digits. A bare "rId", another character among the
// digits or a number too large for 64 bits gives none; leading zeros are accepted, so "rId007"
// gives 7.
std::optional<std::int64_t> relationshipNumber(std::string_view id) {
    if (!id.starts_with("rId") || id.size() == 3) return std::nullopt;
    const std::string_view digits = id.substr(3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

// One above the highest numbered id: "rId2", "rId9" and "custom" give 10. Ids of another form are
// skipped, and an empty list gives 1.
std::int64_t nextRelationshipNumber(const std::vector<razad::Relationship>& relationships) {
    std::int64_t highest = 0;
    for (const auto& relationship : relationships) {
        if (const auto n = relationshipNumber(relationship.id)) highest = std::max(highest, *n);
    }
    return highest + 1;
}

namespace {

// Matching the end of the type covers the transitional and the strict namespace alike. An absent
// target mode counts as internal.
bool isInternalSheetMetadata(const razad::Relationship& relationship) {
    return std::string_view(relationship.type).ends_with("/sheetMetadata") &&
           relationship.targetMode.value_or("") != "External";
}

}  // namespace

void removeSheetMetadataRelationships(std::vector<razad::Relationship>& relationships) {
    std::erase_if(relationships, isInternalSheetMetadata);
}

bool hasInternalSheetMetadataRelationship(const std::vector<razad::Relationship>& relationships) {
    return std::any_of(relationships.begin(), relationships.end(), isInternalSheetMetadata);
}

std::vector<SheetPlan> planSheets(const std::vector<SheetIdentity>& sheets, bool keptSource,
                                  std::set<std::string>& takenPaths, std::set<std::string>& usedRelationshipIDs,
                                  std::int64_t& nextRelationshipNumber) {
    std::vector<SheetPlan> plans;
    std::set<std::int64_t> usedSheetIDs;
    for (const auto& sheet : sheets) {
        SheetPlan plan;
        plan.path = allocatePartPath(reusableSheetPath(sheet.partPath, keptSource, takenPaths), takenPaths,
                                     [](std::int64_t n) { return numbered("xl/worksheets/sheet", n, ".xml"); });
        if (const auto id = reusableName(sheet.relationshipId, keptSource, usedRelationshipIDs)) {
            plan.rId = *id;
            // reusableName does not reserve, so the reused id is recorded here; newRelationshipID
            // records its own.
            usedRelationshipIDs.insert(*id);
        } else {
            plan.rId = newRelationshipID(usedRelationshipIDs, nextRelationshipNumber);
        }
        if (const auto id = reusableNumber(sheet.sheetId, keptSource, usedSheetIDs)) {
            plan.sheetId = *id;
        } else {
            // The set is ordered, so its last element is the highest id so far. Sheets with source
            // ids none, 5 and 5 get 1, 5 and 6. Ids of later sheets are not looked at: a new sheet
            // placed before one with source id 1 takes 1, and the other then gets 2.
            plan.sheetId = usedSheetIDs.empty() ? 1 : *usedSheetIDs.rbegin() + 1;
        }
        usedSheetIDs.insert(plan.sheetId);
        plans.push_back(std::move(plan));
    }
    return plans;
}

// An invalidWorkbook error gives its detail alone, to be joined to the caller's own "not written"
// wording; other exceptions give what().
std::string failureText(const std::exception& error) {
    if (const auto* sheetError = dynamic_cast<const razad::SheetError*>(&error);
        sheetError && sheetError->kind() == razad::SheetError::Kind::invalidWorkbook) {
        return sheetError->detail();
    }
    return error.what();
}

std::map<std::size_t, std::vector<TablePlan>> planTables(const std::vector<const razad::Sheet*>& sheets,
                                                         bool keptSource, std::set<std::string>& takenPaths,
                                                         WarningSink& warnings) {
    // New ids start above the source ids of all tables in all sheets, so a new table does not take
    // an id that a table further on still wants to keep. Source ids 3 and 7 make the first new id
    // 8.
    std::int64_t nextID = 1;
    for (const auto* sheet : sheets) {
        for (const auto& table : sheet->structuredTables) {
            if (table.sourceID) nextID = std::max(nextID, *table.sourceID + 1);
        }
    }
    std::set<std::int64_t> usedIDs;
    std::set<std::string> names;
    std::map<std::size_t, std::vector<TablePlan>> plans;
    for (std::size_t position = 0; position < sheets.size(); ++position) {
        const auto& sheet = *sheets[position];
        for (const auto& table : sheet.structuredTables) {
            try {
                table.validate();
            } catch (const std::exception& error) {
                warnings.add(WarningSink::Kind::dropped, WarningSink::Subject::tables, sheet.name,
                             "named table not written: " + failureText(error));
                continue;
            }
            // Names are compared across the whole workbook, without regard to ASCII case, and the
            // first table keeps the name. A table that failed validation never gets here, so it
            // does not block its name for another.
            if (!names.insert(lowercased(table.name)).second) {
                warnings.add(WarningSink::Kind::dropped, WarningSink::Subject::tables, sheet.name,
                             "named table \"" + table.name +
                                 "\" not written: another table in this workbook already has that name");
                continue;
            }
            TablePlan plan{table, {}, {}, 0};
            // reusableName does not check the form of the path; allocatePartPath does and falls
            // back to a numbered one.
            plan.path = allocatePartPath(reusableName(table.partPath, keptSource, takenPaths), takenPaths,
                                         [](std::int64_t n) { return numbered("xl/tables/table", n, ".xml"); });
            // A repeated source id is kept by the first table only. nextID is not advanced after
            // use; the loop below steps over it once it is in usedIDs.
            if (const auto id = reusableNumber(table.sourceID, keptSource, usedIDs)) {
                plan.id = *id;
            } else {
                while (usedIDs.contains(nextID)) ++nextID;
                plan.id = nextID;
            }
            usedIDs.insert(plan.id);
            if (keptSource && table.relationshipId) plan.relationshipId = *table.relationshipId;
            plans[position].push_back(std::move(plan));
        }
    }
    return plans;
}

PivotPlans planPivotTables(const std::vector<const razad::Sheet*>& sheets, bool keptSource,
                           std::set<std::string>& takenPaths, std::set<std::string>& usedRelationshipIDs,
                           std::int64_t& nextRelationshipNumber, WarningSink& warnings) {
    std::int64_t nextCacheID = 1;
    for (const auto* sheet : sheets) {
        for (const auto& pivot : sheet->pivotTables) {
            if (pivot.cache.cacheId) nextCacheID = std::max(nextCacheID, *pivot.cache.cacheId + 1);
        }
    }
    std::set<std::int64_t> usedCacheIDs;
    PivotPlans plans;
    // The cache plans made for caches read from a file, by the id they were
    // read with: tables on one cache (equal, as copies of one read are) share
    // its plan.
    std::map<std::int64_t, std::vector<std::size_t>> readCaches;
    // Finds the plan of an equal cache. The read id only narrows the search, since sheets can
    // carry different caches under one id; equality decides. A cache without an id is not shared.
    // The pointer is into plans.caches, so it must be used before another plan is added there.
    const auto sharedPlan = [&](const razad::PivotCache& cache) -> const CachePlan* {
        if (!cache.cacheId) return nullptr;
        const auto found = readCaches.find(*cache.cacheId);
        if (found == readCaches.end()) return nullptr;
        for (const std::size_t index : found->second)
            if (plans.caches[index].cache == cache) return &plans.caches[index];
        return nullptr;
    };
    for (std::size_t position = 0; position < sheets.size(); ++position) {
        const auto& sheet = *sheets[position];
        for (const auto& pivot : sheet.pivotTables) {
            try {
                pivot.validate();
            } catch (const std::exception& error) {
                warnings.add(WarningSink::Kind::dropped, WarningSink::Subject::objects, sheet.name,
                             "pivot table not written: " + failureText(error));
                continue;
            }
            const razad::PivotCache& cache = pivot.cache;
            PivotPlan plan{pivot, {}, 0, {}, {}};
            plan.path = allocatePartPath(reusableName(pivot.partPath, keptSource, takenPaths), takenPaths,
                                         [](std::int64_t n) { return numbered("xl/pivotTables/pivotTable", n, ".xml"); });
            if (keptSource && pivot.relationshipId) plan.relationshipId = *pivot.relationshipId;
            // A table on an already planned cache takes over its id and definition path and adds
            // no cache plan. Two equal caches read as 4 share one plan with id 4; a third,
            // different cache also read as 4 gets a plan of its own and, if no higher id was read,
            // id 5.
            if (const CachePlan* shared = sharedPlan(cache)) {
                plan.cacheId = shared->cacheId;
                plan.cacheDefinitionPath = shared->definitionPath;
                plans.bySheet[position].push_back(std::move(plan));
                continue;
            }
            if (const auto id = reusableNumber(cache.cacheId, keptSource, usedCacheIDs)) {
                plan.cacheId = *id;
            } else {
                while (usedCacheIDs.contains(nextCacheID)) ++nextCacheID;
                plan.cacheId = nextCacheID;
            }
            usedCacheIDs.insert(plan.cacheId);
            CachePlan cachePlan{cache, plan.cacheId, {}, std::nullopt, {}};
            cachePlan.definitionPath = allocatePartPath(
                reusableName(cache.definitionPath, keptSource, takenPaths), takenPaths,
                [](std::int64_t n) { return numbered("xl/pivotCache/pivotCacheDefinition", n, ".xml"); });
            if (cache.recordsXML) {
                cachePlan.recordsPath = allocatePartPath(
                    reusableName(cache.recordsPath, keptSource, takenPaths), takenPaths,
                    [](std::int64_t n) { return numbered("xl/pivotCache/pivotCacheRecords", n, ".xml"); });
            }
            // Cache ids come from the set and counter the caller passes in, the same kind
            // planSheets uses, so handing both functions the same ones keeps sheet and cache
            // relationships distinct.
            if (const auto id = reusableName(cache.relationshipId, keptSource, usedRelationshipIDs)) {
                cachePlan.relationshipId = *id;
                usedRelationshipIDs.insert(*id);
            } else {
                cachePlan.relationshipId = newRelationshipID(usedRelationshipIDs, nextRelationshipNumber);
            }
            plan.cacheDefinitionPath = cachePlan.definitionPath;
            // Must come before the push_back: the current size is the index the new plan is about
            // to get. Indexes are stored because they stay valid while the container grows.
            if (cache.cacheId) readCaches[*cache.cacheId].push_back(plans.caches.size());
            plans.caches.push_back(std::move(cachePlan));
            plans.bySheet[position].push_back(std::move(plan));
        }
    }
    return plans;
}

// Counts references from conditional formatting rules, sheet filters and table filters together
// and returns the ids met more than once. A rule and a table filter both on 3 and one rule on 5
// give only 3.
std::set<std::int64_t> sharedDifferentialStyleIDs(const std::vector<const razad::Sheet*>& sheets) {
    std::map<std::int64_t, int> counts;
    const auto countFilters = [&](const std::vector<razad::FilterColumn>& columns) {
        for (const auto& column : columns) {
            if (column.colorFilter && column.colorFilter->differentialStyleID) {
                ++counts[*column.colorFilter->differentialStyleID];
            }
        }
    };
    for (const auto* sheet : sheets) {
        for (const auto& block : sheet->conditionalFormatting) {
            for (const auto& rule : block.rules) {
                if (rule.sourceStyleID) ++counts[*rule.sourceStyleID];
            }
        }
        countFilters(sheet->filterColumns);
        for (const auto& table : sheet->structuredTables) countFilters(table.filterColumns);
    }
    std::set<std::int64_t> shared;
    for (const auto& [id, count] : counts) {
        if (count > 1) shared.insert(id);
    }
    return shared;
}

}  // namespace sheetxlsx::WorkbookWriter

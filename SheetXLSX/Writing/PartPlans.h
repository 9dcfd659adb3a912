#pragma once

#include "SheetXLSX/Writing/WarningSink.h"

#include "RazadUved/Features/PivotTable.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/Sheet/StructuredTable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace razad {
class Sheet;
}

// The identity of every part and object a save writes, fixed before anything
// is rendered: paths, relationship ids, sheet, table and cache ids. Reuse
// before invention: a value read from the source file is kept when the
// workbook came from an xlsx or xlsm file and nothing planned earlier in the
// same save took it; otherwise the first free new value is used. Objects are
// visited in sheet order and, within a sheet, in model order.
namespace sheetxlsx::WorkbookWriter {

struct SheetPlan {
    std::string path;
    std::string rId;
    std::int64_t sheetId = 0;
    bool operator==(const SheetPlan&) const = default;
};

struct TablePlan {
    razad::StructuredTable table;
    std::string path;
    std::string relationshipId;  // empty: the worksheet writer assigns one
    std::int64_t id = 0;
};

struct PivotPlan {
    razad::PivotTable pivot;
    std::string path;
    std::int64_t cacheId = 0;
    std::string cacheDefinitionPath;
    std::string relationshipId;  // empty: the worksheet writer assigns one
};

struct CachePlan {
    razad::PivotCache cache;
    std::int64_t cacheId = 0;
    std::string definitionPath;
    std::optional<std::string> recordsPath;
    std::string relationshipId;  // of the workbook
};

// "rId" and the next free number; the id joins the used ones.
std::string newRelationshipID(std::set<std::string>& used, std::int64_t& next);
// The source value when there is one, the source is kept and the value is free.
std::optional<std::string> reusableSheetPath(const std::optional<std::string>& source, bool keptSource,
                                             const std::set<std::string>& taken);
std::optional<std::string> reusableName(const std::optional<std::string>& source, bool keptSource,
                                        const std::set<std::string>& used);
std::optional<std::int64_t> reusableNumber(std::optional<std::int64_t> source, bool keptSource,
                                           const std::set<std::int64_t>& used);
// Whether a part name read from a source file may name a written part:
// folders and a file name of letters, digits, ".", "_" and "-", no empty,
// "." or ".." segment, no leading "/", no backslash. Other names from outside
// are never reused; the numbered form takes their place.
bool isSafePartName(std::string_view path);
// The existing path when it is a safe part name, else the pattern of 1, 2,
// 3 ... up to the first free one; either way the path joins the taken ones.
std::string allocatePartPath(const std::optional<std::string>& existing, std::set<std::string>& taken,
                             const std::function<std::string(std::int64_t)>& pattern);
// The N of an id "rId" + decimal digits; none for any other id.
std::optional<std::int64_t> relationshipNumber(std::string_view id);
// One past the highest "rId" + digits number among the ids, 1 when none.
std::int64_t nextRelationshipNumber(const std::vector<razad::Relationship>& relationships);

inline constexpr std::string_view sheetMetadataRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sheetMetadata";
void removeSheetMetadataRelationships(std::vector<razad::Relationship>& relationships);
bool hasInternalSheetMetadataRelationship(const std::vector<razad::Relationship>& relationships);

// The sheet ids, in sheet order, of the plan of each sheet.
struct SheetIdentity {
    std::optional<std::string> partPath;
    std::optional<std::string> relationshipId;
    std::optional<std::int64_t> sheetId;
};
std::vector<SheetPlan> planSheets(const std::vector<SheetIdentity>& sheets, bool keptSource,
                                  std::set<std::string>& takenPaths, std::set<std::string>& usedRelationshipIDs,
                                  std::int64_t& nextRelationshipNumber);

// Table plans by sheet position; a table that fails validation or repeats a
// name (ignoring case) is left out with a warning and takes nothing.
std::map<std::size_t, std::vector<TablePlan>> planTables(const std::vector<const razad::Sheet*>& sheets,
                                                         bool keptSource, std::set<std::string>& takenPaths,
                                                         WarningSink& warnings);

struct PivotPlans {
    std::map<std::size_t, std::vector<PivotPlan>> bySheet;
    std::vector<CachePlan> caches;
};
// One cache plan per cache: tables whose caches were read from one cache of
// the file (the same id, still equal) share its plan and write one cache, as
// the file had, so that they still refresh together; a table whose cache
// changed, or was built, has a plan of its own.
PivotPlans planPivotTables(const std::vector<const razad::Sheet*>& sheets, bool keptSource,
                           std::set<std::string>& takenPaths, std::set<std::string>& usedRelationshipIDs,
                           std::int64_t& nextRelationshipNumber, WarningSink& warnings);

// Source dxf ids referenced more than once by conditional-format rules and
// by the colour filters of sheet and table filter columns.
std::set<std::int64_t> sharedDifferentialStyleIDs(const std::vector<const razad::Sheet*>& sheets);

// The text a validation failure shows after "... not written: ".
std::string failureText(const std::exception& error);

}  // namespace sheetxlsx::WorkbookWriter

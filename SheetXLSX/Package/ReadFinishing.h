#pragma once

#include "SheetXLSX/Package/PackageReader.h"
#include "SheetXLSX/Package/SheetReadContext.h"

#include <set>

// The steps a package read runs once its sheets are read.
namespace sheetxlsx {

// Marks the array formulas that the cell-metadata part says are dynamic
// arrays, and ties every table that carries cell metadata to this read.
void reconcileCellMetadata(std::vector<razad::Sheet>& sheets, razad::PreservationStore& preserved,
                           const SheetReadContext& context,
                           std::vector<razad::ConversionWarning>& warnings);

// The file's active tab clamped to the last sheet; the first sheet when that one is hidden.
std::int64_t activeSheetIndexFor(const std::vector<razad::Sheet>& sheets, std::int64_t activeTab);

// Gives each sheet its print titles, print area and local names; the filter
// database and names of sheets that do not exist are dropped.
void applyReservedNames(std::vector<razad::Sheet>& sheets,
                        const std::map<std::int64_t, std::map<std::string, std::string>>& localNames);

// Keeps every entry the read did not consume, as it lies in the archive, with
// the relationships and content types that point at unread parts. An entry
// stored with a method this library cannot copy (neither stored nor deflate)
// is left out with a warning rather than failing a read that does not need it.
void keepUnreadParts(razad::PreservationStore& store, const razad::ZipArchive& zip,
                     const std::set<std::string>& consumed, const std::string& workbookPath,
                     const std::vector<razad::Relationship>& workbookRels,
                     const std::vector<razad::Relationship>& packageRels,
                     const std::map<std::string, std::string>& contentTypeDefaults,
                     const std::map<std::string, std::string>& contentTypeOverrides,
                     const PackageExtensions& extensions, std::vector<razad::ConversionWarning>& warnings);

}  // namespace sheetxlsx

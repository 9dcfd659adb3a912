#pragma once

#include "RazadUved/IO/PreservationStore.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The xlsx and xlsm package layout as the writer writes it: content types,
// relationship types and the small fixed parts. The reader accepts this
// layout and more.
namespace sheetxlsx::PackageLayout {

namespace ContentType {
inline constexpr std::string_view relationships = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr std::string_view xml = "application/xml";
inline constexpr std::string_view customProperties =
    "application/vnd.openxmlformats-officedocument.custom-properties+xml";
inline constexpr std::string_view extendedProperties =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";
inline constexpr std::string_view coreProperties = "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr std::string_view workbook = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr std::string_view macroWorkbook = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
inline constexpr std::string_view persons = "application/vnd.ms-excel.person+xml";
inline constexpr std::string_view worksheet =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view comments = "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
inline constexpr std::string_view vmlDrawing = "application/vnd.openxmlformats-officedocument.vmlDrawing";
inline constexpr std::string_view threadedComments = "application/vnd.ms-excel.threadedcomments+xml";
inline constexpr std::string_view drawing = "application/vnd.openxmlformats-officedocument.drawing+xml";
inline constexpr std::string_view chart = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
inline constexpr std::string_view table = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
inline constexpr std::string_view pivotTable =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml";
inline constexpr std::string_view pivotCacheDefinition =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml";
inline constexpr std::string_view pivotCacheRecords =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheRecords+xml";
inline constexpr std::string_view theme = "application/vnd.openxmlformats-officedocument.theme+xml";
inline constexpr std::string_view sharedStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr std::string_view styles = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr std::string_view sheetMetadata =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml";
}  // namespace ContentType

inline constexpr std::string_view coreRelationshipType =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr std::string_view personRelationshipType =
    "http://schemas.microsoft.com/office/2017/10/relationships/person";

// [Content_Types].xml (with the declaration): Defaults by extension, then
// Overrides by path ("/" put in front), each group in ascending order.
std::string contentTypesXML(const std::map<std::string, std::string>& defaults,
                            const std::map<std::string, std::string>& overrides);

// The content type a sheet's own part gets from its path.
std::string_view sheetPartContentType(std::string_view path);

// docProps/app.xml (with the declaration): the library's name and version.
std::string extendedPropertiesXML();

// _rels/.rels (with the declaration): the kept relationships, then the
// workbook, core, app and (when asked) custom properties relationships,
// numbered on from the highest "rId" number among the kept ones.
std::string packageRelationshipsXML(const std::vector<razad::Relationship>& kept, bool withCustomProperties);

}  // namespace sheetxlsx::PackageLayout

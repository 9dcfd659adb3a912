/*
 * Builds four fixed pieces of an xlsx or xlsm package as strings: the content types list, the app
 * properties part, the root relationships part and the content type for a sheet's own part. Each
 * function works only from its arguments and shared constants and keeps no state between calls.
 * Values that come from the caller are escaped before they go into the content types attributes.
 */
#include "SheetXLSX/Writing/PackageLayout.h"

#include "SheetXLSX/Writing/PartAssembly.h"
#include "SheetXLSX/Writing/PartPlans.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include "RazadUved/Model/GridwellInfo.h"

namespace sheetxlsx::PackageLayout {

std::string contentTypesXML(const std::map<std::string, std::string>& defaults,
                            const std::map<std::string, std::string>& overrides) {
    std::string out(xmlDeclaration);
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    for (const auto& [extension, type] : defaults) {
        out += "<Default Extension=\"" + xmlAttributeValue(extension) + "\" ContentType=\"" + xmlAttributeValue(type) +
               "\"/>";
    }
    for (const auto& [path, type] : overrides) {
        out += "<Override PartName=\"/" + xmlAttributeValue(path) + "\" ContentType=\"" + xmlAttributeValue(type) +
               "\"/>";
    }
    out += "</Types>";
    return out;
}

// Decides by folder prefix alone. A path that matches none of the four prefixes counts as classic
// comments, so the caller has to sort out relationship parts and VML drawings before asking.
std::string_view sheetPartContentType(std::string_view path) {
    if (path.starts_with("xl/tables/")) return ContentType::table;
    if (path.starts_with("xl/pivotTables/")) return ContentType::pivotTable;
    if (path.starts_with("xl/drawings/")) return ContentType::drawing;
    if (path.starts_with("xl/threadedComments/")) return ContentType::threadedComments;
    return ContentType::comments;
}

std::string extendedPropertiesXML() {
    std::string out(xmlDeclaration);
    out += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
           "<Application>";
    out += razad::GridwellInfo::name;
    out += "</Application><AppVersion>";
    out += razad::GridwellInfo::shortVersion();
    out += "</AppVersion></Properties>";
    return out;
}

std::string packageRelationshipsXML(const std::vector<razad::Relationship>& kept, bool withCustomProperties) {
    std::vector<razad::Relationship> relationships = kept;
    std::int64_t next = WorkbookWriter::nextRelationshipNumber(kept);
    // Hands out consecutive ids: when the highest kept one is rId3, the workbook gets rId4, core
    // rId5, app rId6 and custom properties rId7. The kept relationships keep their own ids.
    const auto id = [&] { return "rId" + std::to_string(next++); };
    const std::string r(officeRelationships);
    relationships.push_back({id(), r + "/officeDocument", "xl/workbook.xml", std::nullopt});
    relationships.push_back({id(), std::string(coreRelationshipType), "docProps/core.xml", std::nullopt});
    relationships.push_back({id(), r + "/extended-properties", "docProps/app.xml", std::nullopt});
    if (withCustomProperties) {
        relationships.push_back({id(), r + "/custom-properties", "docProps/custom.xml", std::nullopt});
    }
    return std::string(xmlDeclaration) + relationshipsPartXML(relationships);
}

}  // namespace sheetxlsx::PackageLayout

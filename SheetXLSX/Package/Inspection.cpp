/*
 * Summarises a workbook package without building its cells. inspectPackage follows the package
 * relationships to the workbook part, lists its sheets, and scans the worksheet parts for tags as
 * they inflate. Small visitors receive the tags and end a scan early by returning false, which
 * keeps the plain summary cheap on large sheets. The producer's name and the package totals are
 * gathered last.
 */
#include "SheetXLSX/Package/Inspection.h"

#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/IO/SheetError.h"
#include "SheetXLSX/Package/PartExtraction.h"
#include "SheetXLSX/Reading/PartPaths.h"
#include "SheetXLSX/Reading/PropertiesParts.h"
#include "SheetXLSX/Reading/WorkbookPart.h"

namespace sheetxlsx {

using razad::ScannedTag;
using razad::SheetSummary;

namespace XLSXInspector {

// Returns false on the first tag it gets, ending the scan. The caller also asks for sheetData,
// which follows dimension in a worksheet, so a sheet without a dimension stops there instead of
// running through its cells.
bool DimensionReader::operator()(const ScannedTag& tag) {
    if (tag.localName == "dimension") {
        if (const auto ref = razad::TagScanner::attribute("ref", tag)) range = razad::CellRange::fromA1(*ref);
    }
    return false;
}

// The sheetData start tag lets the scan go on and its end tag stops it. Start tags alone are
// counted, and one that is not c is taken as a row, so the name list passed to the scan must stay
// c, row and sheetData. Two rows of three cells give 2 and 6.
bool CellAndRowCounter::operator()(const ScannedTag& tag) {
    if (tag.localName == "sheetData") return !tag.isEnd;
    if (!tag.isEnd) ++(tag.localName == "c" ? cells : rows);
    return true;
}

}  // namespace XLSXInspector

namespace {

// Scans one entry as it inflates.
template <typename Visitor>
void scanEntry(const razad::ZipArchive& archive, const std::string& path, const razad::TagScanner::Names& names,
               Visitor& visitor) {
    // Pieces are inflated as the scanner asks for them, so the whole part need not be held in
    // memory.
    razad::ZipEntryStream stream = archive.entryStream(path);
    razad::TagScanner::scan([&] { return stream.nextPiece(); }, names,
                            [&](const ScannedTag& tag) { return visitor(tag); });
}

std::string workbookPathOf(const std::vector<razad::Relationship>& packageRels) {
    // Matching the suffix accepts both the transitional and the strict relationship types, whose
    // beginnings differ. Without such a relationship the customary path is used.
    const auto main = relationshipWithTypeSuffix(packageRels, "/officeDocument");
    return main ? resolvePartPath(main->target, "") : "xl/workbook.xml";
}

}  // namespace

razad::WorkbookSummary inspectPackage(const razad::ZipArchive& archive, razad::SheetFormat format,
                                      const razad::InspectOptions& options) {
    const auto packageRels = readRelationships(archive, "");
    const std::string workbookPath = workbookPathOf(packageRels);
    if (!archive.entry(workbookPath)) throw razad::SheetError::malformedPart(workbookPath, "workbook part missing");
    WorkbookXMLParser workbook;
    readPart(archive, workbookPath, workbook);
    const std::string folder(folderOf(workbookPath));
    const auto workbookRels = readRelationships(archive, workbookPath);

    razad::WorkbookSummary summary;
    summary.format = format;
    const auto parts = sheetParts(workbook.sheets, workbookRels, folder, workbookPath);
    // parts runs parallel to workbook.sheets, one slot per sheet; an empty slot still yields a
    // summary with the sheet's name, so the order and number of sheets are kept.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SheetSummary sheet(workbook.sheets[i].name);
        if (!parts[i]) {
            summary.sheets.push_back(std::move(sheet));
            continue;
        }
        const razad::Relationship* relationship = &parts[i]->relationship;
        const std::string& path = parts[i]->path;
        const razad::ZipArchive::Entry* entry = archive.find(path);
        if (entry) sheet.partBytes = entry->uncompressedSize;
        // A chart sheet has a part but no cells, so its size is recorded and the scans are
        // skipped; a part absent from the archive is treated alike.
        if (!std::string_view(relationship->type).ends_with("/worksheet") || !entry) {
            sheet.isGrid = false;
            summary.sheets.push_back(std::move(sheet));
            continue;
        }
        XLSXInspector::DimensionReader dimension;
        scanEntry(archive, path, {"dimension", "sheetData"}, dimension);
        if (dimension.range) sheet.declare(*dimension.range);
        // Counting has to inflate the cell data, so it is a second scan from the start of the
        // part, made on request.
        if (options.countsCells) {
            XLSXInspector::CellAndRowCounter counter;
            scanEntry(archive, path, {"c", "row", "sheetData"}, counter);
            sheet.countedCellCount = counter.cells;
            sheet.rowCount = counter.rows;
        }
        summary.sheets.push_back(std::move(sheet));
    }

    razad::SourceInfo producer;
    producer.format = format;
    if (const auto app = relationshipWithTypeSuffix(packageRels, "/extended-properties")) {
        const std::string path = resolvePartPath(app->target, "");
        if (archive.entry(path)) {
            AppPropertiesParser properties;
            try {
                readPart(archive, path, properties);
            } catch (...) {
                passOnWhatIsNoFaultOfThePart();
                // What was gathered before the fault still names the producer.
            }
            producer.application = properties.application;
            producer.version = properties.version;
        }
    }
    summary.producer = producer;
    // Sums the inflated sizes over the whole archive, not just the sheets.
    for (const std::string& name : archive.names()) summary.expandedBytes += archive.find(name)->uncompressedSize;
    summary.partCount = static_cast<std::int64_t>(archive.names().size());
    return summary;
}

}  // namespace sheetxlsx

#pragma once

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/Inspection.h"
#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/IO/TagScanner.h"

#include <cstdint>
#include <optional>

namespace sheetxlsx {

// A summary of an xlsx or xlsm package without reading its cells: the sheets
// in workbook order, whether each is a worksheet, its declared range, with
// `countsCells` exact cell and row counts, each sheet part's size, the
// producer and the package's size. Reads the relationships, the workbook
// part, the application properties and, of each worksheet, its first tags
// (up to "dimension" or "sheetData"); counting scans the cell data as it
// inflates. On the caller's thread. Fails with malformedPart(path, "workbook
// part missing") without a workbook part, and with the errors of the
// workbook part and of the worksheet streams.
razad::WorkbookSummary inspectPackage(const razad::ZipArchive& archive, razad::SheetFormat format,
                                      const razad::InspectOptions& options);

namespace XLSXInspector {

// The first scan of a worksheet: stops at the first "dimension" or
// "sheetData" tag and keeps the dimension's range when it reads.
struct DimensionReader {
    std::optional<razad::CellRange> range;
    bool operator()(const razad::ScannedTag& tag);
};

// The counting scan: start tags of "c" and "row" until the end of "sheetData".
struct CellAndRowCounter {
    std::int64_t cells = 0;
    std::int64_t rows = 0;
    bool operator()(const razad::ScannedTag& tag);
};

}  // namespace XLSXInspector

}  // namespace sheetxlsx

#pragma once

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/CellBudget.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/IO/ReadWriteOptions.h"
#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/Sheet/Sheet.h"
#include "SheetXLSX/Package/PackageExtensions.h"
#include "SheetXLSX/Package/PartExtraction.h"
#include "SheetXLSX/Reading/SharedParts.h"
#include "SheetXLSX/Reading/StylesPart.h"
#include "SheetXLSX/Reading/WorkbookPart.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sheetxlsx {

// The read-only state one package read shares with every sheet reader, which
// may run on several threads: nothing here changes once the sheets are read,
// but for the cell budget and the shared parts, which have their own locks.
// Not copyable (the shared parts extract from its archive).
struct SheetReadContext {
    SheetReadContext(razad::ZipArchive zip, razad::ReadOptions options, const PackageExtensions& extensions)
        : zip(std::move(zip)),
          parts([this](const std::string& name) { return extractPart(this->zip, name); }),
          options(std::move(options)),
          extensions(&extensions) {}
    SheetReadContext(const SheetReadContext&) = delete;
    SheetReadContext& operator=(const SheetReadContext&) = delete;

    razad::ZipArchive zip;
    SharedParts parts;  // the pictures the sheets' drawings name
    std::vector<razad::CellValue> sst;
    std::optional<std::vector<std::int64_t>> sstIndices;  // when sst holds only the strings the cells name
    std::vector<std::optional<razad::PhoneticText>> phonetics;
    StylesParser* styles = nullptr;  // prepared: only read during the sheets
    razad::DateEpoch epoch = razad::DateEpoch::system1900();
    razad::ReadOptions options;
    std::map<std::string, std::string> contentTypes;  // overrides by part name
    std::vector<razad::Relationship> rels;            // the workbook part's
    std::string base;                                 // the workbook part's folder
    std::map<std::int64_t, razad::PivotCache> pivotCaches;
    std::string workbookPath;
    std::vector<std::optional<SheetPart>> sheetParts;  // by the workbook part's sheet list (sheetParts)
    std::map<std::string, std::string> persons;
    std::shared_ptr<razad::CellBudget> cellBudget;  // none without a cell limit
    const PackageExtensions* extensions = nullptr;

    // What one sheet read gives back.
    struct Result {
        std::optional<razad::Sheet> sheet;
        std::set<std::string> consumed;
        std::vector<razad::ConversionWarning> warnings;
        std::exception_ptr error;
    };
};

// Reads one sheet of the workbook part's list into `result` (Part of the
// package read): a worksheet with its tables, pivot tables, notes, threads,
// drawing and extensions; a worksheet left out by the options' selection, or
// a sheet part of another kind, kept whole as a foreign sheet. Fails with
// malformedPart (no relationship, no part) and the errors of the sheet part,
// but for the cell limit, which becomes a truncation warning.
void readSheetPart(std::int64_t index, const WorkbookXMLParser::SheetInfo& info, SheetReadContext::Result& result,
                   const SheetReadContext& context);

// Refuses (malformedPart of the workbook part) a package in which two
// worksheets name one part of the kinds read once per sheet that names it
// (notes, comment threads, drawings, VML drawings, tables, pivot tables,
// and the charts of the sheets' drawings), or one worksheet names a table
// or pivot table part twice: a small package could otherwise make the read
// parse one part thousands of times. Reads only relationship parts.
void refuseSharedAttachedParts(const std::vector<WorkbookXMLParser::SheetInfo>& sheets,
                               const SheetReadContext& context);

// The name of a part's first element, from its first 4096 bytes ("x:chartsheet"
// keeps its prefix); none when those bytes are not UTF-8 or hold no element.
std::optional<std::string> rootElementName(razad::ByteView bytes);

// Reads every sheet, on the calling thread or on several workers as the
// options and the sheets' sizes decide, and gives the results in sheet order.
std::vector<SheetReadContext::Result> readSheets(const std::vector<WorkbookXMLParser::SheetInfo>& sheets,
                                                 const SheetReadContext& context);

// The uncompressed sizes of the selected worksheets' parts (other sheets add nothing).
std::vector<std::int64_t> sheetPartSizes(const std::vector<WorkbookXMLParser::SheetInfo>& sheets,
                                         const SheetReadContext& context);
// 1 for one sheet or fewer; a given concurrency (1 for 0 or less) up to the
// sheet count; else 1 while the sizes add up to at most 4194303 bytes and one
// per sheet up to the active processors above that.
std::int64_t sheetWorkerCount(const std::vector<std::int64_t>& sizes, const razad::ReadOptions& options,
                              std::int64_t activeProcessors);

}  // namespace sheetxlsx

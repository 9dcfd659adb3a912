#pragma once

#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/Features/DocumentProperties.h"
#include "RazadUved/Features/Protection.h"
#include "RazadUved/Features/WorkbookRecords.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/IO/ReadWriteOptions.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/Model/DifferentialStyle.h"
#include "RazadUved/Model/Theme.h"
#include "RazadUved/Sheet/Sheet.h"
#include "SheetXLSX/Package/PackageExtensions.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sheetxlsx {

// Everything a package read gives a workbook: its sheets in tab order and
// every workbook-level record, with the store of what the model does not hold.
struct WorkbookContents {
    std::vector<razad::Sheet> sheets;
    razad::DocumentProperties metadata;
    razad::CustomDocumentProperties customProperties;
    razad::DateEpoch epoch = razad::DateEpoch::system1900();
    std::map<std::string, std::string> definedNames;
    razad::CalculationSettings calculationSettings;
    std::vector<std::string> indexedColors;
    std::optional<razad::Theme> theme;
    std::optional<std::string> codeName;
    razad::WorkbookProtection protection;
    std::vector<razad::NamedStyle> namedStyles{razad::NamedStyle::normal()};
    std::vector<razad::DifferentialStyle> differentialStyles;
    razad::FormulaCellReading formulaCells = razad::FormulaCellReading::formulas;
    razad::PreservationStore preserved;
    std::vector<razad::ExternalLink> externalLinks;
    std::optional<razad::SourceInfo> sourceInfo;
    // The active sheet: the file's active tab, clamped to the last sheet,
    // unless that sheet is hidden (then the first).
    std::int64_t activeSheetIndex = 0;
    // What the read that made these contents reported (the codecs fill it).
    std::vector<razad::ConversionWarning> readWarnings;
};

struct PackageRead {
    WorkbookContents contents;
    std::vector<razad::ConversionWarning> warnings;
};

// Reads an xlsx or xlsm package: content types, relationships, the workbook
// part, shared strings, styles, theme, external links, pivot caches,
// persons, the sheets (on several workers when they are large), cell
// metadata, the active sheet, the reserved names, the document properties
// and, with preservesUnknownParts, every part it did not consume, kept as it
// lies in the archive. Fails with unopenable, the ZIP reader's errors,
// malformedPart (no workbook part, a sheet without relationship or part, an
// unreadable row number), invalidWorkbook("workbook has no sheets"), the
// first failing sheet's error in sheet order, or cancellation; never returns
// a partial workbook.
PackageRead readPackage(std::shared_ptr<const razad::ByteSource> source, const razad::ReadOptions& options,
                        const PackageExtensions& extensions = PackageExtensions::standard());
PackageRead readPackage(razad::Bytes data, const razad::ReadOptions& options,
                        const PackageExtensions& extensions = PackageExtensions::standard());

// A text whose %XX escapes decode to UTF-8, decoded; none when it holds a
// malformed escape or decodes to text that is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace sheetxlsx

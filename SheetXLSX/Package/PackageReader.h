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
#include "RazadUved/Sheet/Workbook.h"
#include "SheetXLSX/Package/PackageExtensions.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sheetxlsx {

// A read's workbook, with everything it kept for writing back in its
// preservation store, and what the read lost or changed on the way.
struct PackageRead {
    razad::Workbook workbook{std::vector<razad::Sheet>{}};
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

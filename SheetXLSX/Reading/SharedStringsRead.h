#pragma once

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/Font.h"
#include "SheetXLSX/Reading/SharedStrings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The shared strings a package read holds, bounded by what its cells could
// name: a worksheet cell that names a string takes 21 bytes at least
// (<c t="s"><v>0</v></c>), so the worksheet parts' sizes bound how many
// strings the cells name. A part that holds more strings than that is read
// again for those the cells name and no others.
namespace sheetxlsx {

// The shortest worksheet cell that names a shared string.
inline constexpr std::int64_t shortestSharedStringCell = 21;

struct SharedStringsRead {
    // The strings held, by place; with `indices`, the part's index of each
    // (ascending), without, every string of the part in order.
    std::vector<razad::CellValue> strings;
    std::optional<std::vector<std::int64_t>> indices;
    std::map<std::int64_t, PhoneticCollector> collectors;  // by place
    // Said when the part held more strings than the cells could name.
    std::optional<razad::ConversionWarning> warning;

    // One entry per string held: its phonetic text with the styles' fonts,
    // or none; no entries at all when no string has phonetic data.
    std::vector<std::optional<razad::PhoneticText>> phonetics(const std::vector<razad::Font>& fonts) const;
    // Every string by its index in the part: the held ones where they stood,
    // empty texts between them (strings no cell names).
    std::vector<razad::CellValue> byIndex() const;
};

// The shared-strings part at `path` (which the archive holds), read as
// bounded by the cells of the worksheet parts at `worksheets`.
SharedStringsRead readSharedStrings(const razad::ZipArchive& archive, const std::string& path,
                                    const std::vector<std::string>& worksheets);

// The shared-string indices the cells of the worksheet parts name, ascending
// and each once; a part that does not read gives what was read of it.
std::vector<std::int64_t> sharedStringReferences(const razad::ZipArchive& archive,
                                                 const std::vector<std::string>& worksheets);

}  // namespace sheetxlsx

/*
 * Maps spreadsheet formats to and from text: raw names, codec product names and file extensions.
 * The switch in rawValue holds the spellings and sheetFormatFromRawValue searches through it, so
 * the two directions agree. A path can go through fileNameExtension and the result through
 * formatForExtension to find its format.
 */
#include "RazadUved/IO/SheetFormat.h"

#include <filesystem>
#include <string>

namespace razad {

std::string_view rawValue(SheetFormat format) noexcept {
    switch (format) {
    case SheetFormat::xlsx: return "xlsx";
    case SheetFormat::xlsm: return "xlsm";
    case SheetFormat::ods: return "ods";
    case SheetFormat::numbers: return "numbers";
    case SheetFormat::csv: return "csv";
    }
    // Reached only by a value outside the enumeration, since the switch covers each named one.
    return "xlsx";
}

std::optional<SheetFormat> sheetFormatFromRawValue(std::string_view raw) noexcept {
    for (SheetFormat f : allSheetFormats)
        if (rawValue(f) == raw)
            return f;
    return std::nullopt;
}

std::string_view codecProduct(SheetFormat format) noexcept {
    switch (format) {
    case SheetFormat::xlsx:
    case SheetFormat::xlsm: return "SheetXLSX";
    case SheetFormat::ods: return "SheetODS";
    case SheetFormat::numbers: return "SheetNumbers";
    case SheetFormat::csv: return "SheetCSV";
    }
    return "SheetXLSX";
}

std::optional<SheetFormat> formatForExtension(std::string_view extension) {
    // The names compared with are ASCII, and no other letter lower-cases to
    // one of theirs, so ASCII lower-casing decides as full case mapping would.
    std::string lower(extension);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "tsv" || lower == "txt") return SheetFormat::csv;
    return sheetFormatFromRawValue(lower);
}

std::string fileNameExtension(std::string_view fileName) {
    const std::string extension = std::filesystem::path(fileName).filename().extension().string();
    // An empty extension is returned as it is, because substr(1) on an empty string throws.
    // Otherwise the dot goes and the case stays: "a.b.XLSX" gives "XLSX".
    return extension.empty() ? extension : extension.substr(1);
}

}  // namespace razad

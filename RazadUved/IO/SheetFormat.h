#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace razad {

// The spreadsheet file formats; also names a formula dialect (ods is the
// OpenDocument dialect, every other value the xlsx dialect). There is no tsv
// format: tab-separated text is csv, its delimiter chosen by the CSV reader.
enum class SheetFormat { xlsx, xlsm, ods, numbers, csv };

inline constexpr std::array<SheetFormat, 5> allSheetFormats{SheetFormat::xlsx, SheetFormat::xlsm, SheetFormat::ods,
                                                            SheetFormat::numbers, SheetFormat::csv};

// "xlsx", "xlsm", "ods", "numbers", "csv".
std::string_view rawValue(SheetFormat format) noexcept;
// Exactly one of the five raw values (case-sensitive); none otherwise.
std::optional<SheetFormat> sheetFormatFromRawValue(std::string_view raw) noexcept;
// The canonical extension, equal to the raw value.
inline std::string_view fileExtension(SheetFormat format) noexcept { return rawValue(format); }
// The product that carries the format's codec: "SheetXLSX", "SheetODS", "SheetNumbers", "SheetCSV".
std::string_view codecProduct(SheetFormat format) noexcept;

// The format an extension (without its dot, any letter case) names: xlsx,
// xlsm, ods, numbers; csv for "csv", "tsv" and "txt"; none otherwise.
std::optional<SheetFormat> formatForExtension(std::string_view extension);
// The extension of a file name or path: what follows the last dot of its last
// component, by the path rules of std::filesystem (".csv" and "a." have none).
std::string fileNameExtension(std::string_view fileName);

}  // namespace razad

#pragma once

#include <optional>
#include <string_view>

namespace razad {

// The spreadsheet file formats; also names a formula dialect (ods is the
// OpenDocument dialect, every other value the xlsx dialect).
enum class SheetFormat { xlsx, xlsm, ods, numbers, csv };

// "xlsx", "xlsm", "ods", "numbers", "csv".
std::string_view rawValue(SheetFormat format) noexcept;
std::optional<SheetFormat> sheetFormatFromRawValue(std::string_view raw) noexcept;

}  // namespace razad

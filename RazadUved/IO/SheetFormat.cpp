#include "RazadUved/IO/SheetFormat.h"

namespace razad {

std::string_view rawValue(SheetFormat format) noexcept {
    switch (format) {
    case SheetFormat::xlsx: return "xlsx";
    case SheetFormat::xlsm: return "xlsm";
    case SheetFormat::ods: return "ods";
    case SheetFormat::numbers: return "numbers";
    case SheetFormat::csv: return "csv";
    }
    return "xlsx";
}

std::optional<SheetFormat> sheetFormatFromRawValue(std::string_view raw) noexcept {
    for (SheetFormat f : {SheetFormat::xlsx, SheetFormat::xlsm, SheetFormat::ods, SheetFormat::numbers, SheetFormat::csv})
        if (rawValue(f) == raw)
            return f;
    return std::nullopt;
}

}  // namespace razad

#pragma once

#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/CivilDate.h"
#include "SheetXLSX/Reading/StylesPart.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The value of a worksheet cell from its "t" attribute and the text of its
// "v", shared by the whole-sheet and the streaming readers. Pure apart from
// the styles reader's cache (filled beforehand when shared between threads).
namespace sheetxlsx {

struct PlainValueContext {
    const std::vector<razad::CellValue>& sst;
    StylesParser& styles;
    razad::DateEpoch epoch;
};

// By type: "s" a shared string (the index is stored in `sharedIndex` when it
// names one), "inlineStr" the given inline value, "str" text, "e" an error,
// "b" true only for "1", "d" an ISO date, anything else a number, a date or a
// duration as the cell's format says. None where the text does not read.
std::optional<razad::CellValue> plainCellValue(const PlainValueContext& context, std::string_view type,
                                               std::string_view vText, std::int64_t styleIndex,
                                               const std::optional<razad::CellValue>& inlineValue,
                                               std::int64_t* sharedIndex = nullptr);

// A1 text of one cell ("B12", "$b$12"), quick for the common upper-case form.
std::optional<razad::CellRef> cellRefFromA1(std::string_view text);

}  // namespace sheetxlsx

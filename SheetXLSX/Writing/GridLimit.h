#pragma once

#include "RazadUved/Model/CellAddress.h"

#include <cstdint>
#include <optional>

namespace razad {
class Sheet;
class Workbook;
}  // namespace razad

namespace sheetxlsx {

// The cells of a sheet's grid that an xlsx file cannot hold: those past its
// last column (XFD, CellRef::columnLimit) or its last row (1,048,576,
// CellRef::rowLimit). Pure functions; any thread.
struct CellsPastGrid {
    razad::CellRef first;     // the first row by row, then column by column
    std::int64_t count = 0;  // how many in all
};
// None when every stored cell of the sheet's grid (its primary table) fits.
std::optional<CellsPastGrid> cellsPastGrid(const razad::Sheet& sheet);

// The sentence naming the first such cell, as the writer refuses with it:
// "cell XFE1 of sheet "Data" lies past column XFD, the last of the 16384
// columns this format holds".
std::string pastGridSentence(const razad::CellRef& cell, const std::string& sheetName);

}  // namespace sheetxlsx

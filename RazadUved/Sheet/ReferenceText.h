#pragma once

#include "RazadUved/Formulas/FormulaPrinter.h"
#include "RazadUved/Model/CellAddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Sheet names and cell references as formulas, defined names, chart series and
// sparkline ranges write them. Pure functions of their arguments; only the two
// marked ones refuse input (SheetError), every other one answers any text.
namespace razad {

// The name as it stands before "!" in a reference: bare when it cannot be
// misread (not empty, needs no quotes, does not begin with a numeric
// character, does not read as a cell or as one to three letters and digits
// once upper-cased), else quotedSheetName: "Sheet1" stays, "Q1" gives 'Q1'.
std::string referenceSheetName(std::string_view name);

// Always quoted, inner "'" doubled: "O'Brien" gives 'O''Brien'.
std::string quotedSheetName(std::string_view name);

// Column letters then the row: (3, 28) gives "AB3"; column 0 gives the row alone.
std::string a1Text(std::int64_t row, std::int64_t column);

// "$A$1" for row 1, column 1.
std::string absoluteText(const CellRef& ref);

// The absolute form of cell, range, column-span or row-span text: "b2:c3"
// gives "$B$2:$C$3", "A:C" gives "$A:$C", "2:5" gives "$2:$5"; nullopt for
// more than two pieces, an empty piece, or a piece that is not A1 text.
std::optional<std::string> absoluteReferenceText(std::string_view text);

// The reference moved by the deltas, with no check against the grid.
// Refuses (SheetError) a sum beyond the 64-bit range.
CellRef offset(const CellRef& ref, std::int64_t rows, std::int64_t columns);

// The letters of the reference's column.
std::string columnLetters(const CellRef& ref);
// Refuses (SheetError) a column below 1.
std::string columnLettersRequiringPositive(std::int64_t column);
// Letters for columns 1 to 18,278 (ZZZ); nullopt for any other number.
std::optional<std::string> columnLettersIfValid(std::int64_t column);
// Every column's letters from the first to the last inclusive (empty when the
// first comes after the last); nullopt when either does not read as letters.
std::optional<std::vector<std::string>> columnLettersFromTo(std::string_view first, std::string_view last);

}  // namespace razad

#pragma once

#include "RazadUved/Formulas/FormulaExpr.h"
#include "RazadUved/IO/SheetFormat.h"

#include <string>
#include <string_view>

namespace razad {

// The tree as formula text of the dialect, without a leading "=". Never
// fails. ods writes OpenDocument syntax ([.A1:.B2], ";" between arguments);
// every other value the xlsx syntax. Parentheses appear only where the
// operators need them; numbers print in plain positional notation (1e3 as
// 1000); a spill A1# prints as _xlfn.ANCHORARRAY(A1); an `unparsed` tree
// prints its text unchanged in any dialect. Whatever the parser reads, the
// printer writes back so that it reads as the same tree.
std::string formulaText(const FormulaExpr& expr, SheetFormat dialect);

// The text as a file stores it: "of:=" and the ods text for ods; the xlsx
// text without "=" for every other value.
std::string storedFormulaText(SheetFormat dialect, const FormulaExpr& expr);

// "=" followed by the xlsx text.
std::string formulaTextWithEquals(const FormulaExpr& expr);

// True when a sheet name holds a code point that is neither alphanumeric
// (Unicode letters, marks and digits) nor "_" nor "."; false for "".
bool sheetNameNeedsQuotes(std::string_view name);

// The sheet prefix of a reference in xlsx text: Sheet1! bare, or 'It''s'!
// quoted when the name could not be read back bare (it needs quotes, starts
// with a digit, or reads as a cell reference or column letters).
std::string xlsxSheetPrefix(std::string_view name);

}  // namespace razad

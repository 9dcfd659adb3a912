#pragma once

#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/Decimal.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razad {

// One token of formula text. Tokens carry no positions.
struct FormulaToken {
    enum class Kind {
        number, string, error, ref, column, row, name, function, op,
        lparen, rparen, lbrace, rbrace, colon, separator, rowSeparator, spill, end,
    };
    Kind kind = Kind::end;
    Decimal number;                    // number
    std::string text;                  // string (unquoted), error, name, function, op
    std::optional<std::string> sheet;  // ref, column, row, name
    CellRef cell;                      // ref; column: cell.column; row: cell.row
    bool absRow = false;               // ref
    bool absCol = false;               // ref
    bool abs = false;                  // column, row

    // Same case and equal payloads (numbers by value, texts exactly).
    bool operator==(const FormulaToken& other) const;
    // A short readable form for messages and tests: "ref(Sheet1!$A1)", "op(+)".
    std::string description() const;
};

// The text without its prefix: for ods first one of "of:=", "oooc:=",
// "msoxl:=" (tried in that order, exact case), then for every dialect every
// leading "=".
std::string_view stripFormulaPrefix(std::string_view text, SheetFormat dialect);

// Splits formula text (after prefix removal) into tokens in the dialect. The
// xlsx dialect proper also reads a space between references as intersection
// and "#" after a reference as a spill; xlsm, numbers and csv read the xlsx
// syntax without those two; ods reads OpenDocument syntax ([.A1], ";" between
// arguments, "|" between array rows, "!" intersection, "~" union).
// Throws SheetError::formulaSyntax with the offset counted in user-perceived
// characters. Pure; any thread.
std::vector<FormulaToken> tokenizeFormula(std::string_view text, SheetFormat dialect);

// "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A",
// "#GETTING_DATA", "#SPILL!", "#CALC!": the error literals, in the order tried.
const std::vector<std::string_view>& formulaErrorLiterals();

}  // namespace razad

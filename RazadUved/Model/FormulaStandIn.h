#pragma once

// Stand-in for the formula language until its parser and printer exist: every
// formula is kept as unparsed text with its dialect. The names and contracts
// are those the real formula tree will have, so this file can be replaced
// without touching its callers.

#include "RazadUved/IO/SheetFormat.h"

#include <functional>
#include <string>
#include <string_view>

namespace razad {

// A parsed formula. Only the unparsed form exists so far: the formula text
// (without prefixes or leading "=") and the dialect it was read in.
struct FormulaExpr {
    enum class Kind { unparsed };
    Kind kind = Kind::unparsed;
    std::string text;
    SheetFormat dialect = SheetFormat::xlsx;

    bool operator==(const FormulaExpr&) const = default;
};

// Never fails. For the ods dialect first removes one "of:=", "oooc:=" or
// "msoxl:=", then every leading "=".
FormulaExpr parseFormula(std::string_view text, SheetFormat dialect);
// The formula printed in the dialect, without a leading "=".
std::string formulaText(const FormulaExpr& expr, SheetFormat dialect);

}  // namespace razad

template <>
struct std::hash<razad::FormulaExpr> {
    std::size_t operator()(const razad::FormulaExpr& e) const noexcept;
};

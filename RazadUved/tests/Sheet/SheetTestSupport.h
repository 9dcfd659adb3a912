#pragma once

#include "RazadUved/Formulas/FormulaPrinter.h"
#include "RazadUved/Sheet/Sheet.h"

#include <optional>
#include <string>
#include <string_view>

namespace sheettest {

inline razad::CellRange range(std::string_view text) { return *razad::CellRange::fromReference(text); }

inline razad::CellValue formula(std::string_view text) {
    return razad::CellValue::formula(text, razad::SheetFormat::xlsx);
}

// The xlsx text of the formula stored at the position; "" when there is none.
inline std::string formulaAt(const razad::Table& table, std::string_view a1) {
    const auto value = table.value(a1);
    const razad::FormulaExpr* expr = value ? value->formulaExpr() : nullptr;
    return expr ? razad::formulaText(*expr, razad::SheetFormat::xlsx) : "";
}

inline std::string formulaAt(const razad::Sheet& sheet, std::string_view a1) {
    return formulaAt(sheet.primaryTable(), a1);
}

// A sheet holding the formulas, one per position.
inline razad::Sheet sheetWith(std::string name,
                              std::initializer_list<std::pair<std::string_view, std::string_view>> formulas) {
    razad::Sheet sheet(std::move(name));
    for (const auto& [a1, text] : formulas) sheet.setValue(formula(text), a1);
    return sheet;
}

}  // namespace sheettest

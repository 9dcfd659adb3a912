#include "RazadUved/Model/FormulaStandIn.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {

FormulaExpr parseFormula(std::string_view text, SheetFormat dialect) {
    if (dialect == SheetFormat::ods) {
        for (std::string_view prefix : {"of:=", "oooc:=", "msoxl:="}) {
            if (text.starts_with(prefix)) {
                text.remove_prefix(prefix.size());
                break;
            }
        }
    }
    while (!text.empty() && text.front() == '=') text.remove_prefix(1);
    return FormulaExpr{FormulaExpr::Kind::unparsed, std::string(text), dialect};
}

std::string formulaText(const FormulaExpr& expr, SheetFormat) { return expr.text; }

}  // namespace razad

std::size_t std::hash<razad::FormulaExpr>::operator()(const razad::FormulaExpr& e) const noexcept {
    return razad::hashing::all(e.kind, e.text, e.dialect);
}

#pragma once

#include "RazadUved/Formulas/FormulaExpr.h"

// Visiting the children of a formula node in reading order. Internal to the
// formula language.
namespace razad::formula {

// Calls `visit` on each child until it returns true; true when one did.
// Leaves have no children.
template <typename Visit>
bool anyChild(const FormulaExpr& e, Visit&& visit) {
    using Kind = FormulaExpr::Kind;
    switch (e.kind()) {
    case Kind::unary: return visit(e.operand());
    case Kind::binary: return visit(e.left()) || visit(e.right());
    case Kind::range: return visit(e.rangeStart()) || visit(e.rangeEnd());
    case Kind::call:
        for (const auto& a : e.arguments())
            if (visit(a)) return true;
        return false;
    case Kind::array:
        for (const auto& row : e.rows())
            for (const auto& x : row)
                if (visit(x)) return true;
        return false;
    default: return false;
    }
}

template <typename Visit>
void forEachChild(const FormulaExpr& e, Visit&& visit) {
    anyChild(e, [&visit](const FormulaExpr& child) {
        visit(child);
        return false;
    });
}

}  // namespace razad::formula

/*
 * Gives tests one string to compare for a formula tree or for the error raised in its place. sexpr
 * walks the tree recursively and takes operator names from opName, while parsed runs the strict
 * parser and turns its SheetError into text. runWithStack stands apart: it runs test code on a
 * thread with a chosen stack size and waits for it to end.
 */
#pragma once

#include "RazadUved/Formulas/Formula.h"
#include "RazadUved/IO/SheetError.h"

#include <pthread.h>

#include <functional>
#include <string>

// Trees as S-expressions, so that a failing test prints the shape it got:
// add(1, multiply(2, 3)), range(Sheet1!A1, Sheet1!B2), SUM(A1, missing).
namespace formula_test {

inline std::string opName(razad::FormulaOp op) {
    using razad::FormulaOp;
    // Without a default, a compiler that warns about unhandled enumerators can point out an
    // operator added later.
    switch (op) {
    case FormulaOp::add: return "add";
    case FormulaOp::subtract: return "subtract";
    case FormulaOp::multiply: return "multiply";
    case FormulaOp::divide: return "divide";
    case FormulaOp::power: return "power";
    case FormulaOp::concat: return "concat";
    case FormulaOp::equal: return "equal";
    case FormulaOp::notEqual: return "notEqual";
    case FormulaOp::less: return "less";
    case FormulaOp::lessOrEqual: return "lessOrEqual";
    case FormulaOp::greater: return "greater";
    case FormulaOp::greaterOrEqual: return "greaterOrEqual";
    case FormulaOp::negate: return "negate";
    case FormulaOp::plus: return "plus";
    case FormulaOp::percent: return "percent";
    case FormulaOp::intersect: return "intersect";
    case FormulaOp::union_: return "union";
    }
    return "?";
}

// Recursion goes one call deeper per tree level, so very high trees need a roomy stack. Strings
// are not escaped: the text a"b prints as "a"b".
inline std::string sexpr(const razad::FormulaExpr& e) {
    using Kind = razad::FormulaExpr::Kind;
    // No sheet gives no prefix, but a sheet with an empty name still prints a lone "!", which
    // keeps the two apart.
    const std::string sheet = e.sheet() ? *e.sheet() + "!" : "";
    switch (e.kind()) {
    case Kind::number: return e.decimal().plainText();
    case Kind::string: return "\"" + e.text() + "\"";
    case Kind::boolean: return e.booleanValue() ? "TRUE" : "FALSE";
    case Kind::error: return e.text();
    case Kind::ref:
        return sheet + (e.absCol() ? "$" : "") + razad::columnLetters(e.cell().column) + (e.absRow() ? "$" : "") +
               std::to_string(e.cell().row);
    case Kind::column: return "col(" + sheet + (e.isAbsolute() ? "$" : "") + razad::columnLetters(e.index()) + ")";
    case Kind::row: return "row(" + sheet + (e.isAbsolute() ? "$" : "") + std::to_string(e.index()) + ")";
    case Kind::name: return "name(" + sheet + e.text() + ")";
    case Kind::range: return "range(" + sexpr(e.rangeStart()) + ", " + sexpr(e.rangeEnd()) + ")";
    case Kind::unary: return opName(e.op()) + "(" + sexpr(e.operand()) + ")";
    case Kind::binary: return opName(e.op()) + "(" + sexpr(e.left()) + ", " + sexpr(e.right()) + ")";
    case Kind::call: {
        std::string out = e.text() + "(";
        for (std::size_t i = 0; i < e.arguments().size(); ++i) out += (i ? ", " : "") + sexpr(e.arguments()[i]);
        return out + ")";
    }
    case Kind::array: {
        std::string out = "{";
        // The separator depends on the row index, not on content, so an empty first row still
        // shows: {; 1}.
        for (std::size_t r = 0; r < e.rows().size(); ++r) {
            if (r) out += "; ";
            for (std::size_t i = 0; i < e.rows()[r].size(); ++i) out += (i ? ", " : "") + sexpr(e.rows()[r][i]);
        }
        return out + "}";
    }
    case Kind::missing: return "missing";
    case Kind::unparsed: return "unparsed(" + e.text() + ")";
    }
    return "?";
}

// The tree of a strict parse as an S-expression, or "error@offset: detail".
inline std::string parsed(std::string_view text, razad::SheetFormat dialect) {
    try {
        return sexpr(razad::parseFormulaStrict(text, dialect));
    } catch (const razad::SheetError& e) {
        // Other exception types are not caught and reach the caller.
        return "error@" + std::to_string(e.offset()) + ": " + e.detail();
    }
}

// Runs `body` on a thread whose stack holds `stackBytes`, so that a test can
// show that a walk does not recurse (or recurses only so deep).
inline void runWithStack(std::size_t stackBytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    // pthread_create takes a plain function pointer, so this lambda captures nothing and receives
    // body through its argument. An exception leaving body would end the process.
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    // The cast only satisfies the void* parameter; run restores the const. Passing the address
    // works because the join below keeps body alive until the thread ends.
    pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

}  // namespace formula_test

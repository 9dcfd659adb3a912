// Feeds untrusted text to the formula tokenizer and parser in three dialects
// and checks what every reader of a tree relies on:
//   - whatever parses prints as text that parses again, and printing that
//     tree gives the same text (names of functions may settle on the first
//     round: a bare ACOT in xlsx prints as _xlfn.ACOT);
//   - equal trees hash alike; the rewrites and queries run on any tree;
//   - depth stays bounded: a short input repeated into a 4,200-term chain is
//     refused or parsed, never overflows the stack.
// A broken property aborts, so the fuzzer reports it as a crash.
#include "RazadUved/Formulas/Formula.h"
#include "RazadUved/Formulas/FunctionNames.h"
#include "RazadUved/Formulas/TreeWalk.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/CellValue.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace razad;

namespace {

void check(bool ok, const char* what, std::string_view text, SheetFormat dialect) {
    if (ok) return;
    std::fprintf(stderr, "%s (%s): %.*s\n", what, rawValue(dialect).data(), int(text.size()), text.data());
    std::abort();
}

// Every function name prints as a name that reads back as itself.
bool namesSettled(const FormulaExpr& e, SheetFormat dialect) {
    if (e.kind() == FormulaExpr::Kind::call &&
        FormulaFunctionNames::storedName(FormulaFunctionNames::writtenName(e.text(), dialect), dialect) != e.text())
        return false;
    bool settled = true;
    formula::forEachChild(e, [&](const FormulaExpr& child) { settled = settled && namesSettled(child, dialect); });
    return settled;
}

// Sheet titles may hold none of \ * ? : / [ ] and are never empty; the
// OpenDocument bracket syntax cannot carry names outside that.
bool sheetsAreTitles(const FormulaExpr& e) {
    for (const auto& name : e.referencedSheetNames())
        if (name.empty() || name.find_first_of("\\*?:/[]") != std::string::npos) return false;
    return true;
}

// A whole-column or whole-row start whose range end names another sheet
// (read from A:h!B, where the short sheet name passes for column letters)
// has no text the tokenizer reads back as a column once the sheet is quoted.
bool hasLinesOnTwoSheets(const FormulaExpr& e) {
    using Kind = FormulaExpr::Kind;
    const auto line = [](const FormulaExpr& x) { return x.kind() == Kind::column || x.kind() == Kind::row; };
    if (e.kind() == Kind::range && line(e.rangeStart()) && e.rangeEnd().sheet() &&
        e.rangeStart().sheet() != e.rangeEnd().sheet())
        return true;
    return formula::anyChild(e, hasLinesOnTwoSheets);
}

// Bare references have no row limit, while OpenDocument brackets stop at row
// 1,048,576: a reference beyond it prints as a bracket that does not read.
bool hasRowsBeyondTheSheet(const FormulaExpr& e) {
    for (const auto& leaf : e.referenceLeaves())
        if (leaf.cell().row > maxSheetRow || (leaf.kind() == FormulaExpr::Kind::row && leaf.index() > maxSheetRow))
            return true;
    return false;
}

// A structured reference left open (Table1[Sales) takes the rest of the
// text into the name, so it reads back only where it ends the formula.
bool hasOpenBracketName(const FormulaExpr& e) {
    if (e.kind() == FormulaExpr::Kind::name) {
        int depth = 0;
        for (char c : e.text()) depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        if (depth > 0) return true;
    }
    return formula::anyChild(e, hasOpenBracketName);
}

void exercise(const FormulaExpr& tree) {
    using Axis = FormulaExpr::Axis;
    (void)tree.referenceLeaves();
    (void)tree.firstDataTypeFunction();
    (void)tree.isExpressible(SheetFormat::ods);
    (void)tree.referencedSheetNames();
    (void)tree.shiftReferences(2, Axis::rows, 3);
    (void)tree.shiftReferences(-2, Axis::columns, 2);
    (void)tree.shiftReferencesOnSheet(-1, Axis::rows, 1, std::string("Sheet1"));
    (void)tree.shiftReferencesNamingSheet(1, Axis::columns, 1, "Sheet1");
    (void)tree.renameSheetReferences("Sheet1", "It's");
    (void)tree.transformReferences([](const FormulaExpr& e) { return e; });
}

void roundTrip(std::string_view text, SheetFormat dialect) {
    FormulaExpr tree;
    try {
        tree = parseFormulaStrict(text, dialect);
    } catch (const SheetError&) {
        const FormulaExpr lenient = parseFormula(text, dialect);
        check(lenient.isUnparsed(), "strict parse failed but lenient did not", text, dialect);
        check(formulaText(lenient, dialect) == stripFormulaPrefix(text, dialect), "unparsed text changed", text, dialect);
        return;
    }
    check(tree.height() <= FormulaExpr::maxHeight, "tree higher than the bound", text, dialect);
    exercise(tree);
    (void)formulaText(tree, dialect == SheetFormat::ods ? SheetFormat::xlsx : SheetFormat::ods);
    if (!tree.isExpressible(dialect) || !sheetsAreTitles(tree) || hasLinesOnTwoSheets(tree) ||
        hasOpenBracketName(tree))
        return;
    if (dialect == SheetFormat::ods && hasRowsBeyondTheSheet(tree)) return;
    const std::string printed = formulaText(tree, dialect);
    FormulaExpr again;
    try {
        again = parseFormulaStrict(printed, dialect);
    } catch (const SheetError& e) {
        std::fprintf(stderr, "printed %s: %s\n", printed.c_str(), e.what());
        check(false, "printed text does not parse", text, dialect);
    }
    check(again.hash() == parseFormulaStrict(printed, dialect).hash(), "hash differs between equal trees", text, dialect);
    if (namesSettled(tree, dialect)) check(again == tree, "printed text reads as another tree", text, dialect);
    const std::string reprinted = formulaText(again, dialect);
    if (reprinted != printed) std::fprintf(stderr, "printed %s\nthen    %s\n", printed.c_str(), reprinted.c_str());
    check(reprinted == printed, "printing is not stable", text, dialect);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (SheetFormat dialect : {SheetFormat::xlsx, SheetFormat::ods, SheetFormat::xlsm}) roundTrip(text, dialect);
    (void)CellValue::fromInput(text);
    // A short input behind a \x01 marker becomes a long chain of itself:
    // "x+x+x...", "x x x ..." and "x:x:x...". (Only behind the marker, as
    // these runs are slow.)
    if (size >= 2 && size <= 8 && data[0] == 1) {
        const std::string_view term = text.substr(1);
        for (const char* glue : {"+", " ", ":"}) {
            std::string chain(term);
            for (int i = 0; i < 4'200; ++i) chain.append(glue).append(term);
            const FormulaExpr tree = parseFormula(chain, SheetFormat::xlsx);
            if (!tree.isUnparsed()) {
                check(tree.height() <= FormulaExpr::maxHeight, "chain higher than the bound", text, SheetFormat::xlsx);
                (void)formulaText(tree, SheetFormat::ods);
                (void)formulaText(tree, SheetFormat::xlsx);
                exercise(tree);
            }
        }
    }
    return 0;
}

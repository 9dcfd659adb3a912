// Row, column and sheet-name edits of a workbook against LibreOffice making
// the same edits (data/reference-edits.tsv, written by
// oracles/make_reference_edit_oracle.py): references across sheets, ranges
// pushed past column XFD, and plain references beside them, with the sheets
// named Sheet1 to Sheet4 and again named like cells or columns (Jan, Q1,
// FY2024, One). Each formula,
// on the edited sheet and on another, reads after the edit as the tree of
// what LibreOffice wrote, except where the table records a departure.
#include "RazadUved/Formulas/Formula.h"
#include "RazadUved/Sheet/Workbook.h"

#include "SheetTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace razad;
using namespace sheettest;

namespace {

struct Edit {
    std::vector<std::string> sheets;  // the workbook's, in order
    std::string sheet, kind;
    std::vector<std::string> arguments;
};

struct Case {
    std::string sheet, before, after, formula, libreOffice, expected, reason;
};

struct Oracle {
    std::map<int, Edit> edits;
    std::map<int, std::vector<Case>> cases;
};

Oracle readOracle() {
    std::ifstream in(OB_SHEET_TEST_DATA_DIR "/reference-edits.tsv");
    EXPECT_TRUE(in) << "reference-edits.tsv";
    Oracle oracle;
    std::vector<std::string> sheets;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) f.push_back(field);
        if (f[0] == "sheets") {
            sheets.assign(f.begin() + 1, f.end());
        } else if (f[0] == "edit") {
            oracle.edits[std::stoi(f[1])] = Edit{sheets, f[2], f[3], {f.begin() + 4, f.end()}};
        } else if (f[0] == "case") {
            f.resize(10);
            oracle.cases[std::stoi(f[1])].push_back(Case{f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
        }
    }
    return oracle;
}

// The xlsx text of a formula as this library reads and prints it, so that
// LibreOffice's spelling (Sheet1:Sheet3!A5:A5, Sheet1:'Q 4'!A1) compares by
// its tree.
std::string canonical(const std::string& text) { return formulaText(parseFormula(text, SheetFormat::xlsx), SheetFormat::xlsx); }

}  // namespace

TEST(ReferenceEditOracle, EditsAgreeWithLibreOffice) {
    const Oracle oracle = readOracle();
    ASSERT_FALSE(oracle.edits.empty());
    for (const auto& [number, edit] : oracle.edits) {
        ASSERT_FALSE(edit.sheets.empty()) << "edit " << number << " follows no sheets line";
        std::vector<Sheet> sheets;
        for (const std::string& name : edit.sheets) sheets.emplace_back(name);
        Workbook book(std::move(sheets));
        const auto& cases = oracle.cases.at(number);
        for (const Case& c : cases) {
            const auto at = book.sheets.index(c.sheet);
            book.sheets.modify(*at, [&](Sheet& sheet) { sheet.setValue(formula(c.formula), c.before); });
        }
        if (edit.kind == "rename") {
            book.renameSheet(edit.sheet, edit.arguments[0]);
        } else {
            const auto axis = edit.kind == "rows" ? Table::Axis::rows : Table::Axis::columns;
            book.shift(edit.sheet, axis, std::stoll(edit.arguments[0]), std::stoll(edit.arguments[1]));
        }
        for (const Case& c : cases) {
            const std::string sheet = edit.kind == "rename" && c.sheet == edit.sheet ? edit.arguments[0] : c.sheet;
            const std::string expected = canonical(c.expected.empty() ? c.libreOffice : c.expected);
            EXPECT_EQ(formulaAt(book.sheets[*book.sheets.index(sheet)], c.after), expected)
                << "edit " << number << " (" << edit.kind << " of " << edit.sheet << "): " << c.formula << " on "
                << c.sheet << "!" << c.before << "; LibreOffice wrote " << c.libreOffice
                << (c.reason.empty() ? "" : "; departing: " + c.reason);
        }
    }
}

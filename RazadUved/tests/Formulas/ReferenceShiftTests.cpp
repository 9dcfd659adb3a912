/*
 * Checks how the references in a formula follow rows and columns being inserted or deleted, and
 * sheets being renamed. Most tests parse a text, apply one edit to the tree and compare the
 * printed result, so parser and printer take part in each expectation. The edit is a count, an
 * axis and a 1-based position, with variants that limit it to references on certain sheets.
 * References spanning several sheets follow rules of their own, and the last test compares random
 * edits with a small independent model.
 */
#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace razad;

namespace {

using Axis = FormulaExpr::Axis;
constexpr SheetFormat xlsx = SheetFormat::xlsx;

// Parsing is strict so that a mistyped case throws. The lenient parser would keep it as unparsed
// text, which shifts leave unchanged, and a case expecting no change would then pass for the wrong
// reason.
FormulaExpr xl(std::string_view text) { return parseFormulaStrict(text, xlsx); }
std::string text(const FormulaExpr& e) { return formulaText(e, xlsx); }

struct Case {
    const char* before;
    const char* after;
};

// A positive count inserts that many lines before position; a negative one deletes that many lines
// starting at position. With count 2 at row 3, A3 becomes A5; with count -2 at row 3, rows 3 and 4
// go and A5 becomes A3.
void expectShift(std::int64_t count, Axis axis, std::int64_t position, const std::vector<Case>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(text(xl(c.before).shiftReferences(count, axis, position)), c.after)
            << c.before << " (count " << count << " at " << position << ")";
}

// The cases below name Sheet1 to Sheet4; each runs again with the sheets
// named as people name them, like cells (Q1, FY2024) or columns (Jan, One).
const std::vector<std::vector<std::string>> sheetNamings{
    {"Sheet1", "Sheet2", "Sheet3", "Sheet4"},
    {"Jan", "Feb", "Mar", "Dec"},
    {"Q1", "FY2024", "One", "Two"},
};

// The text with Sheet1 to Sheet4 named as in `naming`.
std::string named(std::string text, const std::vector<std::string>& naming) {
    // The naming needs at least four entries, in sheet order. The search resumes after the
    // inserted name because the first naming replaces Sheet1 with itself, and searching again from
    // the same place would loop forever.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string generic = "Sheet" + std::to_string(i + 1);
        for (auto at = text.find(generic); at != std::string::npos; at = text.find(generic, at + naming[i].size()))
            text.replace(at, generic.size(), naming[i]);
    }
    return text;
}

}  // namespace

TEST(ReferenceShift, InsertingRows) {
    // The ends of a range are shifted separately: in A1:A3 just the end lies at or below row 3, so
    // the range grows to A1:A5. Dollar signs matter when a formula is copied, not when lines move,
    // so $A$3 shifts like A3. Whole columns have no row to shift.
    expectShift(2, Axis::rows, 3,
                {{"A2", "A2"}, {"A3", "A5"}, {"$A$3", "$A$5"}, {"A1:A3", "A1:A5"}, {"A3:A4", "A5:A6"},
                 {"A:A", "A:A"}, {"3:5", "5:7"}, {"B2:C2", "B2:C2"}, {"SUM(A3,B1)", "SUM(A5,B1)"},
                 {"Sheet2!A3", "Sheet2!A5"}, {"A3#", "_xlfn.ANCHORARRAY(A5)"}});
    // An end that is computed, here by INDEX, is left to shift its own references. Only the plain
    // end A3 moves.
    expectShift(1, Axis::rows, 1, {{"A3:INDEX(B:B,1)", "A4:INDEX(B:B,1)"}});
}

TEST(ReferenceShift, DeletingRows) {
    // A lone reference to a deleted line becomes #REF!, while a range shrinks as long as one of
    // its lines survives. With a computed end there is no known span to shrink, so losing A3 turns
    // the whole range into #REF!. A5:A1 is put in order first and then loses row 3, giving A1:A4.
    expectShift(-1, Axis::rows, 3,
                {{"A3", "#REF!"}, {"A4", "A3"}, {"3:3", "#REF!"}, {"2:4", "2:3"}, {"A:A", "A:A"},
                 {"SUM(A3)", "SUM(#REF!)"}, {"A3:INDEX(B:B,1)", "#REF!"}, {"A5:A1", "A1:A4"}});
    // The worked examples of a span losing rows 3 and 4.
    expectShift(-2, Axis::rows, 3,
                {{"A1:A3", "A1:A2"}, {"A2:A6", "A2:A4"}, {"A4:A9", "A3:A7"}, {"A3:A4", "#REF!"}, {"A6:A8", "A4:A6"}});
    // A range written bottom-up comes out top-down after any deletion that selects it.
    expectShift(-1, Axis::rows, 100, {{"A5:A1", "A1:A5"}});
}

TEST(ReferenceShift, ColumnsLeaveRowsAlone) {
    // Deleting column B closes the gap: C1 becomes B1 and A:C shrinks to A:B, while 5:5 has no
    // column to shift.
    expectShift(-1, Axis::columns, 2,
                {{"B1", "#REF!"}, {"C1", "B1"}, {"A:C", "A:B"}, {"B:B", "#REF!"}, {"5:5", "5:5"}, {"$C$7", "$B$7"}});
    expectShift(3, Axis::columns, 1, {{"A1:B2", "D1:E2"}, {"1:2", "1:2"}});
}

TEST(ReferenceShift, NothingChangesWithoutAnEdit) {
    const FormulaExpr tree = xl("SUM(A1:B2)+Sheet1!C3");
    // isSameNode is stricter than equality: an edit that changes nothing must return the existing
    // node and not an equal copy.
    EXPECT_TRUE(tree.shiftReferences(0, Axis::rows, 1).isSameNode(tree));
    EXPECT_TRUE(tree.shiftReferencesWhere(0, Axis::rows, 1, [](const auto&) { return true; }).isSameNode(tree));
    // Edits below every reference hand back the very same tree.
    EXPECT_TRUE(tree.shiftReferences(5, Axis::rows, 10).isSameNode(tree));
    // Names, string literals, errors and booleans hold no reference, even where a string reads
    // like one, as "A3" does.
    for (const char* fixed : {"MyName", "Sheet1!MyName", "1+\"A3\"", "#REF!", "TRUE"})
        EXPECT_EQ(text(xl(fixed).shiftReferences(-1, Axis::rows, 1)), text(xl(fixed))) << fixed;
    // The closing parenthesis is missing, so the lenient parser keeps the text unparsed and there
    // are no reference nodes to shift.
    const FormulaExpr unparsed = parseFormula("SUM(A3", xlsx);
    EXPECT_EQ(unparsed.shiftReferences(2, Axis::rows, 1), unparsed);
}

TEST(ReferenceShift, SheetSelection) {
    auto onSheet = [](const char* before, std::optional<std::string> sheet) {
        return text(xl(before).shiftReferencesOnSheet(1, Axis::rows, 1, sheet));
    };
    // A reference without a sheet belongs to the sheet holding the formula, so
    // shiftReferencesOnSheet moves it along with those naming Sheet1.
    EXPECT_EQ(onSheet("A5", "Sheet1"), "A6");
    EXPECT_EQ(onSheet("Sheet1!A5", "Sheet1"), "Sheet1!A6");
    EXPECT_EQ(onSheet("Sheet1!A5:B6", "Sheet1"), "Sheet1!A6:B7");
    EXPECT_EQ(onSheet("Sheet2!A5", "Sheet1"), "Sheet2!A5");
    EXPECT_EQ(onSheet("Sheet2!A5:B6", "Sheet1"), "Sheet2!A5:B6");
    // Sheet names are compared with their case, so sheet1 is not Sheet1.
    EXPECT_EQ(onSheet("sheet1!A5", "Sheet1"), "sheet1!A5");
    // Passing no sheet selects just the references that name none.
    EXPECT_EQ(onSheet("A5", std::nullopt), "A6");
    EXPECT_EQ(onSheet("Sheet1!A5", std::nullopt), "Sheet1!A5");
    // shiftReferencesNamingSheet needs the sheet to be written out, so a bare A5 stays. It suits
    // formulas that sit on a different sheet from the edited one.
    auto naming = [](const char* before) { return text(xl(before).shiftReferencesNamingSheet(1, Axis::rows, 1, "Sheet1")); };
    EXPECT_EQ(naming("Sheet1!A5"), "Sheet1!A6");
    EXPECT_EQ(naming("A5"), "A5");
    // A range whose ends name two sheets spans them (ReferencesAcrossSheets).
    EXPECT_EQ(naming("Sheet1!A1:Sheet2!A1"), "Sheet1:Sheet2!A1");
    // The predicate receives the sheet as an optional, empty for a bare reference, so this one
    // picks every reference that names a sheet.
    const FormulaExpr anyNamed = xl("A5+Sheet9!A5").shiftReferencesWhere(
        1, Axis::rows, 1, [](const std::optional<std::string>& sheet) { return sheet.has_value(); });
    EXPECT_EQ(text(anyNamed), "A5+Sheet9!A6");
}

TEST(ReferenceShift, NothingIsPushedPastTheSheet) {
    // A single cell pushed off the end is lost, but a range is cut at the last line while its
    // start still fits. A5:A1048576 becomes A6:A1048576, and A1048576:A1048576 has nothing left
    // and becomes #REF!.
    expectShift(1, Axis::rows, 2,
                {{"A1048576", "#REF!"}, {"A1048575", "A1048576"}, {"A5:A1048576", "A6:A1048576"},
                 {"A1048576:A1048576", "#REF!"}, {"5:1048576", "6:1048576"}, {"SUM(A2:A1048576)", "SUM(A3:A1048576)"}});
    // Columns end at XFD as rows end at 1,048,576.
    expectShift(2, Axis::columns, 1,
                {{"XFC1", "#REF!"}, {"XFB1", "XFD1"}, {"$XFD$1", "#REF!"}, {"A1:XFD1", "C1:XFD1"},
                 {"XFC1:XFD1", "#REF!"}, {"C1:XFC1", "E1:XFD1"}, {"ZZY1", "#REF!"}, {"A1:ZZZ1", "C1:XFD1"}});
    // Counts and positions anywhere in the 64-bit range neither wrap nor overflow.
    expectShift(INT64_MAX, Axis::rows, 1, {{"A1", "#REF!"}, {"A1:B2", "#REF!"}});
    // This count has no positive counterpart in 64 bits, so code that simply negated it would
    // overflow. It deletes everything from row 1 on.
    expectShift(INT64_MIN, Axis::rows, 1, {{"A1", "#REF!"}, {"A1:B2", "#REF!"}});
    // The deleted line lies before row 1, so A1 stays where it is and does not slide to row 0. The
    // same holds for position 0 below.
    expectShift(-1, Axis::rows, INT64_MIN, {{"A1", "A1"}});
    expectShift(-1, Axis::rows, 0, {{"A1", "A1"}});
    // The end of the deleted block, position minus count, would be past INT64_MAX here.
    expectShift(-5, Axis::rows, INT64_MAX, {{"A1", "A1"}});
}

// A reference across sheets keeps its place on the sheets an edit of one of
// them leaves alone: it grows by lines inserted inside it and loses the lines
// deleted from it, but never moves as a whole (as LibreOffice does too).
TEST(ReferenceShift, ReferencesAcrossSheets) {
    struct SpanCase {
        const char* sheet;  // the edited one
        std::int64_t count;
        Axis axis;
        std::int64_t position;
        std::vector<Case> cases;
    };
    // An insertion counts as inside just when it falls after the first line and no later than the
    // last. Two rows at row 3 of Sheet2 stretch A1:B6 to A1:B8 but leave A3:B8 alone. A deletion
    // removes the lost lines: without row 5, A5:B6 keeps one row and becomes A5:B5. Growth is cut
    // at the sheet's end, so A1:A1048575 stops at row 1,048,576. Sheet4 lies outside
    // Sheet1:Sheet3, so editing it changes nothing there.
    const std::vector<SpanCase> edits = {
        {"Sheet2", 2, Axis::rows, 3,
         {{"Sheet1:Sheet3!A7", "Sheet1:Sheet3!A7"}, {"Sheet1:Sheet3!A4:B8", "Sheet1:Sheet3!A4:B8"},
          {"Sheet1:Sheet3!A3:B8", "Sheet1:Sheet3!A3:B8"}, {"Sheet1:Sheet3!A1:B6", "Sheet1:Sheet3!A1:B8"},
          {"Sheet3:Sheet4!A1:B6", "Sheet3:Sheet4!A1:B6"}, {"Sheet1:Sheet3!A1:A1048576", "Sheet1:Sheet3!A1:A1048576"},
          {"Sheet1:Sheet3!A1:A1048575", "Sheet1:Sheet3!A1:A1048576"}, {"Sheet1:Sheet3!B:C", "Sheet1:Sheet3!B:C"},
          {"Sheet1:Sheet3!2:4", "Sheet1:Sheet3!2:6"}, {"Sheet2!A5+Sheet1:Sheet3!A1:B6", "Sheet2!A7+Sheet1:Sheet3!A1:B8"}}},
        {"Sheet2", -1, Axis::rows, 5,
         {{"Sheet1:Sheet3!A7", "Sheet1:Sheet3!A7"}, {"Sheet1:Sheet3!A7:B8", "Sheet1:Sheet3!A7:B8"},
          {"Sheet1:Sheet3!A4:B8", "Sheet1:Sheet3!A4:B7"}, {"Sheet1:Sheet3!A5:B6", "Sheet1:Sheet3!A5:B5"},
          {"SUM(Sheet1:Sheet3!A5:B5)", "SUM(#REF!)"}, {"Sheet1:Sheet3!A5", "#REF!"}}},
        {"Sheet3", -2, Axis::rows, 4,
         {{"Sheet1:Sheet3!A5:B6", "Sheet1:Sheet3!A4:B4"}, {"Sheet1:Sheet3!A4:B8", "Sheet1:Sheet3!A4:B6"}}},
        {"Sheet1", 1, Axis::columns, 2,
         {{"Sheet1:Sheet3!A7:B8", "Sheet1:Sheet3!A7:C8"}, {"Sheet1:Sheet3!A5", "Sheet1:Sheet3!A5"},
          {"Sheet1:Sheet3!B5:C6", "Sheet1:Sheet3!B5:C6"}, {"Sheet1:Sheet3!A:B", "Sheet1:Sheet3!A:C"},
          {"Sheet1:Sheet3!A1:XFD1", "Sheet1:Sheet3!A1:XFD1"}}},
        {"Sheet4", 2, Axis::rows, 3, {{"Sheet1:Sheet3!A1:B6", "Sheet1:Sheet3!A1:B6"}}},
    };
    for (const auto& naming : sheetNamings) {
        // Names the current naming in any failure message, since the same cases run once for each.
        SCOPED_TRACE(naming[0] + " to " + naming[3]);
        const auto as = [&naming](const char* generic) { return named(generic, naming); };
        // The tree of the text with the sheets named, compared as its text.
        const auto tree = [&](const char* generic) { return text(xl(as(generic))); };
        for (const auto& edit : edits) {
            for (const auto& c : edit.cases) {
                // The naming is also passed as the workbook's sheet order, which is how an edit of
                // Sheet2 is known to fall within Sheet1:Sheet3. The expected text is parsed and
                // printed too, so both sides get the same quoting of sheet names.
                EXPECT_EQ(text(xl(as(c.before)).shiftReferencesNamingSheet(edit.count, edit.axis, edit.position,
                                                                          as(edit.sheet), naming)),
                          tree(c.after))
                    << as(c.before) << " (" << as(edit.sheet) << ", count " << edit.count << " at " << edit.position
                    << ")";
            }
        }
        // Without the order only the two ends are known to lie within the span.
        const FormulaExpr span = xl(as("Sheet1:Sheet3!A1:B6"));
        EXPECT_EQ(text(span.shiftReferencesNamingSheet(2, Axis::rows, 3, as("Sheet2"))), tree("Sheet1:Sheet3!A1:B6"));
        // Sheet3 is an end of the span, so the edit is known to touch it even without the sheet
        // order.
        EXPECT_EQ(text(span.shiftReferencesOnSheet(2, Axis::rows, 3, as("Sheet3"))), tree("Sheet1:Sheet3!A1:B8"));
        // The span names its sheets, so selecting references without a sheet passes it by, even
        // with the order given.
        EXPECT_EQ(text(span.shiftReferencesOnSheet(2, Axis::rows, 3, std::nullopt, naming)), tree("Sheet1:Sheet3!A1:B6"));
        // An edit of every sheet moves it as any range.
        EXPECT_EQ(text(xl(as("Sheet1:Sheet3!A5:B6")).shiftReferences(2, Axis::rows, 3)), tree("Sheet1:Sheet3!A7:B8"));
        EXPECT_EQ(text(xl(as("Sheet1:Sheet3!A5")).shiftReferences(2, Axis::rows, 3)), tree("Sheet1:Sheet3!A7"));
        // The predicate matches one end of the span, which is enough to select it, and it then
        // grows as in an edit of that sheet alone.
        const auto onSheet3 = [&](const std::optional<std::string>& sheet) { return sheet == as("Sheet3"); };
        EXPECT_EQ(text(span.shiftReferencesWhere(2, Axis::rows, 3, onSheet3)), tree("Sheet1:Sheet3!A1:B8"));
        // Renaming either end renames the span.
        EXPECT_EQ(text(xl(as("SUM(Sheet1:Sheet3!A1)")).renameSheetReferences(as("Sheet3"), "Q 3")),
                  as("SUM('Sheet1:Q 3'!A1)"));
        EXPECT_EQ(text(xl(as("SUM(Sheet1:Sheet3!A1)")).renameSheetReferences(as("Sheet1"), "January")),
                  as("SUM(January:Sheet3!A1)"));
        // Just the two written ends are reported; Sheet2, which lies between them, is not.
        EXPECT_EQ(xl(as("Sheet1:Sheet3!A1")).referencedSheetNames(),
                  (std::unordered_set<std::string>{as("Sheet1"), as("Sheet3")}));
    }
}

TEST(ReferenceShift, RenamesAndSheetNames) {
    // Sheet-qualified names are renamed along with cell references, while the bare A1 gains no
    // sheet.
    EXPECT_EQ(text(xl("Sheet1!A1+Sheet1!MyName+A1+Sheet2!B2").renameSheetReferences("Sheet1", "Budget")),
              "Budget!A1+Budget!MyName+A1+Sheet2!B2");
    EXPECT_EQ(text(xl("sheet1!A1").renameSheetReferences("Sheet1", "Budget")), "sheet1!A1");
    // The new name contains a space, so the printer has to quote it. One prefix serves both ends
    // of the range.
    EXPECT_EQ(text(xl("Sheet1!A1:B2").renameSheetReferences("Sheet1", "My Budget")), "'My Budget'!A1:B2");
    // Unparsed text is left as written, even though it visibly contains Sheet1!.
    const FormulaExpr unparsed = parseFormula("Sheet1!A1+(", xlsx);
    EXPECT_EQ(unparsed.renameSheetReferences("Sheet1", "X"), unparsed);

    // collectSheetNames adds to the caller's set and must not clear it, which the entry Kept
    // verifies.
    std::unordered_set<std::string> names{"Kept"};
    xl("Sheet1!A1+Data!MyName+B2").collectSheetNames(names);
    EXPECT_EQ(names, (std::unordered_set<std::string>{"Kept", "Sheet1", "Data"}));
    EXPECT_TRUE(parseFormula("Sheet1!A1+(", xlsx).referencedSheetNames().empty());
    EXPECT_TRUE(xl("A1+B2").referencedSheetNames().empty());
}

TEST(ReferenceShift, TransformSeesEveryNodeChildrenFirst) {
    const FormulaExpr tree = xl("SUM(A1:B2,-C3)*{1,2}");
    // Returning each node unchanged must rebuild an equal tree.
    EXPECT_EQ(tree.transformReferences([](const FormulaExpr& e) { return e; }), tree);
    std::string order;
    // Records the first three characters of each visited node's s-expression, so the string shows
    // the order of the visits.
    tree.transformReferences([&order](const FormulaExpr& e) {
        order += formula_test::sexpr(e).substr(0, 3) + " ";
        return e;
    });
    // Children come left to right before their parent: A1 and B2, then their range (ran), and the
    // product (mul) last. The elements of the array are visited as nodes too.
    EXPECT_EQ(order, "A1 B2 ran C3 neg SUM 1 2 {1, mul ");
    // A shared formula moved one row down and one column right.
    const FormulaExpr moved = xl("A1+$B$2+C$3").transformReferences([](const FormulaExpr& e) {
        // The callback sees operators and calls as well, and cell() is meant for references, so
        // other kinds are handed back first.
        if (e.kind() != FormulaExpr::Kind::ref) return e;
        CellRef cell = e.cell();
        // Only the parts without a dollar sign move: A1 becomes B2, $B$2 stays, and C$3 keeps its
        // row and becomes D$3.
        if (!e.absRow()) ++cell.row;
        if (!e.absCol()) ++cell.column;
        return FormulaExpr::ref(cell, e.sheet(), e.absRow(), e.absCol());
    });
    EXPECT_EQ(text(moved), "B2+$B$2+D$3");
}

// Random single-cell references and ranges against a plain model of the
// coordinate mapping: every surviving reference points at the cell that moved
// there, and a range covers exactly the surviving lines of its span.
TEST(ReferenceShift, AgreesWithAPlainModelOfTheEdit) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    // The small ranges make edits hit the references often and keep results at row 36 or below,
    // far from the sheet's end, which the model does not handle.
    std::uniform_int_distribution<int> line(1, 30), count(-6, 6);
    for (int round = 0; round < 3000; ++round) {
        const std::int64_t position = line(random), n = count(random);
        // Maps an old row to its new one, or to nothing if it was deleted. With position 5 and n =
        // -2, row 4 stays, rows 5 and 6 are lost and row 7 becomes 5.
        auto model = [&](std::int64_t at) -> std::optional<std::int64_t> {
            if (at < position) return at;
            if (n >= 0) return at + n;
            if (at < position - n) return std::nullopt;
            return at + n;
        };
        const std::int64_t r1 = line(random), r2 = line(random), column = line(random);
        const FormulaExpr one = FormulaExpr::ref({r1, column});
        const FormulaExpr shifted = one.shiftReferences(n, Axis::rows, position);
        if (auto expected = model(r1)) {
            ASSERT_EQ(shifted, FormulaExpr::ref({*expected, column})) << r1 << " " << n << "@" << position;
        } else {
            ASSERT_EQ(shifted, FormulaExpr::error("#REF!"));
        }
        // The ends are drawn independently, so ranges written bottom-up and ranges of a single row
        // are covered too.
        const FormulaExpr range = FormulaExpr::range(FormulaExpr::ref({r1, column}), FormulaExpr::ref({r2, column}));
        const FormulaExpr moved = range.shiftReferences(n, Axis::rows, position);
        // The model keeps rows in order, so the survivors are ascending and the first one is the
        // new top of the range.
        std::vector<std::int64_t> survivors;
        for (std::int64_t r = std::min(r1, r2); r <= std::max(r1, r2); ++r)
            if (auto m = model(r)) survivors.push_back(*m);
        if (survivors.empty()) {
            ASSERT_EQ(moved, FormulaExpr::error("#REF!")) << text(range) << " " << n << "@" << position;
            // The result is an error node here, with no range ends for the checks below to read.
            continue;
        }
        ASSERT_EQ(moved.kind(), FormulaExpr::Kind::range) << text(range) << " " << n << "@" << position;
        // The shifted range may still be written bottom-up, so the top and bottom rows are found
        // by comparing its ends.
        const std::int64_t lo = std::min(moved.rangeStart().cell().row, moved.rangeEnd().cell().row);
        const std::int64_t hi = std::max(moved.rangeStart().cell().row, moved.rangeEnd().cell().row);
        // An insertion inside the span grows it by the inserted lines.
        const std::int64_t grown = n > 0 && std::min(r1, r2) < position && position <= std::max(r1, r2) ? n : 0;
        EXPECT_EQ(lo, survivors.front()) << text(range) << " " << n << "@" << position;
        // For rows 2 to 6 with three rows inserted at 4, the survivors are 2, 3, 7, 8 and 9. The
        // range must cover 2 to 9, which is eight rows: five survivors plus three inserted. An
        // insertion at row 2 itself would move the range without growing it.
        EXPECT_EQ(hi - lo + 1, std::int64_t(survivors.size()) + grown) << text(range) << " " << n << "@" << position;
    }
}

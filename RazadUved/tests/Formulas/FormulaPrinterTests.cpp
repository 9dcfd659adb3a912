#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

using namespace razad;
using formula_test::sexpr;

namespace {

constexpr SheetFormat xlsx = SheetFormat::xlsx;
constexpr SheetFormat ods = SheetFormat::ods;

FormulaExpr num(const char* text) { return FormulaExpr::number(*Decimal::parse(text)); }
FormulaExpr ref(std::int64_t row, std::int64_t column, std::optional<std::string> sheet = std::nullopt) {
    return FormulaExpr::ref({row, column}, std::move(sheet));
}

// Text in, text of the tree in both dialects out.
struct Case {
    const char* input;
    SheetFormat inputDialect;
    const char* xlsxText;
    const char* odsText;
};

void runCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const FormulaExpr tree = parseFormulaStrict(c.input, c.inputDialect);
        EXPECT_EQ(formulaText(tree, xlsx), c.xlsxText) << c.input << " = " << sexpr(tree);
        EXPECT_EQ(formulaText(tree, ods), c.odsText) << c.input << " = " << sexpr(tree);
        // The OpenDocument text reads back as a tree printing alike (a
        // function name may settle: ACOT comes back as _xlfn.ACOT).
        const std::string printed = formulaText(tree, ods);
        const FormulaExpr reread = parseFormula(printed, ods);
        EXPECT_EQ(formulaText(reread, xlsx), c.xlsxText) << printed << " reads as " << sexpr(reread);
        EXPECT_EQ(formulaText(reread, ods), printed) << printed << " reads as " << sexpr(reread);
    }
}

}  // namespace

TEST(FormulaPrinter, ReferencesAndRanges) {
    runCases({
        {"Sheet1!A1:B2", xlsx, "Sheet1!A1:B2", "[Sheet1.A1:.B2]"},
        {"Sheet1!A1:Sheet2!B2", xlsx, "Sheet1:Sheet2!A1:B2", "[Sheet1.A1:Sheet2.B2]"},
        {"$A$1", xlsx, "$A$1", "[.$A$1]"},
        {"$C:C", xlsx, "$C:C", "[.$C:.C]"},
        {"5:$5", xlsx, "5:$5", "[.5:.$5]"},
        {"'My Sheet'!A1", xlsx, "'My Sheet'!A1", "['My Sheet'.A1]"},
        {"My.Sheet!A1", xlsx, "My.Sheet!A1", "['My.Sheet'.A1]"},
        {"A1#", xlsx, "_xlfn.ANCHORARRAY(A1)", "_xlfn.ANCHORARRAY([.A1])"},
        {"Sheet1!A1#:B2", xlsx, "_xlfn.ANCHORARRAY(Sheet1!A1):B2", "_xlfn.ANCHORARRAY([Sheet1.A1]):[.B2]"},
        {"[$Sheet1.A1:.B2]", ods, "Sheet1!A1:B2", "[Sheet1.A1:.B2]"},
        {"Sheet1!MyName", xlsx, "Sheet1!MyName", "Sheet1!MyName"},
        // A name, then a sheet: not the two sheets of a span (Data:Sheet2!A1).
        {"xfff:\tA!A1", xlsx, "xfff: 'A'!A1", "xfff:[A.A1]"},
        {"A1:B2:C3", xlsx, "A1:B2:C3", "[.A1:.B2]:[.C3]"},
        {"A1:INDEX(B:B,1)", xlsx, "A1:INDEX(B:B,1)", "[.A1]:INDEX([.B:.B];1)"},
        // A quote carrying a combining mark (U+064E) is text, not a quote to double.
        {"''\xD9\x8E'!A1", xlsx, "''\xD9\x8E'!A1", "[''\xD9\x8E'.A1]"},
        {"['\xD9\x8E'.A1]", ods, "''\xD9\x8E'''!A1", "[''\xD9\x8E'''.A1]"},
        // A whole number after a row would read as the row ending it.
        {"1:1.", xlsx, "1:1.0", "[.1]:1.0"},
        {"2:1e1", xlsx, "2:10.0", "[.2]:10.0"},
        {"[.1]:3.", ods, "1:3.0", "[.1]:3.0"},
        {"A1:1:1.", xlsx, "A1:1:1.0", "[.A1:.1]:1.0"},
        {"1:1.5", xlsx, "1:1.5", "[.1]:1.5"},
    });
}

// A range over several sheets has one prefix naming the first and the last
// in xlsx, and a sheet on each end in OpenDocument.
TEST(FormulaPrinter, ReferencesAcrossSheets) {
    runCases({
        {"SUM(Sheet2:Sheet3!A1)", xlsx, "SUM(Sheet2:Sheet3!A1)", "SUM([Sheet2.A1:Sheet3.A1])"},
        {"Sheet2:Sheet3!A1:A1", xlsx, "Sheet2:Sheet3!A1", "[Sheet2.A1:Sheet3.A1]"},
        {"Sheet2:Sheet3!$A1:A$1", xlsx, "Sheet2:Sheet3!$A1:A$1", "[Sheet2.$A1:Sheet3.A$1]"},
        {"Sheet2:Sheet3!A1:B2", xlsx, "Sheet2:Sheet3!A1:B2", "[Sheet2.A1:Sheet3.B2]"},
        {"Sheet2:Sheet3!B:B", xlsx, "Sheet2:Sheet3!B:B", "[Sheet2.B:Sheet3.B]"},
        {"Sheet2:Sheet3!5:6", xlsx, "Sheet2:Sheet3!5:6", "[Sheet2.5:Sheet3.6]"},
        {"'Q 1:Q 4'!A1", xlsx, "'Q 1:Q 4'!A1", "['Q 1'.A1:'Q 4'.A1]"},
        {"'It''s:Tax'!A1", xlsx, "'It''s:Tax'!A1", "['It''s'.A1:Tax.A1]"},
        {"[$Sheet1.A5:$Sheet3.B6]", ods, "Sheet1:Sheet3!A5:B6", "[Sheet1.A5:Sheet3.B6]"},
        {"[Sheet1.A5:Sheet1.B6]", ods, "Sheet1!A5:B6", "[Sheet1.A5:.B6]"},
        {"Sheet2:Sheet2!A1", xlsx, "Sheet2!A1:A1", "[Sheet2.A1:.A1]"},
        // Before ":" a single cell is written twice, or the range would take its end.
        {"Sheet2:Sheet3!A1:B5", xlsx, "Sheet2:Sheet3!A1:B5", "[Sheet2.A1:Sheet3.B5]"},
        {"Sheet2:Sheet3!A1:A1:B5", xlsx, "Sheet2:Sheet3!A1:A1:B5", "[Sheet2.A1:Sheet3.A1]:[.B5]"},
        // A range before a span takes its first end: (A:A.!L):.!I. Columns
        // and rows read back only as that span again; cells written apart.
        {"A:A.:.!l:I", xlsx, "A: A.:.!L:I", "A:['A.'.L]:['.'.I]"},
        {"abcd:Sheet1:Sheet2!B:C", xlsx, "abcd: Sheet1:Sheet2!B:C", "abcd:[Sheet1.B]:[Sheet2.C]"},
        {"1:Sheet1:Sheet2!5:6", xlsx, "1:Sheet1:Sheet2!5:6", "1:[Sheet1.5]:[Sheet2.6]"},
        {"A1:Sheet1:Sheet2!B2:C3", xlsx, "A1: Sheet1!B2:Sheet2!C3", "[.A1:Sheet1.B2]:[Sheet2.C3]"},
        // A cell to a column has no one prefix: each end keeps its own.
        {"B!A1:d!A:d", xlsx, "'B'!A1:'d'!A:D", "[B.A1:d.A]:[.D]"},
        // Sheets named like cells or columns stay bare around the colon of a
        // span, the only form LibreOffice reads back.
        {"SUM(Jan:Mar!B2)", xlsx, "SUM(Jan:Mar!B2)", "SUM([Jan.B2:Mar.B2])"},
        {"SUM('Q1:Q4'!B2:C3)", xlsx, "SUM(Q1:Q4!B2:C3)", "SUM([Q1.B2:Q4.C3])"},
        {"[$FY2024.$A$1:$FY2025.A9]", ods, "FY2024:FY2025!$A$1:A9", "[FY2024.$A$1:FY2025.A9]"},
        {"One:Two!A:A", xlsx, "One:Two!A:A", "[One.A:Two.A]"},
        {"A1:Dec!B2", xlsx, "A1:Dec!B2", "[A1.B2:Dec.B2]"},
        {"Jan:'Q 4'!B2", xlsx, "'Jan:Q 4'!B2", "[Jan.B2:'Q 4'.B2]"},
        {"Jan:'2024'!B2", xlsx, "Jan:2024!B2", "[Jan.B2:2024.B2]"},
        // A cell or a name before ":" and a reference on another sheet after
        // it are kept apart from a span by a space.
        {"'Jan'!B2:'Mar'!C3", xlsx, "Jan:Mar!B2:C3", "[Jan.B2:Mar.C3]"},
        {"(A1):(Mar!B2)", xlsx, "A1: 'Mar'!B2", "[.A1:Mar.B2]"},
        {"(Jan!A1:B2):(Mar!C3)", xlsx, "'Jan'!A1:B2: 'Mar'!C3", "[Jan.A1:.B2]:[Mar.C3]"},
        {"Total: Q1!B2", xlsx, "Total: 'Q1'!B2", "Total:[Q1.B2]"},
    });
}

TEST(FormulaPrinter, SheetPrefixesQuoteWhatWouldNotReadBack) {
    for (const char* bare : {"Sheet1", "Data_2024", "My.Sheet", "_x", "\xC3\x89t\xC3\xA9"})
        EXPECT_EQ(xlsxSheetPrefix(bare), std::string(bare) + "!");
    const std::pair<const char*, const char*> quoted[] = {
        {"Q1", "'Q1'!"}, {"Tax", "'Tax'!"}, {"2024", "'2024'!"}, {"My Sheet", "'My Sheet'!"},
        {"It's", "'It''s'!"}, {"", "''!"}, {".5", "'.5'!"}, {"A1B", "A1B!"}, {"R1C1", "R1C1!"},
        {"_\xCC\x81x", "'_\xCC\x81x'!"},  // "_" with a combining mark is no name character
    };
    for (const auto& [name, prefix] : quoted) EXPECT_EQ(xlsxSheetPrefix(name), prefix) << name;
    EXPECT_FALSE(sheetNameNeedsQuotes(""));
    EXPECT_FALSE(sheetNameNeedsQuotes("a.b_c1\xC3\xA9"));
    EXPECT_TRUE(sheetNameNeedsQuotes("a b"));
    EXPECT_TRUE(sheetNameNeedsQuotes("a-b"));
}

TEST(FormulaPrinter, LiteralsUnionsAndIntersections) {
    runCases({
        {"\"a\"\"b\"", xlsx, "\"a\"\"b\"", "\"a\"\"b\""},
        {"\"a\"\xD9\x8E\"", xlsx, "\"a\"\xD9\x8E\"", "\"a\"\xD9\x8E\""},  // a quote with a mark is text
        {"true+FALSE", xlsx, "TRUE+FALSE", "TRUE+FALSE"},
        {"(A1,B1)", xlsx, "(A1,B1)", "[.A1]~[.B1]"},
        {"(A1,B1,C1:C2)", xlsx, "(A1,B1,C1:C2)", "[.A1]~[.B1]~[.C1:.C2]"},
        {"(A1,(B1,C1))", xlsx, "(A1,(B1,C1))", "[.A1]~([.B1]~[.C1])"},
        {"A1 B1", xlsx, "A1 B1", "[.A1]![.B1]"},
        {"1e3", xlsx, "1000", "1000"},
        {"1.50", xlsx, "1.5", "1.5"},
        {"0.000001", xlsx, "0.000001", "0.000001"},
        {"1E-300*2", xlsx, "1E-300*2", "1E-300*2"},
        {"4.5E+300", xlsx, "4.5E+300", "4.5E+300"},
        {"{1,2;3,4}", xlsx, "{1,2;3,4}", "{1;2|3;4}"},
        {"{1,-2;\"x\",#N/A}", xlsx, "{1,-2;\"x\",#N/A}", "{1;-2|\"x\";#N/A}"},
        {"SUM(1,,3)", xlsx, "SUM(1,,3)", "SUM(1;;3)"},
        {"SUM()", xlsx, "SUM()", "SUM()"},
        {"#REF!+1", xlsx, "#REF!+1", "#REF!+1"},
        // A word before "!" would read as a sheet (B2o!2 as the name 2 on
        // sheet B2o), so a space keeps it apart wherever a bare name or TRUE
        // ends the left operand: on its own, as a range end, or in a chain.
        {"p:B2o !2", ods, "p:B2o 2", "p:B2o !2"},
        {"p:B2o ![.A1]", ods, "p:B2o A1", "p:B2o ![.A1]"},
        {"[.A1]:B2o ![.B1]", ods, "A1:B2o B1", "[.A1]:B2o ![.B1]"},
        {"p:TRUE ![.A1]", ods, "p:TRUE A1", "p:TRUE ![.A1]"},
        {"TRUE A1", xlsx, "TRUE A1", "TRUE ![.A1]"},
        {"x:y1z TRUE", xlsx, "x:y1z TRUE", "x:y1z !TRUE"},
        {"[.A1]!a ![.B1]", ods, "A1 a B1", "[.A1]!a ![.B1]"},
        {"-a ![.A1]", ods, "-a A1", "-a ![.A1]"},
        {"'S'!foo![.A1]", ods, "'S'!foo A1", "'S'!foo![.A1]"},  // after a prefix "!" is an operator
        {"a%![.A1]", ods, "(a%) A1", "(a%)![.A1]"},
    });
}

TEST(FormulaPrinter, FunctionNamesFollowTheDialect) {
    runCases({
        {"_xlfn.ACOT(1)", xlsx, "_xlfn.ACOT(1)", "ACOT(1)"},
        {"ACOT(1)", xlsx, "_xlfn.ACOT(1)", "ACOT(1)"},
        {"CHIDIST(1,2)", xlsx, "CHIDIST(1,2)", "LEGACY.CHIDIST(1;2)"},
        {"LEGACY.NORMSINV(0.5)", ods, "NORMSINV(0.5)", "LEGACY.NORMSINV(0.5)"},
        {"SKEWP([.A1:.A3])", ods, "_xlfn.SKEW.P(A1:A3)", "SKEWP([.A1:.A3])"},
        {"JIS(\"a\")", xlsx, "DBCS(\"a\")", "JIS(\"a\")"},
        {"sort([.A1:.A3])", ods, "_xlfn._xlws.SORT(A1:A3)", "_xlfn._xlws.SORT([.A1:.A3])"},
        {"my.addin.total(1)", xlsx, "my.addin.TOTAL(1)", "my.addin.TOTAL(1)"},
    });
}

TEST(FormulaPrinter, ParenthesesOnlyWhereNeeded) {
    runCases({
        {"1-(2-3)", xlsx, "1-(2-3)", "1-(2-3)"},
        {"(1-2)-3", xlsx, "1-2-3", "1-2-3"},
        {"2^3^2", xlsx, "2^3^2", "2^3^2"},
        {"(1+2)*3", xlsx, "(1+2)*3", "(1+2)*3"},
        {"-(1+2)", xlsx, "-(1+2)", "-(1+2)"},
        {"-(2^2)", xlsx, "-(2^2)", "-(2^2)"},
        {"-2^2", xlsx, "-2^2", "-2^2"},
        {"(1+2)%", xlsx, "(1+2)%", "(1+2)%"},
        {"-(1%)", xlsx, "-(1%)", "-(1%)"},
        {"-1%", xlsx, "-1%", "-1%"},
        {"2^(3^2)", xlsx, "2^(3^2)", "2^(3^2)"},
        {"(1=2)=3", xlsx, "1=2=3", "1=2=3"},
        {"1&(2&3)", xlsx, "1&(2&3)", "1&(2&3)"},
        {"((A1))", xlsx, "A1", "[.A1]"},
        {"+A1", xlsx, "+A1", "+[.A1]"},
        // OpenDocument writes a union bare, so it takes part in precedence.
        {"[.A1]~([.B1]+1)", ods, "(A1,B1+1)", "[.A1]~([.B1]+1)"},
        {"[.A1]!([.B1]~[.C1])", ods, "A1 (B1,C1)", "[.A1]!([.B1]~[.C1])"},
        {"([.A1]~[.B1])+1", ods, "(A1,B1)+1", "[.A1]~[.B1]+1"},
    });
}

TEST(FormulaPrinter, RangeEndsThatAreOperationsKeepTheirParentheses) {
    // Built by hand, as a range end is an operand and binds tighter than any operator.
    const FormulaExpr sum = FormulaExpr::binary(FormulaOp::add, ref(1, 1), num("1"));
    EXPECT_EQ(formulaText(FormulaExpr::range(sum, ref(2, 2)), xlsx), "(A1+1):B2");
    EXPECT_EQ(formulaText(FormulaExpr::range(ref(1, 1), FormulaExpr::range(ref(2, 2), ref(3, 3))), xlsx), "A1:(B2:C3)");
    EXPECT_EQ(formulaText(FormulaExpr::range(FormulaExpr::unary(FormulaOp::negate, ref(1, 1)), ref(2, 2)), ods),
              "(-[.A1]):[.B2]");
    // Names and numbers that would read back as columns or rows: "A: C" is
    // two names, "A:C" two columns.
    EXPECT_EQ(formulaText(parseFormulaStrict("Tff\n:T", xlsx), xlsx), "Tff: T");
    EXPECT_EQ(formulaText(parseFormulaStrict("1 :3", xlsx), xlsx), "1: 3");
    EXPECT_EQ(formulaText(parseFormulaStrict("MyRange:B2", xlsx), xlsx), "MyRange:B2");
    EXPECT_EQ(formulaText(parseFormulaStrict("A1:3", xlsx), xlsx), "A1:3");
    EXPECT_EQ(formulaText(parseFormulaStrict("A:A", xlsx), xlsx), "A:A");
    // Only where needed.
    EXPECT_EQ(formulaText(parseFormulaStrict("xffo 1:d", xlsx), xlsx), "xffo 1:d");
    // Row 0 is no row, so 0:1 is two numbers and needs no space, which
    // would end the intersection's operand.
    EXPECT_EQ(formulaText(parseFormulaStrict("xffo\t0:1", xlsx), xlsx), "xffo 0:1");
    EXPECT_EQ(parseFormulaStrict("xffo 0:1", xlsx), parseFormulaStrict("xffo\t0:1", xlsx));
    // A whole number too long for plain digits elsewhere keeps them there:
    // "xffo 1E+25:d" would not read.
    EXPECT_EQ(formulaText(parseFormulaStrict("xffo\t10000000000000000000000000:d", xlsx), xlsx),
              "xffo 10000000000000000000000000:d");
    // Two numbers joined by a colon inside an intersection: a space before
    // the colon would end the intersection's operand.
    EXPECT_EQ(formulaText(parseFormulaStrict("xffo\t1:\t1:dd1", xlsx), xlsx), "xffo 1: 1:DD1");
    for (const char* text : {"(A1+1):B2", "A1:(B2:C3)", "(A1 B1):C1", "(A1,B1):C1", "A: B: C", "1:2.5",
                             "A1 c:B2 c: D", "A:B1", "1: 3", "AB: C", "A:_x", "1:1.0", "A1:1:1.0",
                             "'B'!A1:'d'!A:D", "A:h!B", "C:d!A1", "c: C:B!5", "1:A:d!A", "'S'!C:B!5",
                             "xfff: 'A'!A1", "a:bcde: 'S'!A1:B2", "Data:Sheet2!foo", "F:A:rAae:'t'!r",
                             "A:o!$B2:$B2:O3", "A: A.:.!L:I", "abcd: Sheet1:Sheet2!B:C", "1:Sheet1:Sheet2!5:6",
                             "A1: Sheet1!B2:Sheet2!C3", "FALSE: A.:.!L:I", "TRUE: 'A'!A1"}) {
        const FormulaExpr tree = parseFormulaStrict(text, xlsx);
        EXPECT_EQ(formulaText(tree, xlsx), text);
        EXPECT_EQ(parseFormulaStrict(formulaText(tree, ods), ods), tree) << text;
    }
}

TEST(FormulaPrinter, StoredTextAndUnparsed) {
    const FormulaExpr sum = parseFormulaStrict("SUM(A1:A3)", xlsx);
    EXPECT_EQ(storedFormulaText(xlsx, sum), "SUM(A1:A3)");
    EXPECT_EQ(storedFormulaText(SheetFormat::xlsm, sum), "SUM(A1:A3)");
    EXPECT_EQ(storedFormulaText(SheetFormat::csv, sum), "SUM(A1:A3)");
    EXPECT_EQ(storedFormulaText(ods, sum), "of:=SUM([.A1:.A3])");
    EXPECT_EQ(formulaTextWithEquals(sum), "=SUM(A1:A3)");
    const FormulaExpr bad = parseFormula("FOO(", xlsx);
    EXPECT_EQ(formulaText(bad, xlsx), "FOO(");
    EXPECT_EQ(formulaText(bad, ods), "FOO(");
    EXPECT_EQ(formulaText(FormulaExpr::missing(), xlsx), "");
    // An empty sheet name survives OpenDocument, where bare it would vanish.
    const FormulaExpr emptySheet = ref(1, 1, "");
    EXPECT_EQ(formulaText(emptySheet, ods), "[''.A1]");
    EXPECT_EQ(parseFormulaStrict(formulaText(emptySheet, ods), ods), emptySheet);
}

// Chains of ":" whose links are spans over sheets, or sheets named like
// cells, columns and rows (wo!1 is a row, Jan:Q!A a column over two sheets),
// print as text that reads back as the same tree in both dialects; so do
// spilled ranges in them, which keep the "A1#" form where the cell must
// follow the colon (after a column that needs letters there, as the last
// end of a span) and are written as the call the file stores elsewhere.
TEST(FormulaPrinter, ChainsOfColonsOverSheetSpansReadBackAsTheirTree) {
    for (const char* input : {"T0:wo:wo!1:3", "x:A1:d!1:31:Jan:Q:d!A:Jan:Q4!d:phrased",
                              "oSheet1!f:A:ro!One:T0:wo:wo!1:3", "A1:wo:wo!1:3", "T0:wo!1:3", "A:wo:wo!1:3",
                              "1:wo:wo!B:C", "x:Jan:Q!A:B", "A1:B!1:2", "BAto!orA2:d!A:mB!ddA1#:B2", "A:d$1#", "1:w:d:1!D1#", "QAA:d:d!D1#:1",
                              "$A:mB!ddA1", "$A:mB!ddA1#", "y:1!f:A$1#", "y:1!f:A$1", "x:Qetd:1!f:B$2", "R:4!d:$B$2#", "1:A:A:' '!C3", "e!l:\rF:.!l:I"}) {
        for (const SheetFormat dialect : {xlsx, ods}) {
            const FormulaExpr tree = parseFormulaStrict(input, xlsx);
            const std::string printed = formulaText(tree, dialect);
            FormulaExpr again;
            try {
                again = parseFormulaStrict(printed, dialect);
            } catch (const SheetError& e) {
                ADD_FAILURE() << input << " printed as " << printed << ", which does not parse: " << e.what();
                continue;
            }
            EXPECT_EQ(sexpr(again), sexpr(tree)) << input << " printed as " << printed;
            EXPECT_EQ(formulaText(again, dialect), printed) << input;
        }
    }
    const std::pair<const char*, const char*> spills[] = {
        {"BAto!orA2:d!A:mB!ddA1#:B2", "BAto!ORA2:'d'!A:mB!DDA1#:B2"},
        {"A:d$1#", "A:D$1#"},
        {"B2:A1#", "B2:_xlfn.ANCHORARRAY(A1)"},
        {"A1#:B2", "_xlfn.ANCHORARRAY(A1):B2"},
        {"SUM(Data!A1#)", "SUM(_xlfn.ANCHORARRAY(Data!A1))"},
    };
    for (const auto& [input, printed] : spills) EXPECT_EQ(formulaText(parseFormulaStrict(input, xlsx), xlsx), printed) << input;
}

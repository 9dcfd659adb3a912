/*
 * Runs formula text through prefix stripping and the tokenizer, and compares the tokens, written
 * out as one line, with the expected line. Failures go through the same path: a thrown SheetError
 * turns into text with its offset and detail, so good and bad input share one table format. The
 * cases pair the xlsx and ods dialects where the same characters mean different things.
 */
#include "RazadUved/Formulas/FormulaLexer.h"
#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

using namespace razad;

namespace {

constexpr SheetFormat xlsx = SheetFormat::xlsx;
constexpr SheetFormat ods = SheetFormat::ods;

// The tokens joined by spaces, or "error@offset: detail".
std::string lex(std::string_view text, SheetFormat dialect) {
    try {
        std::string out;
        // The prefix is taken off before the tokenizer sees the text, so what counts as a prefix
        // depends on the dialect as well.
        for (const auto& t : tokenizeFormula(stripFormulaPrefix(text, dialect), dialect)) {
            if (!out.empty()) out += ' ';
            out += t.description();
        }
        return out;
    } catch (const SheetError& e) {
        return "error@" + std::to_string(e.offset()) + ": " + e.detail();
    }
}

// One row of a table: the input, its dialect and the exact line that lex has to return, which may
// be an error.
struct Case {
    const char* text;
    SheetFormat dialect;
    const char* tokens;
};

void runCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(lex(c.text, c.dialect), c.tokens) << c.text << " (" << rawValue(c.dialect) << ")";
}

}  // namespace

// Whether a space becomes an operator depends on the tokens on both sides. References, names and
// rows qualify, numbers do not, and a space before + or at the end vanishes. A closing bracket
// does not count as the end of a reference, except after ANCHORARRAY, the function form of the #
// spill mark. The xlsm row shows that the operator is produced for the xlsx value only.
TEST(FormulaLexer, SpaceIsIntersectionOnlyBetweenReferences) {
    runCases({
        {"A1 B1", xlsx, "ref(A1) op( ) ref(B1)"},
        {"A1 +B1", xlsx, "ref(A1) op(+) ref(B1)"},
        {"1 2", xlsx, "number(1) number(2)"},
        {"A1   ", xlsx, "ref(A1)"},
        {"A1 B1", SheetFormat::xlsm, "ref(A1) ref(B1)"},
        {"A1 1:1", xlsx, "ref(A1) op( ) row(1) : row(1)"},
        {"A1 12", xlsx, "ref(A1) number(12)"},
        {"A1# B1", xlsx, "ref(A1) spill op( ) ref(B1)"},
        {"ANCHORARRAY(A1) B1", xlsx, "function(ANCHORARRAY) ( ref(A1) ) op( ) ref(B1)"},
        {"_xlfn.anchorarray((A1)) B1", xlsx, "function(_xlfn.anchorarray) ( ( ref(A1) ) ) op( ) ref(B1)"},
        {"(A1) B1", xlsx, "( ref(A1) ) ref(B1)"},
        {"SUM(A1) B1", xlsx, "function(SUM) ( ref(A1) ) ref(B1)"},
        {"Name1 'My Sheet'!A1", xlsx, "name(Name1) op( ) ref(My Sheet!A1)"},
        {"A1\r\n+1", xlsx, "ref(A1) op(+) number(1)"},
        {"A1\r\nB1", xlsx, "ref(A1) op( ) ref(B1)"},
        {"A1\tB1", ods, "ref(A1) ref(B1)"},
    });
}

// A # right after a reference is a spill mark in xlsx but opens an error literal in ods. Literals
// match by exact case and without looking at what follows, so "#N/AB" is #N/A and then the name B.
TEST(FormulaLexer, SpillAndErrorLiterals) {
    runCases({
        {"A1#", xlsx, "ref(A1) spill"},
        {"A1#", ods, "error@2: unknown error literal"},
        {"#REF!", xlsx, "error(#REF!)"},
        {"#N/A", xlsx, "error(#N/A)"},
        {"#n/a", xlsx, "error@0: unknown error literal"},
        {"#N/AB", xlsx, "error(#N/A) name(B)"},
        {"#GETTING_DATA+#SPILL!&#CALC!", xlsx, "error(#GETTING_DATA) op(+) error(#SPILL!) op(&) error(#CALC!)"},
        {"#DIV/0!", ods, "error(#DIV/0!)"},
        {"#N", xlsx, "error@0: unknown error literal"},
    });
}

// The shape of the text decides, not the size of the grid: up to three letters and a nonzero row
// make a reference, so ZZZ1 passes. Four letters, row 0 or a row number too long to hold fall back
// to a name. Rows and columns need a fitting partner across the colon, so the 3 in "A1:3" stays a
// number. In errors, the leading offset is where reading stopped, while the "at" number is where
// the token began.
TEST(FormulaLexer, RowColumnAndCellReferences) {
    runCases({
        {"1:3", xlsx, "row(1) : row(3)"},
        {"$1:$3", xlsx, "row($1) : row($3)"},
        {"A:C", xlsx, "column(A) : column(C)"},
        {"$A:$C", xlsx, "column($A) : column($C)"},
        {"A1:3", xlsx, "ref(A1) : number(3)"},
        {"$A$1", xlsx, "ref($A$1)"},
        {"A$1", xlsx, "ref(A$1)"},
        {"$a1", xlsx, "ref($A1)"},
        {"A$", xlsx, "error@1: expected a reference or name at 1"},
        {"XFE1", xlsx, "ref(XFE1)"},
        {"ZZZ1", xlsx, "ref(ZZZ1)"},
        {"ABCD1", xlsx, "name(ABCD1)"},
        {"A0", xlsx, "name(A0)"},
        {"A2000000", xlsx, "ref(A2000000)"},
        {"A99999999999999999999", xlsx, "name(A99999999999999999999)"},
        {"LOG10(1)", xlsx, "function(LOG10) ( number(1) )"},
        {"R1C1", xlsx, "name(R1C1)"},
        {"A1.B", xlsx, "name(A1.B)"},
        {"Sheet1!A1", xlsx, "ref(Sheet1!A1)"},
        {"My.Sheet!A1", xlsx, "ref(My.Sheet!A1)"},
        {"Sheet1!1:2", xlsx, "row(Sheet1!1) : row(2)"},
        {"Sheet1!A:B", xlsx, "column(Sheet1!A) : column(B)"},
        {"A:ABCD", xlsx, "name(A) : name(ABCD)"},
        // A two-sheet prefix after a range starts a reference of its own.
        {"F:A:rAae:'t'!r", xlsx, "column(F) : column(A) : name(rAae) : name(t!r)"},
        {"1:2:Shee:Sx!3", xlsx, "row(1) : row(2) : name(Shee) : name(Sx!3)"},
        {"A:B:Sheet2:Sheet3!C:D", xlsx, "column(A) : column(B) : column(Sheet2!C) : column(Sheet3!D)"},
        {"Sheet1!", xlsx, "error@7: expected a reference or name at 0"},
    });
}

// A name is a function only when "(" follows at once and no sheet stands before it. A doubled
// quote inside a quoted sheet name stands for one quote. Table brackets stay inside the name as
// written, even when left open, and TRUE is an ordinary name at this level.
TEST(FormulaLexer, NamesFunctionsAndSheets) {
    runCases({
        {"SUM(", xlsx, "function(SUM) ("},
        {"SUM (", xlsx, "name(SUM) ("},
        {"Sheet1!SUM(", xlsx, "name(Sheet1!SUM) ("},
        {"'It''s'!A1", xlsx, "ref(It's!A1)"},
        {"''!A1", xlsx, "ref(!A1)"},
        {"'Sheet 1'A1", xlsx, "error@9: quoted sheet name must be followed by !"},
        {"'Sheet 1", xlsx, "error@8: quoted sheet name must be followed by !"},
        {"Table1[[#Headers],[Sales]]", xlsx, "name(Table1[[#Headers],[Sales]])"},
        {"Table1[Sales", xlsx, "name(Table1[Sales)"},
        {"_x\\y?.z", xlsx, "name(_x\\y?.z)"},
        {"TRUE", xlsx, "name(TRUE)"},
        {"\xC3\xA9t\xC3\xA9+1", xlsx, "name(\xC3\xA9t\xC3\xA9) op(+) number(1)"},
        {"@A1", xlsx, "error@0: unexpected character @"},
        // A combining mark stands alone after a tab, but starts no name: written
        // after " " or "(" it would join them.
        {"x\t\xD9\x8E", xlsx, "error@2: unexpected character \xD9\x8E"},
        {"(\n\xDC\xB8)", ods, "error@2: unexpected character \xDC\xB8"},
        {"x\t\xD9\x8Ey", xlsx, "error@2: unexpected character \xD9\x8E"},
        {"", xlsx, ""},
    });
}

// An exponent needs digits: in "2e+" the number ends at 2, and the e and + become tokens of their
// own. Numbers print by value, so 1.50 shows as 1.5. One too large for a double is an error,
// placed after its last character.
TEST(FormulaLexer, StringsAndNumbers) {
    runCases({
        {"\"a\"\"b\"", xlsx, "string(a\"b)"},
        {"\"\"", xlsx, "string()"},
        {"\"abc", xlsx, "error@4: unterminated string"},
        {"1.5E+3", xlsx, "number(1500)"},
        {"1.5e-3", xlsx, "number(0.0015)"},
        {"2e", xlsx, "number(2) name(e)"},
        {"2e+", xlsx, "number(2) name(e) op(+)"},
        {"2E5", xlsx, "number(200000)"},
        {".5", xlsx, "number(0.5)"},
        {"1.", xlsx, "number(1)"},
        {"1.50", xlsx, "number(1.5)"},
        {"1e999", xlsx, "error@5: bad number 1e999"},
        // An Arabic-Indic digit is a digit that then fails the conversion.
        {"\xD9\xA3+1", xlsx, "error@1: bad number \xD9\xA3"},
    });
}

// "of:=" is a prefix for ods only. In xlsx it stays in the text, which is why the "[" is reported
// at offset 4. The second end of a bracketed range takes over the sheet of the first when it names
// none. Inline arrays use ; and | in ods but , and ; in xlsx, so the same ; parts columns in one
// and rows in the other.
TEST(FormulaLexer, OpenDocumentReferences) {
    runCases({
        {"of:=[.A1]+1", ods, "ref(A1) op(+) number(1)"},
        {"of:=[.A1]+1", xlsx, "error@4: unexpected character ["},
        {"oooc:=[.A1]", ods, "ref(A1)"},
        {"msoxl:==A1", ods, "ref(A1)"},
        {"of:==A1", ods, "ref(A1)"},
        {"==A1", xlsx, "ref(A1)"},
        {"[$Sheet1.A1:.B2]", ods, "ref(Sheet1!A1) : ref(Sheet1!B2)"},
        {"[Sheet1.A1:Sheet2.B2]", ods, "ref(Sheet1!A1) : ref(Sheet2!B2)"},
        {"['My.Sheet'.$A$1]", ods, "ref(My.Sheet!$A$1)"},
        {"['It''s'.A1]", ods, "ref(It's!A1)"},
        {"[''.A1]", ods, "ref(!A1)"},
        {"[.A:.C]", ods, "column(A) : column(C)"},
        {"[.$A:.C]", ods, "column($A) : column(C)"},
        {"[.2:.$5]", ods, "row(2) : row($5)"},
        {"[.A$1]", ods, "ref(A$1)"},
        {"[.A1:.B2:.C3]", ods, "error@13: bad ODS reference .A1:.B2:.C3"},
        {"[A1]", ods, "error@4: ODS reference without . : A1"},
        {"[.A1x]", ods, "error@6: bad ODS cell A1x"},
        {"[.0]", ods, "error@4: bad ODS cell 0"},
        {"[.A1", ods, "error@4: unterminated [ reference"},
        {"{1;2|3;4}", ods, "{ number(1) sep number(2) rowsep number(3) sep number(4) }"},
        {"{1;2|3;4}", xlsx, "error@4: unexpected character |"},
        {"{1,2;3}", xlsx, "{ number(1) sep number(2) rowsep number(3) }"},
        {"[.A1]![.B1]~[.C1]", ods, "ref(A1) op(!) ref(B1) op(~) ref(C1)"},
        {"SUM([.A1];2)", ods, "function(SUM) ( ref(A1) sep number(2) )"},
    });
}

// In the first case the @ is at byte 6 and code point 5, but the error says 4, since the letter
// and its accent count once.
TEST(FormulaLexer, OffsetsCountUserPerceivedCharacters) {
    // "é" written as e + combining acute is one character; so is CR LF.
    runCases({
        {"\"e\xCC\x81\" @", xlsx, "error@4: unexpected character @"},
        {"1\r\n+@", xlsx, "error@3: unexpected character @"},
        // A "$" carrying a combining mark is not a "$".
        {"$\xCC\x81" "A1", xlsx, "error@0: unexpected character $\xCC\x81"},
    });
}

// Tokens hold the parsed number and not its spelling, whereas sheet names compare with their case.
// The last line pins the number of known error literals, so adding one means changing it here.
TEST(FormulaLexer, TokensCompareByValue) {
    const auto a = tokenizeFormula("1.50", SheetFormat::xlsx);
    const auto b = tokenizeFormula("1.5", SheetFormat::xlsx);
    EXPECT_EQ(a, b);
    EXPECT_NE(tokenizeFormula("Sheet1!A1", SheetFormat::xlsx), tokenizeFormula("sheet1!A1", SheetFormat::xlsx));
    EXPECT_EQ(formulaErrorLiterals().size(), 10u);
}

/*
 * Checks the tokenizer, the two parse entries and the cell address reader on fixed texts, and
 * parses and evaluates very deep and very long formulas. Most tests go through tree(), which
 * parses a text and renders the result with describe() as an S-expression, or gives "none" when it
 * does not parse, so accepted and rejected formulas are both compared as strings. Rows and columns
 * are zero-based in the expected results, so A1 reads R0C0. The stress tests at the end go through
 * onSmallStack and compare values instead of rendered trees.
 */
#include "ScrivletCore/Formula/FormulaParser.h"

#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace formulatest;
using E = FormulaExpression;
using Kind = FormulaParser::Token::Kind;
namespace P = FormulaParser;

namespace scrivlet {

// A tree as a short S-expression, for failure messages.
inline std::string describe(const FormulaExpression& e) {
    // The dollar signs of a reference do not show here: $B$3 and b3 both print as R2C1.
    const auto ref = [](const FormulaCellRef& r) {
        return (r.sheet ? r.sheet->toStdString() + "!" : std::string()) + "R" + std::to_string(r.row) + "C" +
               std::to_string(r.column);
    };
    switch (e.kind()) {
    case E::Kind::number:
        return FormulaValue::formatNumber(e.numberValue()).toStdString();
    case E::Kind::string:
        return "\"" + e.text().toStdString() + "\"";
    case E::Kind::boolean:
        return e.booleanValue() ? "TRUE" : "FALSE";
    case E::Kind::cell:
        return ref(e.ref());
    case E::Kind::range:
        return ref(e.ref()) + ":" + ref(e.secondRef());
    case E::Kind::unary:
        return "(" + e.text().toStdString() + " " + describe(e.operand()) + ")";
    case E::Kind::percent:
        return "(% " + describe(e.operand()) + ")";
    case E::Kind::binary:
        return "(" + e.text().toStdString() + " " + describe(e.left()) + " " + describe(e.right()) + ")";
    // A call keeps its parentheses even without arguments, which tells TRUE(), printed "(TRUE)",
    // from the literal TRUE.
    case E::Kind::call: {
        std::string s = "(" + e.text().toStdString();
        for (const E& a : e.arguments())
            s += " " + describe(a);
        return s + ")";
    }
    }
    // Every case above returns, so only a kind without a case gets here.
    return "?";
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// the type it prints.
inline void PrintTo(const FormulaExpression& e, std::ostream* os) { *os << describe(e); }

}  // namespace scrivlet

namespace {

// The flag picks the entry: parseExpression takes a comparison as the outermost operator, parse
// does not.
std::string tree(const char* text, bool comparison = true) {
    const QString s = QString::fromUtf8(text);
    const std::optional<E> e = comparison ? P::parseExpression(s) : P::parse(s);
    return e ? describe(*e) : "none";
}

}  // namespace

TEST(FormulaParser, TokenizesEveryKindOfToken) {
    // The text is no valid formula, since the tokenizer does not judge grammar. Blanks outside
    // quotes vanish, ";" gives a comma token, a doubled quote gives one quote, and the sign of -1
    // is an operator apart from its number.
    const auto tokens = P::tokenize(u" SUM( 'My Sheet'!$A$1 : B2 ; \"a\"\"b\" ) <= .5e1 <> x.y_1 & 2% ^ -1");
    ASSERT_TRUE(tokens);
    const std::vector<P::Token> expected = {
        {Kind::identifier, 0, "SUM"},
        {Kind::lparen, 0, {}},
        {Kind::sheet, 0, "My Sheet"},
        {Kind::identifier, 0, "$A$1"},
        {Kind::colon, 0, {}},
        {Kind::identifier, 0, "B2"},
        {Kind::comma, 0, {}},
        {Kind::string, 0, "a\"b"},
        {Kind::rparen, 0, {}},
        {Kind::op, 0, "<="},
        {Kind::number, 5, {}},
        {Kind::op, 0, "<>"},
        {Kind::identifier, 0, "x.y_1"},
        {Kind::op, 0, "&"},
        {Kind::number, 2, {}},
        {Kind::op, 0, "%"},
        {Kind::op, 0, "^"},
        {Kind::op, 0, "-"},
        {Kind::number, 1, {}},
    };
    EXPECT_EQ(*tokens, expected);
    EXPECT_EQ(*P::tokenize(u"Sheet2!A1"),
              (std::vector<P::Token>{{Kind::sheet, 0, "Sheet2"}, {Kind::identifier, 0, "A1"}}));
    EXPECT_EQ(*P::tokenize(u"=1"), (std::vector<P::Token>{{Kind::op, 0, "="}, {Kind::number, 1, {}}}));
    // An exponent without digits is not an error at this level: the number ends before the "e",
    // and the parser later rejects the two operands side by side.
    EXPECT_EQ(*P::tokenize(u"2e"), (std::vector<P::Token>{{Kind::number, 2, {}}, {Kind::identifier, 0, "e"}}));
    EXPECT_EQ(*P::tokenize(u"\u00e9t\u0065\u0301"), (std::vector<P::Token>{{Kind::identifier, 0, "\u00e9te\u0301"}}));
    // Text without tokens succeeds with an empty list; refusing an empty formula is left to the
    // parser.
    EXPECT_TRUE(P::tokenize(u"")->empty());
    EXPECT_TRUE(P::tokenize(u" \n\u2028 ")->empty());
}

TEST(FormulaParser, TokenizingFailsOnMalformedText) {
    // These fail before any parsing: a second decimal point, quotes left open, a quoted sheet name
    // without its "!", characters outside the language, digits that are not ASCII, and a number
    // too large for a double.
    for (const char16_t* bad : {u"1.2.3", u"\"open", u"'Sheet'A1", u"'open", u"#REF!", u"!", u"[1]", u"{1}",
                                u"\u0661\u0662", u"1e999", u"A1 ? 2"})
        EXPECT_FALSE(P::tokenize(bad)) << QString::fromUtf16(bad).toStdString();
}

// A sign binds tighter than "^", so -2^2 is (-2)^2 = 4, and "^" groups from the left, so 2^3^2 is
// 8^2 = 64 and not 2^9 = 512. Percent applies after the sign, and a prefix plus leaves no node.
TEST(FormulaParser, BuildsTreesWithTheLanguagesPrecedence) {
    // Function names come out in capitals, and "," and ";" build the same tree. A sheet before the
    // first corner of a range also covers the second, but a sheet on the second corner does not
    // reach back to the first.
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        {"1+2", "(+ 1 2)"},
        {"-2^2", "(^ (- 2) 2)"},
        {"2^3^2", "(^ (^ 2 3) 2)"},
        {"2^50%", "(^ 2 (% 50))"},
        {"5%%", "(% (% 5))"},
        {"-5%", "(% (- 5))"},
        {"+-+3", "(- 3)"},
        {"1+2*3-4/2", "(- (+ 1 (* 2 3)) (/ 4 2))"},
        {"\"a\"&1+2", "(& \"a\" (+ 1 2))"},
        {"1<2=TRUE", "(= (< 1 2) TRUE)"},
        {"sum(a1:b2)", "(SUM R0C0:R1C1)"},
        {"SUM(1;2)", "(SUM 1 2)"},
        {"SUM(1,2)", "(SUM 1 2)"},
        {"SUM()", "(SUM)"},
        {"true", "TRUE"},
        {"TRUE()", "(TRUE)"},
        {"$B$3+B$3+$B3+b3", "(+ (+ (+ R2C1 R2C1) R2C1) R2C1)"},
        {"'My Sheet'!C4", "My Sheet!R3C2"},
        {"Sheet2!A1:B2", "Sheet2!R0C0:Sheet2!R1C1"},
        {"A1:Sheet2!B2", "R0C0:Sheet2!R1C1"},
        {"\"say \"\"hi\"\"\"", "\"say \"hi\"\""},
        {".5", "0.5"},
        {"2e3", "2000"},
        {"((1))", "1"},
        {"IF(A1>0,1,2)", "(IF (> R0C0 0) 1 2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tree(c.text), c.tree) << c.text;
}

TEST(FormulaParser, RejectsWhatIsNoFormula) {
    // Run through the wider entry, so none of these parses even where a comparison would be
    // allowed. The "=" that starts a typed formula is not part of the formula text, and a sheet
    // name must be followed by a cell, not a call.
    for (const char* bad : {"=1+2", "SUM(1,)", "SUM(,1)",   "SUM(1",   "1 < > 2",
                            "A0",   "ABCD1",   "A12345678", "A1B",     "ABCDEFGHIJKLMNO",
                            "2e",   "1+",      "()",        "Sheet2!", "Sheet2!SUM(1)",
                            "A1:",  "A1:5",    "A1:B",      "",        "  ",
                            "1 2",  "(1",      "1)"})
        EXPECT_EQ(tree(bad), "none") << bad;
}

// Only the outermost operator counts: inside parentheses or as an argument a comparison parses
// through either entry.
TEST(FormulaParser, ComparisonAtTheTopLevelParsesOnlyForEvaluation) {
    EXPECT_EQ(tree("A1>5", false), "none");
    EXPECT_EQ(tree("A1>5", true), "(> R0C0 5)");
    EXPECT_EQ(tree("(A1>5)", false), "(> R0C0 5)");
    EXPECT_EQ(tree("IF(A1>5,1,0)", false), "(IF (> R0C0 5) 1 0)");
    EXPECT_EQ(tree("\"a\"&1", false), "(& \"a\" 1)");
}

TEST(FormulaParser, ReadsCellAddressesUpToTheirLimits) {
    using A = P::CellAddress;
    // An address is row, then column. Letters count in base 26 without a zero: ZZZ is 26*676 +
    // 26*26 + 26 = 18278, so column 18277, and AA is 27, so column 26. Three letters and seven
    // digits are the most allowed; the very long texts must fail rather than overflow into a valid
    // address.
    const struct {
        const char* text;
        std::optional<A> address;
    } cases[] = {
        {"A1", A{0, 0}},
        {"$B$3", A{2, 1}},
        {"b$3", A{2, 1}},
        {"ZZZ9999999", A{9999998, 18277}},
        {"AA1", A{0, 26}},
        {"A0001", A{0, 0}},
        {"A0", std::nullopt},
        {"ABCD1", std::nullopt},
        {"A12345678", std::nullopt},
        {"A1B", std::nullopt},
        {"1A", std::nullopt},
        {"A", std::nullopt},
        {"$$A1", std::nullopt},
        {"A$$1", std::nullopt},
        {"Ä1", std::nullopt},
        {"A１", std::nullopt},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ1", std::nullopt},
        {"A99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(P::parseCellAddress(QString::fromUtf8(c.text)), c.address) << c.text;
}

// Nesting deeper than the parser allows is no formula; the evaluation of a
// formula cell holding it is "#ERROR!". Nothing here may exhaust the stack.
TEST(FormulaParser, DeepNestingFailsWithoutExhaustingTheStack) {
    onSmallStack([] {
        const QString deep = QString(100000, u'(') + u'1' + QString(100000, u')');
        EXPECT_FALSE(P::parse(deep));
        EXPECT_FALSE(P::parseExpression(deep));
        EXPECT_EQ(eval(deep.toUtf8().constData()), error(FormulaError::syntax));
        // Text without its closing half is malformed anyway; what matters is that the parser gives
        // up at its limit instead of descending 100000 levels to find out. Prefix signs count as
        // nesting too, unlike runs of a binary operator.
        EXPECT_FALSE(P::parse(QString(100000, u'(')));
        EXPECT_FALSE(P::parse(QString(100000, u'-') + u'1'));
        EXPECT_FALSE(P::parse(QStringLiteral("SUM(").repeated(100000)));

        const QString limit = QString(P::maxNesting - 1, u'(') + u'7' + QString(P::maxNesting - 1, u')');
        EXPECT_EQ(eval(limit.toUtf8().constData()), num(7));
        // The 7 is handed up through every IF, so evaluation as well as parsing has to manage this
        // depth.
        const QString calls = QStringLiteral("IF(1,").repeated(P::maxNesting - 1) + u'7' +
                              QStringLiteral(",0)").repeated(P::maxNesting - 1);
        EXPECT_EQ(eval(calls.toUtf8().constData()), num(7));
    });
}

// Long runs of one operator are loops, not nesting: they parse, evaluate and are
// freed without recursion.
TEST(FormulaParser, LongOperatorChainsParseAndEvaluate) {
    onSmallStack([] {
        const QString sum = QStringLiteral("1") + QStringLiteral("+1").repeated(100000);
        const std::optional<E> tree = P::parse(sum);
        ASSERT_TRUE(tree);
        // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both trees through
        // describe(), which recurses once per operator and could itself exhaust the stack.
        EXPECT_TRUE(*tree == *P::parse(sum));
        EXPECT_EQ(eval(sum.toUtf8().constData()), num(100001));
        // Each percent sign divides by 100, so after some 312 of them the value drops below the
        // smallest double and stays 0.
        EXPECT_EQ(eval((QStringLiteral("1e300") + QString(100000, u'%')).toUtf8().constData()), num(0));
        EXPECT_EQ(eval((QStringLiteral("2") + QStringLiteral("^1").repeated(100000)).toUtf8().constData()), num(2));
    });
}

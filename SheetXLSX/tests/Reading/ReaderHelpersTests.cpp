/*
 * Checks the small helpers that turn attribute text, cell text and part names into values, mostly
 * with local tables of inputs and expected results. An empty optional in a table means that the
 * text is not readable as the type asked for, and the input is streamed into the failure message
 * so that the failing entry names itself. Two helpers at the top build attribute lists and flatten
 * a colour to text; the table of doubles is a function because it is run under two locales. The
 * relationship tests run the parsers over literal XML, and the merge tests compare the produced
 * bytes whole.
 */
#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Reading/CellValueReading.h"
#include "SheetXLSX/Reading/PartPaths.h"
#include "SheetXLSX/Reading/Relationships.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include "RazadUved/Features/ConditionalFormatting.h"
#include "RazadUved/Model/Fill.h"
#include "RazadUved/Sheet/FilterRecords.h"
#include "RazadUved/Sheet/StructuredTable.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::Color;
using razad::XMLAttributes;

namespace {

// Appends in the order written, so a table entry can state several attributes in one brace list.
// The callers pass string literals, whose text lives for the whole run, so the views stay valid
// however the list keeps them.
XMLAttributes attributes(std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
    XMLAttributes a;
    for (const auto& [name, value] : items) a.append(name, value);
    return a;
}

// Flattens a colour to one string so that a single comparison covers its presence, its form and
// its numbers. std::to_string prints a floating-point value with six decimals, which is why a tint
// of -0.25 appears as "-0.250000" in the table; tints that differ only past the sixth decimal
// would look alike.
std::string show(const std::optional<Color>& c) {
    if (!c) return "none";
    switch (c->form()) {
    case Color::Form::rgb: return "rgb " + c->rgbText();
    case Color::Form::theme: return "theme " + std::to_string(c->index()) + " " + std::to_string(c->tint());
    case Color::Form::indexed: return "indexed " + std::to_string(c->index());
    case Color::Form::automatic: return "auto";
    }
    return "?";
}

// The whole text has to be a decimal number: "1 " and "1.2.3" give nothing rather than the 1 or
// 1.2 they begin with, and "1e" is not cut back to 1. Hexadecimal forms are refused, while the
// words for infinity and NaN are taken in either case.
void expectDoubleTable() {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1", 1.0},       {"-2.5", -2.5},       {"1e3", 1000.0},    {"1E-2", 0.01},       {".5", 0.5},
        {"5.", 5.0},      {"+7", 7.0},          {"0x10", std::nullopt}, {"0x1p3", std::nullopt}, {"-0X1P3", std::nullopt},       {"inf", INFINITY},
        {"-Infinity", -INFINITY},               {"", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"1,5", std::nullopt},                  {"1.2.3", std::nullopt}, {"+-1", std::nullopt},
        {"e5", std::nullopt}, {"1e", std::nullopt}, {"\t2", std::nullopt},
    };
    // Comparing optionals checks presence and value at once, and the value exactly: "1E-2" has to
    // give the same double as the literal 0.01.
    for (const auto& c : cases) EXPECT_EQ(parseDouble(c.text), c.value) << c.text;
    // NaN is unequal to itself and so cannot stand in the table. An empty result becomes 0 here,
    // which is not NaN, so a refusal fails the check too.
    EXPECT_TRUE(std::isnan(parseDouble("nan").value_or(0))) << "nan";
    EXPECT_TRUE(std::isnan(parseDouble("NAN").value_or(0))) << "NAN";
}

}  // namespace

// Two readings of the same text that differ in their default. One accepts just "1" and "true", the
// other refuses just "0" and "false", and neither folds case or trims. "TRUE", " 1", "yes" and an
// absent attribute are therefore false for the first and true for the second, and even "FALSE"
// counts as not false.
TEST(AttributeBooleans, TrueOnlyAndNotFalse) {
    const struct {
        std::optional<std::string_view> value;
        bool trueOnly;
        bool notFalse;
    } cases[] = {
        {"1", true, true},       {"true", true, true},    {"TRUE", false, true}, {"True", false, true},
        {"", false, true},       {" 1", false, true},     {"0", false, false},   {"false", false, false},
        {"FALSE", false, true},  {"yes", false, true},    {std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTrueAttribute(c.value), c.trueOnly) << c.value.value_or("(absent)");
        EXPECT_EQ(isNotFalseAttribute(c.value), c.notFalse) << c.value.value_or("(absent)");
    }
}

// The range is that of a signed 64-bit integer, and a number one past either end gives nothing
// instead of saturating. One sign and leading zeros are allowed; spaces, a decimal point, an
// exponent and digits outside ASCII are not.
TEST(AttributeNumbers, IntegerTable) {
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"+7", 7},
        {"007", 7},
        {"-0", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775809", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"7 ", std::nullopt},
        {" 7", std::nullopt},
        {"12.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"--1", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
    };
    for (const auto& c : cases) EXPECT_EQ(parseInteger(c.text), c.value) << c.text;
    // An absent attribute can be passed straight on: it reads as no number, like unreadable text.
    EXPECT_EQ(parseInteger(std::optional<std::string_view>()), std::nullopt);
}

TEST(AttributeNumbers, DoubleTable) { expectDoubleTable(); }

// Qt applications set the process locale from the environment; a comma locale
// must not change how numbers read.
TEST(AttributeNumbers, DoubleTableUnderCommaLocale) {
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied before the locale is changed.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // setlocale returns null, and leaves the current locale in place, when the named one is not
    // installed.
    OB_REQUIRE_PEER(std::setlocale(LC_ALL, "de_DE.UTF-8"), "the de_DE.UTF-8 locale (setup/locales.txt)");
    // Under this locale the C library takes a comma as the decimal mark, so a parser resting on it
    // would stop at the point in "-2.5" and accept "1,5". The table expects the opposite of both.
    expectDoubleTable();
    EXPECT_EQ(parseDouble("1.5e300"), 1.5e300);
    // The locale belongs to the whole process; without this line the tests that run later would
    // inherit the comma.
    std::setlocale(LC_ALL, saved.c_str());
}

// A row index may be written in any form whose value is whole: "7.0" is 7 and "1.2e1" is 12, while
// "7.5" gives nothing. The value must lie from 1 to 1048576, so both "0" and "1048577" are
// refused.
TEST(AttributeNumbers, RowIndexTable) {
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"1", 1},      {"1048576", 1048576},   {"1048577", std::nullopt}, {"0", std::nullopt},
        {"-3", std::nullopt}, {"7.0", 7},      {"7.5", std::nullopt},     {"1e2", 100},
        {"12.0", 12},  {"1.2e1", 12},          {"", std::nullopt},        {" 1", std::nullopt},
        {"inf", std::nullopt}, {"abc", std::nullopt}, {"1048576.0", 1048576}, {"1048576.5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseRowIndex(c.text), c.value) << c.text;
    // Without the grid's bound a row past it keeps its number, saturated past 64 bits.
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } unbounded[] = {
        {"1048577", 1048577}, {"1e7", 10000000}, {"99999999999999999999", INT64_MAX}, {"0", std::nullopt},
        {"-99999999999999999999", std::nullopt}, {"1e300", std::nullopt}, {"abc", std::nullopt},
    };
    // The lower bound still holds, so 0 and negative numbers give nothing. Saturation goes with
    // plain digits: the twenty nines become INT64_MAX, while "1e300" is refused.
    for (const auto& c : unbounded) EXPECT_EQ(parseRowNumber(c.text), c.value) << c.text;
}

// Both functions take lower case, leading zeros and one dollar sign before each half. The stricter
// one limits the row to 1048576 and the column to three letters, not to the last column of the
// grid: XFE, column 16385, passes both. Columns count in base 26 without a zero, so ZZZ is 26*676
// + 26*26 + 26 = 18278 and AAAA is 18279.
TEST(AttributeNumbers, CellPositionsAsWritten) {
    const struct {
        const char* text;
        std::optional<razad::CellRef> position;  // cellPositionFromA1
        std::optional<razad::CellRef> onGrid;    // cellRefFromA1
    } cases[] = {
        {"B12", razad::CellRef{12, 2}, razad::CellRef{12, 2}},
        {"$b$012", razad::CellRef{12, 2}, razad::CellRef{12, 2}},
        {"XFE1", razad::CellRef{1, 16385}, razad::CellRef{1, 16385}},
        {"ZZZ1048576", razad::CellRef{1048576, 18278}, razad::CellRef{1048576, 18278}},
        {"AAAA1", razad::CellRef{1, 18279}, std::nullopt},
        {"A1048577", razad::CellRef{1048577, 1}, std::nullopt},
        {"ZZZZZZZZZ1", razad::CellRef{1, 5646683826134}, std::nullopt},
        {"A0", std::nullopt, std::nullopt}, {"1A", std::nullopt, std::nullopt}, {"A", std::nullopt, std::nullopt},
        {"A1 ", std::nullopt, std::nullopt}, {"A$$1", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cellPositionFromA1(c.text), c.position) << c.text;
        EXPECT_EQ(cellRefFromA1(c.text), c.onGrid) << c.text;
    }
    // Letters and digits past any position stay put rather than overflow.
    EXPECT_GT(cellPositionFromA1(std::string(40, 'Z') + "1")->column, razad::CellRef::columnLimit);
    // Forty nines do not fit in 64 bits, so the exact row is left open; what matters is that it
    // still lies past the limit and has not wrapped round to a row on the grid.
    EXPECT_GT(cellPositionFromA1("A" + std::string(40, '9'))->row, razad::CellRef::rowLimit);
}

// The forms are tried in an order: rgb wins over theme, and an unreadable theme falls through to
// indexed. An rgb text is put in upper case without a check of its length, "auto" counts by its
// presence even when it says "0", and an unreadable tint reads as 0.
TEST(AttributeColors, FromAttributesTable) {
    const struct {
        XMLAttributes attributes;
        std::string expected;
    } cases[] = {
        {attributes({{"rgb", "ff00ff00"}}), "rgb FF00FF00"},
        {attributes({{"rgb", "abc"}}), "rgb ABC"},
        {attributes({{"rgb", "112233"}, {"theme", "4"}}), "rgb 112233"},
        {attributes({{"theme", "4"}, {"tint", "-0.25"}}), "theme 4 -0.250000"},
        {attributes({{"theme", "4"}, {"tint", "dark"}}), "theme 4 0.000000"},
        {attributes({{"theme", "-3"}}), "theme -3 0.000000"},
        {attributes({{"theme", "x"}, {"indexed", "64"}}), "indexed 64"},
        {attributes({{"theme", "x"}}), "none"},
        {attributes({{"auto", "0"}}), "auto"},
        {attributes({{"auto", "false"}}), "auto"},
        {attributes({{"val", "FF000000"}, {"lastClr", "FFFFFF"}}), "none"},
        {attributes({}), "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(colorFromAttributes(c.attributes)), c.expected) << c.expected;
}

TEST(AttributeTokens, ExactWordsAndPositions) {
    using razad::PatternFill;
    // Words match whole and with their case; anything else gives an empty optional.
    EXPECT_EQ(token<PatternFill::PatternType>("solid"), PatternFill::PatternType::solid);
    EXPECT_EQ(token<PatternFill::PatternType>("Solid"), std::nullopt);
    const auto& patternWords = razad::EnumNames<PatternFill::PatternType>::values;
    // An unknown word yields the length of the list, one past its last index, so a caller has to
    // compare with size() before using the result.
    EXPECT_EQ(tokenIndex("Solid", patternWords), patternWords.size());
    // The counts fail as soon as a word is added to or dropped from a list.
    EXPECT_EQ(patternWords.size(), 19u);
    EXPECT_EQ(razad::EnumNames<razad::Side::Style>::values.size(), 13u);
    // The word in the XML and the enumerator are spelled differently, so the match must go through
    // the table of words.
    EXPECT_EQ(token<razad::StructuredTableColumn::TotalsRowFunction>("countNums"),
              razad::StructuredTableColumn::TotalsRowFunction::countNumbers);
    EXPECT_EQ(token<razad::DynamicFilter::Kind>("M10"), razad::DynamicFilter::Kind::month10);
    EXPECT_EQ(token<razad::DynamicFilter::Kind>("Q4"), razad::DynamicFilter::Kind::quarter4);
    // The three lists of comparison words keep their own orders.
    EXPECT_EQ(token<razad::FilterCondition::Comparison>("greaterThan"),
              razad::FilterCondition::Comparison::greaterThan);
    // The same word stands at 2 in one enumeration and at 5 in the other, so an index taken from
    // one list is meaningless in the other.
    EXPECT_EQ(static_cast<int>(*token<razad::FilterCondition::Comparison>("greaterThan")), 2);
    EXPECT_EQ(static_cast<int>(*token<razad::ConditionalFormattingRule::Operator>("greaterThan")), 5);
    EXPECT_EQ(token<razad::Font::Underline>("double"), razad::Font::Underline::double_);
}

// The flag decides whether line breaks are trimmed as well. Without it, trimming removes spaces,
// tabs and the Unicode spaces but stops at a line feed; with it, line feed, carriage return and
// U+2028 go too.
TEST(AttributeText, CellTrimRules) {
    EXPECT_EQ(trimmedCellText(" \t 12\xC2\xA0", false), "12");
    // The literals are split because a hexadecimal escape takes in every hex digit after it:
    // "\x80" followed directly by 7 would be read as one escape.
    EXPECT_EQ(trimmedCellText("\xE3\x80\x80" "7" "\xE2\x80\x83", false), "7");  // ideographic, em space
    EXPECT_EQ(trimmedCellText("\n1\n", false), "\n1\n");
    EXPECT_EQ(trimmedCellText("\n1\r\n", true), "1");
    EXPECT_EQ(trimmedCellText("\xE2\x80\xA8" "1", true), "1");
    EXPECT_EQ(trimmedCellText("\xE2\x80\xA8" "1", false), "\xE2\x80\xA8" "1");
    EXPECT_EQ(trimmedCellText("   ", true), "");
    // Trimming goes by whole characters: neither byte of a two-byte letter may be taken for a
    // space.
    EXPECT_EQ(trimmedCellText("\xC3\xA9", true), "\xC3\xA9");
}

// A relative target is joined to the base folder, then empty and "." segments are dropped and each
// ".." removes the segment before it, with no effect at the root. So "../media/image1.png" in
// "xl/drawings" loses "drawings". A leading slash discards the base, and the rest is kept as
// written, ".." included.
TEST(PartPaths, ResolveAndRelationshipsPart) {
    const struct {
        const char* target;
        const char* base;
        const char* expected;
    } cases[] = {
        {"worksheets/sheet1.xml", "xl", "xl/worksheets/sheet1.xml"},
        {"../media/image1.png", "xl/drawings", "xl/media/image1.png"},
        {"../../a.xml", "xl", "a.xml"},
        {"./a//b/", "", "a/b"},
        {"/xl/styles.xml", "xl/worksheets", "xl/styles.xml"},
        {"/xl/../a", "xl", "xl/../a"},
        {"..", "", ""},
        {"", "", ""},
        {"sheet.xml", "book", "book/sheet.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolvePartPath(c.target, c.base), c.expected) << c.target << " in " << c.base;
    // The relationships of a part lie in a "_rels" folder beside it. A part at the root has an
    // empty folder name, and the path then begins with "_rels" and no slash.
    EXPECT_EQ(relationshipsPartPath("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
    EXPECT_EQ(relationshipsPartPath("workbook.xml"), "_rels/workbook.xml.rels");
    EXPECT_EQ(relationshipsPartPath("xl/worksheets/sheet1.xml"), "xl/worksheets/_rels/sheet1.xml.rels");
    EXPECT_EQ(folderOf("xl/workbook.xml"), "xl");
    EXPECT_EQ(folderOf("workbook.xml"), "");
}

TEST(PartPaths, LookupsTakeTheFirstMatch) {
    using razad::Relationship;
    // Each kind of lookup meets a near match: a second comments part, an external metadata entry
    // ahead of the internal one, and a type with one letter too many ahead of the persons type.
    const std::vector<Relationship> rels{
        {"rId1", "http://x/relationships/comments", "../comments1.xml", std::nullopt},
        {"rId2", "http://x/relationships/comments", "../comments2.xml", std::nullopt},
        {"rId3", "http://x/relationships/sheetMetadata", "metadata.xml", "External"},
        {"rId4", "http://x/relationships/sheetMetadata", "metadata2.xml", std::nullopt},
        {"rId5", std::string(personRelationshipType) + "s", "persons.xml", std::nullopt},
        {"rId6", std::string(personRelationshipType), "person.xml", std::nullopt},
    };
    EXPECT_EQ(relationshipWithTypeSuffix(rels, "/comments")->target, "../comments1.xml");
    EXPECT_EQ(relationshipWithID(rels, "rId2")->target, "../comments2.xml");
    // Ids are compared with their case.
    EXPECT_EQ(relationshipWithID(rels, "RID2"), std::nullopt);
    // The external entry rId3 is passed over although it comes first.
    EXPECT_EQ(cellMetadataRelationship(rels)->id, "rId4");
    // The type has to be equal, not merely begin alike, or rId5 would be taken.
    EXPECT_EQ(personsRelationship(rels)->id, "rId6");
    EXPECT_EQ(relationshipsWithTypeSuffix(rels, "/comments").size(), 2u);
    // Both comments and both metadata entries go, the external one included, which leaves rId5 and
    // rId6 of the six.
    EXPECT_EQ(withoutRelationshipTypes(rels, {"/comments", "/sheetMetadata"}).size(), 2u);
}

// An entry without a Target is dropped, while a repeated id is kept twice. References in a target
// are decoded and its outer spaces stay.
TEST(Relationships, RelsParserSkipsIncompleteEntries) {
    const auto parser = parsed<RelsParser>(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"t/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"t/hyperlink\"/>"
        "<Relationship Id=\"rId3\" Type=\"t/hyperlink\" Target=\"https://a.example/?x=1&amp;y=2\" TargetMode=\"External\"/>"
        "<Relationship Id=\"rId3\" Type=\"t/other\" Target=\" spaced \"/>"
        "</Relationships>");
    ASSERT_EQ(parser.rels.size(), 3u);
    // An absent TargetMode stays an empty optional instead of being filled with a default word.
    EXPECT_EQ(parser.rels[0], (razad::Relationship{"rId1", "t/worksheet", "worksheets/sheet1.xml", std::nullopt}));
    EXPECT_EQ(parser.rels[1].target, "https://a.example/?x=1&y=2");
    EXPECT_EQ(parser.rels[1].targetMode, "External");
    EXPECT_EQ(parser.rels[2].target, " spaced ");
}

// Extensions are folded to lower case and a later entry replaces an earlier one, so "XML" and
// "xml" leave "second". Part names keep their case and lose exactly one leading slash, which turns
// "//x" into "/x". The png entry has no content type and is dropped.
TEST(Relationships, ContentTypesKeys) {
    const auto parser = parsed<ContentTypesParser>(
        "<Types><Default Extension=\"XML\" ContentType=\"first\"/><Default Extension=\"xml\" ContentType=\"second\"/>"
        "<Default Extension=\"png\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"main\"/>"
        "<Override PartName=\"xl/Styles.xml\" ContentType=\"styles\"/>"
        "<Override PartName=\"//x\" ContentType=\"odd\"/></Types>");
    EXPECT_EQ(parser.defaults, (std::map<std::string, std::string>{{"xml", "second"}}));
    EXPECT_EQ(parser.overrides,
              (std::map<std::string, std::string>{{"xl/workbook.xml", "main"}, {"xl/Styles.xml", "styles"}, {"/x", "odd"}}));
}

// With no existing part a complete one is written and the ids start at rId1, in the order of the
// request. The short type "/image" is completed with the office namespace.
TEST(Relationships, MergeIntoNothingIsTheFixedSkeleton) {
    const auto merged = mergeRelationships({{"/image", "../media/image1.png"}, {"/chart", "../charts/chart1.xml"}},
                                           std::nullopt);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->ids, (std::vector<std::string>{"rId1", "rId2"}));
    EXPECT_EQ(std::string(merged->data.begin(), merged->data.end()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
              "Target=\"../media/image1.png\"/>"
              "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart\" "
              "Target=\"../charts/chart1.xml\"/></Relationships>");
}

// The new id is one past the highest in use, so rId8 follows rId7 and the gap below it is not
// filled. The highest id stands in single quotes with spaces round the equals sign, so the search
// for ids has to allow for that.
TEST(Relationships, MergeKeepsTheExistingBytes) {
    const std::string existing =
        "<?xml version=\"1.0\"?>\r\n<Relationships>\n  <Relationship Id=\"rId2\" Type=\"a\" Target=\"b\"/>\n"
        "  <Relationship Target='c' Id = 'rId7' Type='d'/>\n</Relationships>\n";
    const auto merged = mergeRelationships({{"/image", "x&y.png"}}, bytesOf(existing));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->ids, std::vector<std::string>{"rId8"});
    std::string expected = existing;
    // Built from the original text, so line ends, indentation and quotes must come back byte for
    // byte; the entry goes directly before the last closing tag.
    expected.insert(expected.rfind("</Relationships>"),
                    "<Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/image\" Target=\"x&amp;y.png\"/>");
    EXPECT_EQ(std::string(merged->data.begin(), merged->data.end()), expected);

    // With nothing to add, the bytes come back as they are and no ids are given out.
    const auto unchanged = mergeRelationships({}, bytesOf(existing));
    ASSERT_TRUE(unchanged);
    EXPECT_TRUE(unchanged->ids.empty());
    EXPECT_EQ(std::string(unchanged->data.begin(), unchanged->data.end()), existing);
}

TEST(Relationships, MergeRefusesWhatCannotBeExtended) {
    // A root closed in its own tag has no end tag to insert before.
    EXPECT_EQ(mergeRelationships({{"/image", "a.png"}}, bytesOf("<Relationships/>")), std::nullopt);
    // Empty bytes are not the same as no part: the part exists but cannot be extended, so no fresh
    // skeleton is made.
    EXPECT_EQ(mergeRelationships({{"/image", "a.png"}}, razad::Bytes()), std::nullopt);
    // A UTF-16 part is legal XML, but its ids cannot be found in its bytes:
    // replacing it would make new ids collide with the ones a drawing uses.
    const razad::Bytes utf16{0xFF, 0xFE, '<', 0, '/', 0, 'R', 0, 0xD8, 0xFF};
    EXPECT_EQ(mergeRelationships({{"/image", "a.png"}}, utf16), std::nullopt);
    // Digits too many for 64 bits count as 0.
    const auto huge = mergeRelationships(
        {{"/image", "a.png"}},
        bytesOf("<Relationships><Relationship Id=\"rId99999999999999999999\"/><Relationship Id=\"rId3\"/></Relationships>"));
    ASSERT_TRUE(huge);
    // With the huge id counted as 0, the highest is 3 and the next is rId4. The entries have
    // neither type nor target, so the search for ids does not depend on complete entries.
    EXPECT_EQ(huge->ids, std::vector<std::string>{"rId4"});
}

// Layout, view and print records, their defaults and words; detective records;
// the JSON forms of the sheet state and canvas geometry.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/CellDetective.h"
#include "RazadUved/Sheet/SheetJSON.h"
#include "RazadUved/Sheet/SheetRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace razad;

namespace {

// Checks the plain records of a sheet: their defaults, how they compare and hash, the words of
// their enumerations and the JSON forms of the sheet state and canvas geometry. `expectRoundTrip`
// takes an enumeration's words in the order of its cases, converts each one both ways and then
// tries it in changed case, which must be refused. `hashOf` lets the tests compare the hashes of
// records without naming their types. Equal records must hash alike, also when they differ in the
// sign of a zero.
template <typename E>
void expectRoundTrip(std::vector<std::string_view> words) {
    const auto cases = allCases<E>();
    // A mismatch leaves only this helper and the calling test goes on, but the loop below is kept
    // from indexing past the cases.
    ASSERT_EQ(cases.size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), words[i]);
        EXPECT_EQ(fromRawValue<E>(words[i]), cases[i]) << words[i];
        std::string upper(words[i]);
        // `toupper` is undefined for negative values, which a plain `char` can hold, hence the
        // cast.
        upper[0] = char(std::toupper(static_cast<unsigned char>(upper[0])));
        std::string lower(words[i]);
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (upper != words[i]) {
            EXPECT_FALSE(fromRawValue<E>(upper)) << upper;
        }
        // A word that is already in lower case would equal its own variant and be accepted, so it
        // is skipped. "pageLayout" does differ from "pagelayout", which must not be found.
        if (lower != words[i]) {
            EXPECT_FALSE(fromRawValue<E>(lower)) << lower;
        }
    }
}

template <typename T>
std::size_t hashOf(const T& v) {
    return std::hash<T>{}(v);
}

}  // namespace

TEST(SheetRecords, RowAndColumnDefaults) {
    RowDimension row;
    EXPECT_TRUE(row.isDefault());
    row.thickTop = true;
    EXPECT_FALSE(row.isDefault());
    row.thickTop = false;
    // Setting the field back makes the row default again, so the answer comes from the current
    // values and not from a record of changes.
    EXPECT_TRUE(row.isDefault());

    EXPECT_FALSE(RowDimension(0.0).isDefault());  // 0 is a height, absent is none
    // Naming the standard style explicitly still counts as content. Only an absent style is the
    // default.
    EXPECT_FALSE(RowDimension(std::nullopt, false, 0, false, CellStyle::standard()).isDefault());
    // This constructor has no arguments for the thick borders, so they keep their default of
    // false.
    const RowDimension made(20.0, true, 2, true);
    EXPECT_FALSE(made.thickTop);
    EXPECT_FALSE(made.thickBottom);
    EXPECT_EQ(made.outlineLevel, 2);

    ColumnDimension column;
    EXPECT_TRUE(column.isDefault());
    column.bestFit = true;
    EXPECT_FALSE(column.isDefault());
    EXPECT_FALSE((ColumnDimension{std::nullopt, false, 0, false, false, CellStyle::standard()}.isDefault()));
}

TEST(SheetRecords, HeaderFooterAndSheetDefaults) {
    HeaderFooter hf;
    EXPECT_TRUE(hf.isDefault());
    // The flag is true by default, so here it is switching it off that makes the record differ.
    hf.scaleWithDoc = false;
    EXPECT_FALSE(hf.isDefault());
    HeaderFooter paged;
    paged.oddFooter = "&CPage &P";
    EXPECT_FALSE(paged.isDefault());

    const SheetView view;
    EXPECT_TRUE(view.showsGridLines);
    EXPECT_EQ(view.zoomScale, 100);
    // The active cell and the selection start at A1, whereas the top left cell is left absent.
    EXPECT_EQ(view.activeCell, "A1");
    EXPECT_EQ(view.selectedRanges, "A1");
    EXPECT_EQ(view.kind, SheetView::Kind::normal);
    EXPECT_FALSE(view.topLeftCell);

    const SheetFormatProperties format;
    EXPECT_EQ(format.baseColumnWidth, 8);
    EXPECT_EQ(format.defaultRowHeight, 15.0);

    const PageMargins m;
    // Left and right are 0.75, top and bottom 1.0, header and footer 0.5. Comparing them as one
    // list also catches two fields that were swapped.
    EXPECT_EQ((std::vector{m.left, m.right, m.top, m.bottom, m.header, m.footer}),
              (std::vector{0.75, 0.75, 1.0, 1.0, 0.5, 0.5}));

    const SheetProperties properties;
    EXPECT_TRUE(properties.summaryBelow);
    EXPECT_TRUE(properties.summaryRight);
    EXPECT_FALSE(properties.fitsToPage);
    EXPECT_EQ(PrintOptions(), (PrintOptions{false, false, false, false}));
}

TEST(SheetRecords, PageSetupOrientationAbsentIsNotDefaultCase) {
    PageSetup setup;
    EXPECT_EQ(setup, PageSetup());
    // The enumeration has a case whose word is "default", but a new record holds no orientation at
    // all. The two must stay distinct, or a setup that spells out the word could not be told from
    // one that leaves it out.
    setup.orientation = PageSetup::Orientation::standard;
    EXPECT_NE(setup, PageSetup());
    EXPECT_EQ(rawValue(PageSetup::Orientation::standard), "default");
}

TEST(SheetRecords, KnownPaperSizes) {
    const auto& sizes = knownPaperSizes();
    const std::map<std::int64_t, std::pair<double, double>> expected{
        {1, {21.59, 27.94}}, {5, {21.59, 35.56}}, {8, {29.7, 42.0}}, {9, {21.0, 29.7}},
        {11, {14.8, 21.0}},  {12, {25.0, 35.3}},  {13, {17.6, 25.0}}};
    // The whole map is compared, so an added size fails the test as much as a changed one.
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(&knownPaperSizes(), &sizes);  // built once
}

TEST(SheetRecords, NaNAndMinusZero) {
    PageMargins a, b;
    // Two margins that are both NaN do not make the records equal, because the fields are compared
    // as numbers.
    a.left = std::nan("");
    b.left = std::nan("");
    EXPECT_NE(a, b);
    PageMargins zero, minusZero;
    zero.top = 0.0;
    minusZero.top = -0.0;
    EXPECT_EQ(zero, minusZero);
    // Zero and minus zero are equal, so the hash has to treat them as one value although their
    // bits differ.
    EXPECT_EQ(hashOf(zero), hashOf(minusZero));

    // The same rules have to hold for a height that is wrapped in an optional.
    EXPECT_EQ(RowDimension(-0.0), RowDimension(0.0));
    EXPECT_EQ(hashOf(RowDimension(-0.0)), hashOf(RowDimension(0.0)));
    EXPECT_NE(RowDimension(std::nan("")), RowDimension(std::nan("")));

    SheetFormatProperties f1, f2;
    f1.defaultColumnWidth = -0.0;
    f2.defaultColumnWidth = 0.0;
    EXPECT_EQ(hashOf(f1), hashOf(f2));
    // Absent and present hash apart.
    EXPECT_NE(hashOf(RowDimension()), hashOf(RowDimension(0.0)));
}

TEST(SheetRecords, EnumerationWordsRoundTripCaseSensitively) {
    expectRoundTrip<SheetView::Kind>({"normal", "pageLayout", "pageBreakPreview"});
    expectRoundTrip<PageSetup::Orientation>({"default", "portrait", "landscape"});
    expectRoundTrip<SheetState>({"visible", "hidden", "veryHidden"});
    expectRoundTrip<CellDetective::Operation::Name>(
        {"trace-dependents", "remove-dependents", "trace-precedents", "remove-precedents", "trace-errors"});
    expectRoundTrip<CellDetective::HighlightedRange::Direction>(
        {"from-another-table", "to-another-table", "from-same-table"});
    EXPECT_FALSE(fromRawValue<SheetView::Kind>("PageBreakPreview"));
    EXPECT_FALSE(fromRawValue<SheetState>("veryhidden"));
    // The enumerator's name is not its word: the word has a hyphen and no capital.
    EXPECT_FALSE(fromRawValue<CellDetective::Operation::Name>("traceErrors"));
    // The helper changes only the first letter or lowers the whole word, so a capital after the
    // hyphen is tried here.
    EXPECT_FALSE(fromRawValue<CellDetective::Operation::Name>("Trace-Errors"));
}

TEST(SheetRecords, SheetStateJSONIsTheBareWord) {
    for (auto state : allCases<SheetState>()) {
        EXPECT_EQ(jsonText(state), "\"" + std::string(rawValue(state)) + "\"");
        EXPECT_EQ(decodeSheetState(jsonText(state)), state);
    }
    EXPECT_EQ(decodeSheetState(" \"hid\\u0064en\" "), SheetState::hidden);
    // Refused are the wrong case, an unknown word, a word without quotes, a number, an object,
    // text after the value and empty input.
    for (const char* bad : {"\"Visible\"", "\"shown\"", "visible", "1", "{\"state\":\"visible\"}", "\"visible\" x", ""})
        EXPECT_THROW(decodeSheetState(bad), SheetError) << bad;
}

TEST(SheetRecords, CanvasGeometryJSON) {
    const CanvasRect rect{{1.5, -2}, 300, 0.25};
    // The exact text is compared, which fixes the order of the keys and the number format: whole
    // numbers such as -2 and 300 carry no decimal point.
    EXPECT_EQ(jsonText(rect), "{\"origin\":{\"x\":1.5,\"y\":-2},\"width\":300,\"height\":0.25}");
    EXPECT_EQ(decodeCanvasRect(jsonText(rect)), rect);
    // Key order is free and unknown keys (of any shape) are skipped.
    EXPECT_EQ(decodeCanvasRect(R"({"height":2,"note":[1,{"a":null},"x"],"width":1e2,"origin":{"y":3,"x":4}})"),
              (CanvasRect{{4, 3}, 100, 2}));
    EXPECT_EQ(decodeCanvasPoint(R"({"x":-0.5,"y":0})"), (CanvasPoint{-0.5, 0}));

    // Some of these are broken JSON, such as the leading zero and the missing brace, while others
    // are well formed but don't describe a rectangle. 1e999 follows JSON's grammar but is too
    // large for a double. The last entry is balanced, nested 100 deep and no object.
    const std::vector<std::string> bad{
        R"({"origin":{"x":1,"y":2},"width":3})",             // no height
        R"({"origin":{"x":1},"width":3,"height":4})",          // no y
        R"({"origin":{"x":1,"y":2},"width":"3","height":4})",  // a string
        R"({"origin":{"x":1,"y":2},"width":03,"height":4})",   // a leading zero
        R"({"origin":{"x":1,"y":2},"width":1e999,"height":4})",
        R"({"origin":{"x":1,"y":2},"width":3,"height":4)",
        R"([1,2])",
        std::string(100, '[') + std::string(100, ']'),
    };
    for (const auto& text : bad) EXPECT_THROW(decodeCanvasRect(text), SheetError) << text;
    // JSON has no way to write NaN or infinity, so encoding throws instead of producing text that
    // could not be read back.
    EXPECT_THROW(jsonText(CanvasPoint{std::nan(""), 0}), SheetError);
    EXPECT_THROW(jsonText(CanvasPoint{0, INFINITY}), SheetError);
}

TEST(SheetRecords, CanvasGeometryEquality) {
    EXPECT_EQ((CanvasPoint{0.0, 1}), (CanvasPoint{-0.0, 1}));
    EXPECT_EQ(hashOf(CanvasPoint{0.0, 1}), hashOf(CanvasPoint{-0.0, 1}));
    // A point with a NaN coordinate equals no other point, so it can't be found again by
    // comparing.
    EXPECT_NE((CanvasPoint{std::nan(""), 1}), (CanvasPoint{std::nan(""), 1}));
}

TEST(SheetRecords, DetectiveRecords) {
    using HR = CellDetective::HighlightedRange;
    const HR none{std::nullopt, HR::Direction::fromSameTable, false};
    EXPECT_EQ(none, (HR{std::nullopt, HR::Direction::fromSameTable, false}));
    // Each of the three comparisons changes a single field, so leaving any one of them out of the
    // equality would fail here.
    EXPECT_NE(none, (HR{std::nullopt, HR::Direction::toAnotherTable, false}));
    EXPECT_NE(none, (HR{std::nullopt, HR::Direction::fromSameTable, true}));
    EXPECT_NE(none, (HR{CellRange::fromReference("A1:B2"), HR::Direction::fromSameTable, false}));

    CellDetective detective;
    EXPECT_TRUE(detective.isEmpty());
    // One operation is enough to make the record count as not empty, with nothing else set.
    detective.operations.push_back({CellDetective::Operation::Name::traceErrors, 1});
    EXPECT_FALSE(detective.isEmpty());

    CellDetective same = detective;
    EXPECT_EQ(hashOf(same), hashOf(detective));
    // The copy owns its list, so changing its first operation leaves the original alone and the
    // two become unequal.
    same.operations.front().index = 2;
    EXPECT_NE(same, detective);
}

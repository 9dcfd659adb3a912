/*
 * Checks how text is measured, how columns are fitted to it, and how colour references become ARGB
 * values. The tests build up in layers: pixel widths come before the column fit that uses them,
 * and palettes, tints and single colours before the pass over a whole workbook. That pass returns
 * a new workbook, which is compared with the expected colours and, where nothing should change,
 * with the original style holders. Short tests of metadata identity and version text close the
 * set.
 */
#include "RazadUved/Model/CellMetadata.h"
#include "RazadUved/Model/ColorResolution.h"
#include "RazadUved/Model/ColumnAutoFit.h"
#include "RazadUved/Model/GridwellInfo.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/Model/TextWidth.h"
#include "RazadUved/Model/Theme.h"
#include "RazadUved/Sheet/Sheet.h"

#include "OracleTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

using namespace razad;

TEST(TextWidths, ScalarsLinesAndValues) {
    EXPECT_EQ(TextWidth::textWidth("Hello"), 33);
    // Pixels become column units as (33 + 2) / 7 = 5.0; the fitting tests below rely on the same
    // sum.
    EXPECT_EQ(TextWidth::columnWidthForPixels(33), 5.0);
    // A line feed splits the text and the widest line counts, here "Hello" with 33.
    EXPECT_EQ(TextWidth::textWidth("ab\nHello"), 33);
    // A carriage return with line feed does not split: both characters are measured at 8 each and
    // the whole string is added up to 64.
    EXPECT_EQ(TextWidth::textWidth("ab\r\nHello"), 7 + 8 + 8 + 8 + 33);
    EXPECT_EQ(TextWidth::textWidth(""), 0);
    EXPECT_EQ(TextWidth::scalarWidth(U'\x4E2D'), 16);
    EXPECT_EQ(TextWidth::scalarWidth(U'\xE9'), 8);
    EXPECT_EQ(TextWidth::scalarWidth(U'\t'), 8);
    EXPECT_EQ(TextWidth::scalarWidth(U'7'), 7);
    EXPECT_EQ(TextWidth::scalarWidth(U'\x20000'), 16);
    EXPECT_EQ(TextWidth::textWidth("e\xCC\x81"), 8 + 8);  // a letter and its combining mark
    // Seven characters at 7 pixels each, the decimal point included.
    EXPECT_EQ(TextWidth::valueWidth(CellValue::fromDouble(12345.5)), 49);
    EXPECT_EQ(TextWidth::valueWidth(CellValue::boolean(true)), 31);
    EXPECT_EQ(TextWidth::valueWidth(CellValue::boolean(false)), 36);
    EXPECT_EQ(TextWidth::valueWidth(CellValue::date(CivilDate{2024, 1, 1})), 68);
    EXPECT_EQ(TextWidth::valueWidth(CellValue::duration({})), 68);
    // A formula is measured by its cached result, so one without a result has width 0 and its
    // source text does not count.
    EXPECT_EQ(TextWidth::valueWidth(CellValue::formula("A1", SheetFormat::xlsx)), 0);
    EXPECT_EQ(TextWidth::valueWidth(CellValue::formula("A1", SheetFormat::xlsx, CellValue::text("Hello"))), 33);
}

// Each case gives a starting width, a cap, whether a filter covers the column, and the width
// afterwards. "Hello" needs 5.0: a width of 4 grows to it, 10 stays, and a cap of 3 limits it to
// 3. A filter adds 16 pixels, giving (33 + 16 + 2) / 7, about 7.29.
TEST(ColumnAutoFitting, WidensNeverNarrows) {
    struct Case { std::optional<double> before; double maxWidth; bool filtered; std::optional<double> after; };
    const Case cases[] = {
        {std::nullopt, 100, false, 5.0}, {10.0, 100, false, 10.0}, {4.0, 100, false, 5.0},
        {std::nullopt, 3, false, 3.0}, {std::nullopt, 100, true, (33.0 + 16 + 2) / 7},
    };
    for (const auto& c : cases) {
        Sheet sheet("Fit");
        sheet.setValue(CellValue::text("Hello"), 1, 2);
        // A shorter text further down checks that the widest cell decides, not the last one.
        sheet.setValue(CellValue::text("ab"), 3, 2);
        sheet.setColumnWidth(c.before, 2);
        if (c.filtered) sheet.autoFilter = CellRange{1, 1, 5, 3, std::nullopt};
        sheet.autoFitColumn("b", c.maxWidth);
        EXPECT_EQ(sheet.columnDimension(2).width, c.after);
    }
    Sheet empty("Empty");
    empty.autoFitColumns(100);
    EXPECT_TRUE(empty.columnDimensions().empty());

    // A cell with a style but no value must not cause a column entry to be created.
    Sheet valueless("Styled");
    Cell styled;
    styled.setNumberFormat("0.00");
    valueless.setCell(styled, 1, 1);
    valueless.autoFitColumns(100);
    EXPECT_TRUE(valueless.columnDimensions().empty());

    Sheet all("All");
    all.setValue(CellValue::integer(1234567), 1, 1);
    all.setValue(CellValue::boolean(false), 2, 3);
    all.autoFitColumns(100);
    EXPECT_EQ(all.columnDimension(1).width, (49.0 + 2) / 7);
    // Column 2 lies between two filled columns but holds nothing, so it gets no width. The count
    // of 2 below shows that it gets no entry either.
    EXPECT_FALSE(all.columnDimension(2).width);
    EXPECT_EQ(all.columnDimension(3).width, (36.0 + 2) / 7);
    all.autoFitColumn("AAAA", 100);  // names no column: nothing happens
    EXPECT_EQ(all.columnDimensions().columnCount(), 2);
}

TEST(ThemeColors, DefaultsAndNormalisation) {
    const auto& t = Theme::standard();
    ASSERT_EQ(t.colors().size(), 12u);
    EXPECT_EQ(t.colors()[0], "FFFFFFFF");
    EXPECT_EQ(t.colors()[4], "FF4472C4");
    EXPECT_EQ(t.colors()[11], "FF954F72");
    EXPECT_EQ(t.majorFont(), "Calibri Light");
    EXPECT_EQ(t.minorFont(), "Calibri");
    // Theme colours follow the same clean-up as Color::argbHex: six digits gain FF, while the
    // three of "abc" are only put in upper case.
    const Theme mine({"#4472c4", "ff00ff00", "abc"}, std::nullopt, std::nullopt);
    EXPECT_EQ(mine.colors(), (std::vector<std::string>{"FF4472C4", "FF00FF00", "ABC"}));
    EXPECT_EQ(indexedPalette().size(), 66u);
    EXPECT_EQ(indexedPalette()[22], "FFC0C0C0");
    EXPECT_EQ(indexedPalette()[64], "FF000000");
    EXPECT_EQ(indexedPalette()[65], "FFFFFFFF");
}

TEST(ThemeColors, TintsAgreeWithColorsys) {
    // Compares against a table of expected results, printing the colour and tint of any row that
    // disagrees.
    for (const auto& c : oracle::tints) EXPECT_EQ(applyTint(c.argb, c.tint), c.expected) << c.argb << " " << c.tint;
    // A zero tint still normalises its input, here by adding the FF prefix.
    EXPECT_EQ(applyTint("4472C4", 0), "FF4472C4");
    // Input that cannot be read as a colour comes back without a tint, though still cleaned up:
    // "#abc" loses its hash sign and is put in upper case.
    EXPECT_EQ(applyTint("#abc", 0.5), "ABC");
    EXPECT_EQ(applyTint("FFGGGGGG", 0.5), "FFGGGGGG");
    // A tint that is not finite leaves the colour as it is.
    EXPECT_EQ(applyTint("FF4472C4", NAN), "FF4472C4");
    EXPECT_EQ(applyTint("FF4472C4", INFINITY), "FF4472C4");
    // The "-0" in the alpha place reads as zero, so this is transparent black; a tint of 0.5 lifts
    // each channel from 00 to 80.
    EXPECT_EQ(applyTint("-0000000", 0.5), "00808080");
}

TEST(ColorResolving, EachForm) {
    const std::vector<std::string> none;
    // A null theme falls back to the standard one, whose twelve colours make 0 to 11 the valid
    // indexes; 12 and -1 resolve to nothing.
    EXPECT_EQ(resolveArgb(Color::theme(4, 0), nullptr, none), "FF4472C4");
    EXPECT_EQ(resolveArgb(Color::theme(12, 0), nullptr, none), std::nullopt);
    EXPECT_EQ(resolveArgb(Color::theme(-1, 0), nullptr, none), std::nullopt);
    EXPECT_EQ(resolveArgb(Color::indexed(10), nullptr, none), "FFFF0000");
    // Eleven entries are just enough to make index 10 valid. The workbook's own palette takes the
    // place of the built-in one, and its entries are normalised as well.
    const std::vector<std::string> own(11, "#123456");
    EXPECT_EQ(resolveArgb(Color::indexed(10), nullptr, own), "FF123456");
    EXPECT_EQ(resolveArgb(Color::indexed(64), nullptr, none), "FF000000");
    EXPECT_EQ(resolveArgb(Color::indexed(65), nullptr, none), "FFFFFFFF");
    EXPECT_EQ(resolveArgb(Color::indexed(66), nullptr, none), std::nullopt);
    EXPECT_EQ(resolveArgb(Color::indexed(-1), nullptr, none), std::nullopt);
    EXPECT_EQ(resolveArgb(Color::rgb("#00ff00"), nullptr, none), "FF00FF00");
    EXPECT_EQ(resolveArgb(Color::automatic(), nullptr, none), std::nullopt);
    // resolveArgb reports no value for an automatic colour, whereas the resolver hands back the
    // colour itself, so callers can store the result directly.
    EXPECT_EQ(ColorResolver(nullptr, none).resolved(Color::automatic()), Color::automatic());
}

namespace {

// The colour members of the workbook model, which the pass reads.
struct ColorWorkbook {
    // Left empty in the tests below, so theme references resolve through the standard theme.
    std::optional<Theme> theme;
    std::vector<std::string> indexedColors;
    std::vector<NamedStyle> namedStyles;
    std::vector<DifferentialStyle> differentialStyles;
    std::vector<Sheet> sheets;
};

}  // namespace

TEST(ColorResolving, WholeWorkbookPass) {
    ColorWorkbook book;
    Sheet sheet("Colours");
    // Refers into the local sheet, so every cell and column must be set before the sheet is copied
    // into the workbook further down.
    Table& table = sheet.tables.front();

    Cell defaultFontColour(CellValue::text("a"));  // theme 1 tint 0: untouched
    CellStyle themed;
    themed.fill = Fill::solid(Color::theme(4));
    Cell filled(CellValue::text("b"), themed);
    // The next two styles share one border colour, theme 1 without tint. Alone it leaves the cell
    // untouched; beside a fill that has to be resolved, it is resolved too.
    CellStyle borderOnly;
    borderOnly.border.left = Side{Side::Style::thin, Color::theme(1, 0)};
    Cell bordered(CellValue::text("c"), borderOnly);
    CellStyle borderAndFill = borderOnly;
    borderAndFill.fill = Fill::solid(Color::theme(4));
    Cell both(CellValue::text("d"), borderAndFill);
    CellStyle indexedBlackFont;
    indexedBlackFont.font.color = Color::indexed(8);
    Cell indexedFont(CellValue::text("e"), indexedBlackFont);
    Font runFont = Font::standard();
    runFont.color = Color::theme(5);
    Cell rich(CellValue::richText({{"x", runFont, std::nullopt}, {"y", std::nullopt, std::nullopt}}));

    table.setCell(defaultFontColour, 1, 1);
    table.setCell(filled, 1, 2);
    table.setCell(bordered, 1, 3);
    table.setCell(both, 1, 4);
    table.setCell(indexedFont, 1, 5);
    table.setCell(rich, 1, 6);
    table.columnDimensions.modify(2, 2, [&](ColumnDimension& c) { c.style = themed; });
    sheet.setTabColor(Color::theme(1, 0));
    Shape shape(Shape::Geometry::rect(), std::nullopt);
    shape.fill = Color::indexed(2);
    shape.outline = Shape::Outline{Color::theme(4), 1};
    sheet.shapes.push_back(shape);
    SparklineGroup spark(SparklineGroup::Kind::line(), {});
    spark.color = Color::theme(4);
    spark.negativeColor = Color::theme(1);
    sheet.sparklines.push_back(spark);
    ConditionalFormattingRule rule(ConditionalFormattingRule::Kind::dataBar, 1);
    rule.dataBar = DataBar(Color::theme(5), ConditionalValue::min(), ConditionalValue::max(), std::nullopt,
                           std::nullopt, true);
    rule.dataBar->negativeColor = Color::theme(5);
    rule.colorScale = ColorScale::twoColor(Color::theme(4), Color::rgb("FF000000"));
    rule.style = DifferentialStyle::withColors(Color::theme(4), Color::theme(1));
    sheet.conditionalFormatting.push_back({MultiCellRange(), {rule}, false});
    book.sheets.push_back(sheet);
    NamedStyle named = NamedStyle::normal();
    named.style.fill = Fill::solid(Color::theme(4));
    book.namedStyles.push_back(named);
    book.differentialStyles.push_back(DifferentialStyle::withColors(Color::indexed(2), Color::theme(4, 0.5)));

    const ColorWorkbook out = resolvingColors(book);
    const Sheet& t = out.sheets[0];
    // Comparing style holders, not just colours, shows that an unaffected cell keeps sharing its
    // style instead of getting an equal copy.
    EXPECT_EQ(t(1, 1).styleRef(), defaultFontColour.styleRef());
    EXPECT_EQ(t(1, 2).fill().patternFill()->foregroundColor, Color::rgb("FF4472C4"));
    EXPECT_EQ(t(1, 3).border().left.color, Color::theme(1, 0));
    EXPECT_EQ(t(1, 3).styleRef(), bordered.styleRef());
    // The fill in this style needed resolving, so the border became plain black as well, unlike in
    // the cell before it.
    EXPECT_EQ(t(1, 4).border().left.color, Color::rgb("FF000000"));
    EXPECT_EQ(t(1, 4).fill().patternFill()->foregroundColor, Color::rgb("FF4472C4"));
    EXPECT_EQ(t(1, 5).font().color, Color::rgb("FF000000"));
    // Rich text carries fonts of its own inside the value, so the pass has to rewrite the runs as
    // well as the cell style.
    EXPECT_EQ((*t(1, 6).value()->runs())[0].font->color, Color::rgb("FFED7D31"));
    EXPECT_EQ(t.columnDimensions().at(2).style->fill.patternFill()->foregroundColor, Color::rgb("FF4472C4"));
    EXPECT_EQ(out.sheets[0].properties.tabColor, Color::theme(1, 0));
    EXPECT_EQ(out.sheets[0].shapes[0].fill, Color::rgb("FFFF0000"));
    EXPECT_EQ(out.sheets[0].shapes[0].outline->color, Color::rgb("FF4472C4"));
    EXPECT_EQ(out.sheets[0].sparklines[0].color, Color::rgb("FF4472C4"));
    EXPECT_EQ(out.sheets[0].sparklines[0].negativeColor, Color::theme(1));  // the text rule keeps it
    const auto& outRule = out.sheets[0].conditionalFormatting[0].rules[0];
    EXPECT_EQ(outRule.dataBar->color, Color::rgb("FFED7D31"));
    // Only the bar's main colour is resolved; the negative colour keeps its theme reference.
    EXPECT_EQ(outRule.dataBar->negativeColor, Color::theme(5));
    EXPECT_EQ(outRule.colorScale->colors[0], Color::rgb("FF4472C4"));
    EXPECT_EQ(outRule.style->font->color, Color::theme(1));
    EXPECT_EQ(out.namedStyles[0].style.fill.patternFill()->foregroundColor, Color::rgb("FF4472C4"));
    // The first argument of withColors ends up as the fill's background colour and the second as
    // the font colour, which here is theme 4 with its tint applied.
    EXPECT_EQ(out.differentialStyles[0].fill->patternFill()->backgroundColor, Color::rgb("FFFF0000"));
    EXPECT_EQ(out.differentialStyles[0].font->color, Color::rgb(applyTint("FF4472C4", 0.5)));

    // A colour that does not resolve stays as it is.
    ColorWorkbook toDefault;
    Sheet s2("Unresolved");
    CellStyle indexedOnlyBorder;
    // The built-in palette ends at index 65, so 70 has no colour to become.
    indexedOnlyBorder.border.diagonal.color = Color::indexed(70);  // does not resolve: stays
    s2.setCell(Cell(CellValue::text("z"), indexedOnlyBorder), 1, 1);
    toDefault.sheets.push_back(s2);
    const auto out2 = resolvingColors(toDefault);
    EXPECT_EQ(out2.sheets[0](1, 1).border().diagonal.color, Color::indexed(70));

    ColorWorkbook indexedBorder;
    Sheet s3("Indexed");
    Cell c3(CellValue::text("q"));
    CellStyle st3;
    // This font colour is one the pass leaves alone, so the indexed border is what makes the style
    // need work. The cell must come out with a style that holds the resolved border.
    st3.font.color = Color::theme(1, 0.0);
    st3.border.top.color = Color::indexed(8);
    c3.setStyle(st3);
    s3.setCell(c3, 1, 1);
    indexedBorder.sheets.push_back(s3);
    const auto out3 = resolvingColors(indexedBorder);
    EXPECT_TRUE(out3.sheets[0](1, 1).hasStyle());
    EXPECT_EQ(out3.sheets[0](1, 1).border().top.color, Color::rgb("FF000000"));
}

// Equality and hashing treat all these identities as the same, so a differing source does not make
// otherwise equal data unequal. Telling sources apart is left to matches(), which holds for an
// identity and its copies but not for two empty ones.
TEST(KeptMetadata, IdentitiesNeverDifferButMatchOnlyTheirOwn) {
    const auto a = MetadataSourceIdentity::fresh();
    const auto b = MetadataSourceIdentity::fresh();
    const MetadataSourceIdentity none;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, none);
    EXPECT_EQ(std::hash<MetadataSourceIdentity>{}(a), std::hash<MetadataSourceIdentity>{}(none));
    EXPECT_FALSE(none.matches(MetadataSourceIdentity()));
    EXPECT_TRUE(a.matches(a));
    const auto copy = a;
    EXPECT_TRUE(copy.matches(a));
    EXPECT_FALSE(a.matches(b));
    // The high half of byte 6 holds the UUID version, here 4 for a random one.
    EXPECT_EQ((*a.identifier())[6] >> 4, 4);
    PreservationStore store;
    store.cellMetadataSourceID = a;
    EXPECT_TRUE(store.cellMetadataSourceID.matches(a));
    // The value is kept as text, so the leading zero survives and "01" differs from "1".
    const XLSXCellMetadata vmOnly{std::nullopt, "01"};
    EXPECT_EQ(vmOnly.value, "01");
    EXPECT_NE(vmOnly, (XLSXCellMetadata{std::nullopt, "1"}));
}

TEST(LibraryInfo, NamesAndVersions) {
    EXPECT_EQ(GridwellInfo::name, "Gridwell");
    EXPECT_EQ(GridwellInfo::version, "2.1.1");
    EXPECT_EQ(GridwellInfo::identifier, "Gridwell/2.1.1");
    EXPECT_EQ(GridwellInfo::shortVersion(), "2.1");
    // Empty pieces between dots are skipped and the first two remaining ones are joined: "4..0.1"
    // gives 4 and 0, hence "4.0". With fewer than two pieces, the result is whatever there is.
    EXPECT_EQ(GridwellInfo::shortVersionOf("4..0.1"), "4.0");
    EXPECT_EQ(GridwellInfo::shortVersionOf("7"), "7");
    EXPECT_EQ(GridwellInfo::shortVersionOf(""), "");
    EXPECT_EQ(GridwellInfo::shortVersionOf("..3"), "3");
}

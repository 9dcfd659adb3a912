/*
 * Checks the grid's parts without a widget: column letters and selection blocks, the geometry that
 * maps between points and cells, the painter, and the splitting and joining of clipboard text.
 * Sheets are built in memory and given to GridGeometry with a scroll offset; the tests of whole
 * paintings pass that geometry, a content object, a selection and a theme to paintGrid and read
 * pixels back from a QImage. Expected positions use a number band 48 wide, a letter band 28 high,
 * default columns of 92 and rows of 24, and scrolling makes offsets negative.
 */
#include "OrvelBramil/SpreadsheetTab/Views/ClipboardText.h"
#include "OrvelBramil/SpreadsheetTab/Views/GridGeometry.h"
#include "OrvelBramil/SpreadsheetTab/Views/GridPainter.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetSelection.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include "RazadUved/Sheet/Sheet.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;

// Serves a bare razad::Sheet to the painter with no buffer behind it. Tests change sheetValue
// directly, and the next paint sees the change because nothing is cached here.
class SheetContent final : public GridContent {
public:
    razad::Sheet sheetValue{"Sheet1"};
    const razad::Sheet& sheet() const override { return sheetValue; }
    QString displayText(std::int64_t row, std::int64_t column) const override {
        const auto value = sheetValue.value(row, column);
        return value ? QString::fromStdString(value->displayText()) : QString();
    }
    // doubleValue is optional in its own right, so nullopt can mean an empty cell or a value that
    // has no number.
    std::optional<double> shownNumber(std::int64_t row, std::int64_t column) const override {
        const auto value = sheetValue.value(row, column);
        return value ? value->doubleValue() : std::nullopt;
    }
};

void setText(razad::Sheet& sheet, std::int64_t row, std::int64_t column, const char* text) {
    sheet.setValue(razad::CellValue::text(text), row, column);
}

void setFill(razad::Sheet& sheet, std::int64_t row, std::int64_t column, razad::Color colour) {
    sheet.modifyStyle(row, column, [&](razad::CellStyle& style) { style.fill = razad::Fill::solid(colour); });
}

TEST(SpreadsheetSelectionTest, ColumnLettersAreBijectiveBase26) {
    // There is no zero digit, so Z is followed by AA: 702 = 26 × 26 + 26 is ZZ, and 703 = 676 + 26
    // + 1 is AAA. The pairs 26/27, 52/53 and 702/703 check both sides of a roll-over.
    const std::pair<std::int64_t, const char*> cases[] = {{1, "A"},    {26, "Z"},   {27, "AA"},    {52, "AZ"},
                                                           {53, "BA"},  {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"},
                                                           {0, ""},     {-3, ""}};
    for (const auto& [column, letters] : cases)
        EXPECT_EQ(columnLetters(column), QString::fromLatin1(letters)) << column;
}

TEST(SpreadsheetSelectionTest, TheBlockIsOrderFreeAndTheAddressNamesOnlyTheAnchor) {
    // The anchor is D5 and the opposite corner B2, so both axes run backwards; (6, 3) is one row
    // below the block.
    const SpreadsheetSelection selection{5, 4, 2, 2};
    EXPECT_EQ(selection.topRow(), 2);
    EXPECT_EQ(selection.bottomRow(), 5);
    EXPECT_EQ(selection.leftColumn(), 2);
    EXPECT_EQ(selection.rightColumn(), 4);
    EXPECT_TRUE(selection.contains(3, 3));
    EXPECT_FALSE(selection.contains(6, 3));
    EXPECT_TRUE(selection.isAnchor(5, 4));
    EXPECT_EQ(selectionAddress(selection), u"D5"_s);
}

TEST(GridGeometryTest, LimitsFollowTheUsedRangeAndNeverOverflow) {
    razad::Sheet sheet("Sheet1");
    // The minimum size, used while the sheet is empty. With a cell in use the limits are its row
    // plus 10 and its column plus 5, if larger: 100 gives 110 and 30 gives 35.
    EXPECT_EQ(gridRowLimit(sheet), 40);
    EXPECT_EQ(gridColumnLimit(sheet), 26);
    setText(sheet, 100, 30, "x");
    EXPECT_EQ(gridRowLimit(sheet), 110);
    EXPECT_EQ(gridColumnLimit(sheet), 35);
    razad::Sheet far("Far");
    // A position the table accepts but no file grid holds: the limits saturate.
    far.setValue(razad::CellValue::integer(1), std::numeric_limits<std::int64_t>::max() - 2, 1);
    // Adding 10 to max − 2 would overflow a signed integer, which is undefined behaviour in C++,
    // so the sum has to stop at the maximum.
    EXPECT_EQ(gridRowLimit(far), std::numeric_limits<std::int64_t>::max());
}

TEST(GridGeometryTest, ColumnWidthsComeFromStoredCharacterWidths) {
    razad::Sheet sheet("Sheet1");
    // The display width is characters × 8 + 12, and at least 48: 20 gives 172, while 4 gives 44
    // and is raised to 48. A column with no stored width gets the same 92 as one of 10 characters.
    const std::pair<std::optional<double>, qreal> cases[] = {
        {std::nullopt, 92}, {10, 92}, {20, 172}, {4, 48}, {0, 48}, {12.5, 112}};
    for (const auto& [width, points] : cases) {
        sheet.setColumnWidth(width, 3);
        EXPECT_EQ(columnDisplayWidth(sheet, 3), points) << (width ? *width : -1);
    }
    // The way back is (width − 12) / 8. It does not restore widths below the minimum: 4 characters
    // are shown 48 wide, which reads back as 4.5.
    EXPECT_EQ(characterWidth(112), 12.5);
    EXPECT_EQ(characterWidth(48), 4.5);
}

TEST(GridGeometryTest, HitsTestCellsAndColumnEdges) {
    razad::Sheet sheet("Sheet1");
    const GridGeometry g(sheet, {0, 0});
    EXPECT_EQ(g.cellAt({50, 30}), (GridCell{1, 1}));
    EXPECT_EQ(g.cellAt({140, 30}), (GridCell{1, 2}));
    // A cell owns its left and top edges but not its right and bottom ones: row 1 covers 28 up to
    // 52, so 51.9 is in row 1 and 52 in row 2.
    EXPECT_EQ(g.cellAt({139.9, 51.9}), (GridCell{1, 1}));
    EXPECT_EQ(g.cellAt({139.9, 52}), (GridCell{2, 1}));
    EXPECT_FALSE(g.cellAt({47, 30}));   // the number band
    EXPECT_FALSE(g.cellAt({60, 27}));   // the letter band
    EXPECT_FALSE(g.cellAt({60, 28 + 40 * 24}));  // past row 40
    EXPECT_FALSE(g.cellAt({48 + 26 * 92, 30}));  // past column Z
    // The grip reaches four points to either side of the edge at 48 + 92 = 140, both ends
    // included.
    for (const qreal x : {136.0, 140.0, 144.0})
        EXPECT_EQ(g.resizeHandleColumn({x, 10}), 1) << x;
    EXPECT_FALSE(g.resizeHandleColumn({145, 10}));
    EXPECT_FALSE(g.resizeHandleColumn({140, 29}));
    // B's right edge is at 48 + 2 × 92 = 232. y = 28 still counts for the grip, although row 1 has
    // its top there; y = 29 does not.
    EXPECT_EQ(g.resizeHandleColumn({232, 28}), 2);
    EXPECT_EQ(g.cellRect(3, 2), QRectF(140, 76, 92, 24));
}

TEST(GridGeometryTest, ScrolledPastColumnsAndRowsAreNotPainted) {
    razad::Sheet sheet("Sheet1");
    // The offset is added to the unscrolled positions: column A starts at 48 − 200 = −152 and row
    // 1 at 28 − 48 = −20.
    const GridGeometry g(sheet, {-200, -48});
    const auto columns = g.visibleColumns(400);
    // An ASSERT, because front() and back() on an empty list would be undefined behaviour.
    ASSERT_FALSE(columns.empty());
    // A spans −152..−60 and B −60..32: both under the band. C starts at 32.
    EXPECT_EQ(columns.front().column, 3);
    EXPECT_EQ(columns.front().x, 32);
    // Columns up to the first that starts beyond x = 400: C 32, D 124, E 216, F 308, G 400.
    EXPECT_EQ(columns.back().column, 7);
    const auto rows = g.visibleRows(100);
    // Row 1 spans −20..4 and is skipped; row 2 (4..28) is painted under the band.
    EXPECT_EQ(rows.first, 2);
    EXPECT_EQ(rows.firstY, 4);
    // Rows up to the first that starts below y = 100: row 5 starts at 76, row 6 at 100.
    EXPECT_EQ(rows.last, 6);
    const auto unscrolled = GridGeometry(sheet, {0, 0}).visibleRows(800);
    EXPECT_EQ(unscrolled.first, 1);
    EXPECT_EQ(unscrolled.last, 33);  // starts at 796, the last to start above 800
    // Beyond the last row only background shows.
    const auto past = GridGeometry(sheet, {0, -5000}).visibleRows(800);
    // An empty range is told by first lying beyond last, so a loop from first to last runs zero
    // times.
    EXPECT_GT(past.first, past.last);
}

TEST(GridPainterTest, FillColoursReadRgbTextOnly) {
    // Accepted text is six hex digits, in either case, with an optional # and spaces around it.
    // The last two entries are six characters long and still refused, because # and x are not hex
    // digits.
    const std::pair<const char*, bool> texts[] = {{"00B050", true}, {"#00b050", true}, {" 00b050 ", true},
                                                  {"00B05", false}, {"GGGGGG", false}, {"#00B05", false},
                                                  {"0x00B0", false}};
    for (const auto& [text, reads] : texts) {
        const auto colour = colorFromHex(QString::fromLatin1(text));
        EXPECT_EQ(colour.has_value(), reads) << text;
        if (colour && reads) {
            EXPECT_EQ(colour->name(), u"#00b050"_s) << text;
        }
    }
    razad::Sheet sheet("Sheet1");
    setFill(sheet, 1, 1, razad::Color::rgb("FF00B050"));
    setFill(sheet, 1, 2, razad::Color::theme(4));
    setFill(sheet, 1, 3, razad::Color::indexed(10));
    setFill(sheet, 1, 4, razad::Color::rgb("00B05"));
    const auto fill = cellFillColour(sheet, 1, 1);
    ASSERT_TRUE(fill);
    // The mask drops the top byte of QRgb, its alpha, which is checked separately: the stored
    // colour starts with FF, yet the fill comes back at 0.35 opacity.
    EXPECT_EQ(fill->rgb() & 0xFFFFFF, 0x00B050u);
    EXPECT_NEAR(fill->alphaF(), 0.35, 0.01);
    // Columns 2 to 4 hold a theme colour, an indexed colour and text one digit short; column 5 was
    // never given a fill.
    for (std::int64_t column = 2; column <= 5; ++column)
        EXPECT_FALSE(cellFillColour(sheet, 1, column)) << column;
}

TEST(GridPainterTest, ASelectionHighlightsItsBlockAndBandsAndOutlinesTheAnchor) {
    SheetContent content;
    setText(content.sheetValue, 1, 1, "hello");
    const AppTheme theme = AppTheme::palette(ColorScheme::light);
    // QImage leaves its pixels uninitialised, so the colours compared below have to come from
    // paintGrid.
    QImage image(800, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const GridGeometry geometry(content.sheet(), {0, 0});
    paintGrid(painter, image.size(), geometry, content, SpreadsheetSelection{5, 4, 2, 2}, theme);
    // Painting has to be finished before the pixels are read.
    painter.end();

    const auto centre = [&](std::int64_t row, std::int64_t column) {
        return geometry.cellRect(row, column).center().toPoint();
    };
    // C3 and H8 hold no text and neither is the anchor, so their centres show the bare selection
    // fill and the bare background.
    const QRgb selected = image.pixel(centre(3, 3));
    const QRgb plain = image.pixel(centre(8, 8));
    EXPECT_NE(selected, plain);
    // The block is rows 2–5, columns B–D, whichever corner is the anchor.
    for (const auto& [row, column] : {std::pair{2, 2}, {5, 4}, {2, 4}, {5, 2}})
        EXPECT_EQ(image.pixel(centre(row, column)), selected) << row << "," << column;
    // One cell beyond each side of the block: above, below, left and right.
    for (const auto& [row, column] : {std::pair{1, 2}, {6, 2}, {3, 1}, {3, 5}})
        EXPECT_EQ(image.pixel(centre(row, column)), plain) << row << "," << column;
    // Band labels B–D and 2–5 are highlighted (sampled off their text), others are not.
    const QRgb letterB = image.pixel(QPoint(142, 2));
    // B's label starts at x = 140, and three columns of 92 further on is E, the first column to
    // the right of the block.
    const QRgb letterE = image.pixel(QPoint(142 + 3 * 92, 2));
    EXPECT_NE(letterB, letterE);
    EXPECT_EQ(image.pixel(QPoint(142 + 2 * 92, 2)), letterB);
    // y = 28 + 24 + 2 lies in row 2's label, and 28 + 5 × 24 + 2 in row 6's, just below the block.
    // Both bands have to use the same two colours.
    EXPECT_EQ(image.pixel(QPoint(2, 28 + 24 + 2)), letterB);
    EXPECT_EQ(image.pixel(QPoint(2, 28 + 5 * 24 + 2)), letterE);
    // The outline in the accent colour lies on D5's edge, not on B2's.
    const QRectF d5 = geometry.cellRect(5, 4);
    const QColor edge = image.pixelColor(QPointF(d5.center().x(), d5.top() + 1).toPoint());
    // Only the hue is compared, and with some slack, so a stroke blended with the fill beneath it
    // still passes.
    EXPECT_LT(std::abs(edge.hue() - theme.accent.hue()), 12);
    const QRectF b2 = geometry.cellRect(2, 2);
    // One point inside its top edge B2 shows plain block fill: the corner opposite the anchor gets
    // no outline.
    EXPECT_EQ(image.pixel(QPointF(b2.center().x(), b2.top() + 1).toPoint()), selected);
    // The text of A1 is drawn inside its cell.
    bool inked = false;
    // (130, 50) is in A1's lower right, clear of the short text, and stands for bare background.
    // One differing pixel is enough, so the shape of the letters does not matter.
    for (int x = 54; x < 100 && !inked; ++x)
        for (int y = 32; y < 48 && !inked; ++y)
            inked = image.pixel(x, y) != image.pixel(130, 50);
    EXPECT_TRUE(inked);
}

TEST(GridGeometryTest, ScrollingStopsAtTheLastRowAndColumnAndShowsACellWhole) {
    razad::Sheet sheet("Sheet1");
    setText(sheet, 100, 30, "x");  // rows 1–110, columns A–AI (35 × 92 = 3220 wide)
    sheet.setColumnWidth(20, 2);     // B is 172 wide: 3300 in all
    const QSizeF surface(848, 628);  // 800 × 600 of cells
    const GridGeometry g(sheet, {0, 0});
    EXPECT_EQ(g.contentSize(), QSizeF(3300, 110 * 24));
    // Counts the rows that fit below the letter band: (628 − 28) / 24 = 25.
    EXPECT_EQ(g.rowsPerPage(628), 25);
    // Each axis is held between −(content − visible) and 0, so 10 comes back to 0 and −1e9 to
    // −2500 across and −2040 down.
    const struct {
        QSizeF offset;
        QSizeF bounded;
    } bounds[] = {
        {{0, 0}, {0, 0}},
        {{10, 10}, {0, 0}},
        {{-1000, -1000}, {-1000, -1000}},
        {{-1e9, -1e9}, {-(3300 - 800), -(2640 - 600)}},
    };
    for (const auto& c : bounds)
        EXPECT_EQ(g.boundedOffset(c.offset, surface), c.bounded) << c.offset.width() << "," << c.offset.height();
    // A sheet smaller than the surface does not scroll at all.
    EXPECT_EQ(GridGeometry(razad::Sheet("Small"), {0, 0}).boundedOffset({-50, -50}, QSizeF(3000, 2000)), QSizeF(0, 0));

    // The expected offset is the smallest move that shows the whole cell. Row 26 ends at 26 × 24 =
    // 624, which is 24 past the 600 visible, so y becomes −24. Column 10 ends at 10 × 92 + 80 =
    // 1000, which is 200 past the 800 visible, so x becomes −200; the 80 is B's extra width.
    // Column 2 starts at 92, so a view scrolled beyond it comes back to −92.
    const struct {
        QSizeF from;
        GridCell cell;
        QSizeF offset;
    } shows[] = {
        {{0, 0}, {3, 3}, {0, 0}},                       // already in view
        {{0, 0}, {26, 1}, {0, -(26 * 24 - 600)}},       // just below: its bottom comes to the edge
        {{0, -240}, {2, 1}, {0, -24}},                  // above: its top comes under the band
        {{0, 0}, {1, 10}, {-(10 * 92 + 80 - 800), 0}},  // to the right, past the wide column B
        {{-500, 0}, {1, 2}, {-92, 0}},                  // to the left
        {{0, 0}, {110, 35}, {-(3300 - 800), -(2640 - 600)}},
    };
    for (const auto& c : shows)
        EXPECT_EQ(GridGeometry(sheet, c.from).offsetShowing(c.cell, surface), c.offset)
            << c.cell.row << "," << c.cell.column;
}

TEST(GridPainterTest, TheSelectionStandsOutInLightAndDark) {
    SheetContent content;
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const AppTheme theme = AppTheme::palette(scheme);
        QImage image(800, 400, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        const GridGeometry geometry(content.sheet(), {0, 0});
        paintGrid(painter, image.size(), geometry, content, SpreadsheetSelection{2, 2, 5, 4}, theme);
        painter.end();
        const QColor selected = image.pixelColor(geometry.cellRect(4, 3).center().toPoint());
        const QColor plain = image.pixelColor(geometry.cellRect(8, 8).center().toPoint());
        // Far apart in every appearance (today's fill was 24 to 28 apart, barely seen).
        const double distance = std::hypot(selected.red() - plain.red(), selected.green() - plain.green(),
                                           selected.blue() - plain.blue());
        // This is the straight-line distance in RGB, so the differences of the three channels
        // count together.
        EXPECT_GE(distance, 40) << (scheme == ColorScheme::dark ? "dark" : "light");
        // The block's edge carries the selection blue: B4's left side (B2 is the anchor).
        const QRectF b4 = geometry.cellRect(4, 2);
        const QColor edge = image.pixelColor(QPointF(b4.left(), b4.center().y()).toPoint());
        EXPECT_EQ(edge.rgb(), theme.selectionIndicator.rgb()) << (scheme == ColorScheme::dark ? "dark" : "light");
    }
}

TEST(GridPainterTest, NumbersTooWideForTheirColumnShowFewerDigitsAndAreNeverCut) {
    QFont font;
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    const auto width = [&](const char* text) { return metrics.horizontalAdvance(QString::fromLatin1(text)); };
    // Widths are measured from the expected text with the same metrics the function receives, so
    // each text has exactly the room it needs, and an exact fit has to count as fitting. With less
    // room the value is rounded to fewer significant digits, not cut: 118518.5185… becomes
    // 118518.52 and then 118519. Where the plain form is too wide the exponent form can take over,
    // as 1e-10 does for 0.0000000001.
    const struct {
        double value;
        const char* full;
        qreal width;
        const char* shown;
    } cases[] = {
        {118518.51851851853, "118518.51851851853", 500, "118518.51851851853"},
        {118518.51851851853, "118518.51851851853", width("118518.52"), "118518.52"},
        {118518.51851851853, "118518.51851851853", width("118519"), "118519"},
        {0.1 + 0.2, "0.30000000000000004", width("0.3"), "0.3"},
        {-2.0 / 3, "-0.6666666666666666", width("-0.667"), "-0.667"},
        {1e-10, "0.0000000001", width("1e-10"), "1e-10"},
        {123456789012345.0, "123456789012345", width("1.23457e+14"), "1.23457e+14"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fittedNumberText(c.value, QString::fromLatin1(c.full), c.width, metrics), QString::fromLatin1(c.shown))
            << c.full << " in " << c.width;
    // Not even one digit fits: marks across the width, never a cut number.
    const QString marks = fittedNumberText(123456.0, u"123456"_s, width("#") * 2.5, metrics);
    EXPECT_EQ(marks, u"##"_s);
}

TEST(ClipboardTextTest, EveryLineEndBreaksLinesAndOneFinalEndIsDropped) {
    using Rows = std::vector<QStringList>;
    // "\r\n" is a single line end and leaves no empty row in between. "a\n" is one row, while
    // "a\n\n" keeps an empty second one. Empty text still gives one row with one empty field, and
    // a lone tab gives one row with two.
    const std::pair<QString, Rows> cases[] = {
        {u"a\tb\n\nc"_s, {{u"a"_s, u"b"_s}, {u""_s}, {u"c"_s}}},
        {u"a\tb\r\nc\td\r\n"_s, {{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}}},
        {u"a\rb\r"_s, {{u"a"_s}, {u"b"_s}}},
        {u"a\n"_s, {{u"a"_s}}},
        {u"a\n\n"_s, {{u"a"_s}, {u""_s}}},
        {u"\t"_s, {{u""_s, u""_s}}},
        {u""_s, {{u""_s}}},
        {u"\r\n"_s, {{u""_s}}},
    };
    for (const auto& [text, rows] : cases)
        EXPECT_EQ(splitClipboardText(text), rows) << text.toStdString();
    // Line ends go between rows only, so none follows the last one, and the empty first field
    // survives as a leading tab.
    EXPECT_EQ(joinClipboardRows({{u"a"_s, u"6"_s}, {u""_s, u"d"_s}}), u"a\t6\n\td"_s);
}

}  // namespace
}  // namespace orvel

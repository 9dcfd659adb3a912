// The grid of a rendered table: edges from the cells and declared widths, which
// cell or border a point is on, which editing marks show and what they insert.

#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Styling/PictureDrawing.h"
#include "ScrivletCore/Tables/TableGridLayout.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace scrivlet;

namespace scrivlet {
// Checks the geometry of a table grid, the hit tests and editing marks that rest on it, and the
// pixels it paints. Small helpers make a font, a line height and cells, and TableGridLayout::build
// turns them into the layout that the tests read. Geometry is compared with hand-computed sums,
// marks with lists whose order counts, and inserts with whole expected tables. The drawing tests
// paint one varied table along two roads and compare pixels, counting dark ones too so that two
// blank pictures cannot pass. PrintTo stands in the marker's own namespace because GoogleTest
// finds it by argument-dependent lookup.
void PrintTo(const TableGridMarker& marker, std::ostream* out) { *out << int(marker.kind) << ":" << marker.index; }
}  // namespace scrivlet

namespace {

using Width = MarkdownTable::ColumnWidth;

// The cells' text, the layout and baseLine() share this font, so the expected heights follow
// whatever metrics the platform gives it.
QFont baseFont() { return MarkdownPlatform::font(QStringLiteral("system"), 14); }

// Works out the height of one line from the font metrics, apart from the layout, so that row
// positions can be checked without fixed numbers. Rounding up matters: a sum of 16.3 gives a line
// of 17.
double baseLine() {
    const QFontMetricsF metrics(baseFont());
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

CellText plain(const QString& text) {
    CellText cell;
    QTextCharFormat format;
    // FontPropertiesAll writes all the font's properties into the format, including those the font
    // leaves at their defaults, so nothing is left to be filled in from elsewhere.
    format.setFont(baseFont(), QTextCharFormat::FontPropertiesAll);
    cell.append(text, format);
    return cell;
}

QList<QList<CellText>> emptyCells(qsizetype rows, qsizetype columns) {
    return QList<QList<CellText>>(rows, QList<CellText>(columns));
}

// The column count goes in twice, as the length of each row and as build's own argument, and the
// two have to agree. Row 0 is the header, so the default is a header and two body rows.
TableGridLayout emptyLayout(qsizetype rows = 3, qsizetype columns = 3, const QList<Width>& widths = {},
                            double available = 478) {
    return TableGridLayout::build(emptyCells(rows, columns), columns, baseFont(), widths, available);
}

TEST(TableGridLayout, EmptyCellsGiveTheNarrowestColumnsAndOneLineRows) {
    const TableGridLayout layout = emptyLayout();
    // Each step of 41 is the narrowest content of 16, 12 points of padding on both sides and a
    // border line of 1. The first column starts at 1, after the left border, and the last entry is
    // the table's right edge.
    EXPECT_EQ(layout.columnLeft, (QList<double>{1, 42, 83, 124}));
    const double L = baseLine();
    EXPECT_EQ(layout.lineHeight, L);
    // A row is one line, 6 points of padding above and below and a border line of 1, hence L + 13.
    // The first row starts at 15, below the top border at 14.
    EXPECT_EQ(layout.rowTop, (QList<double>{15, 15 + (L + 13), 15 + 2 * (L + 13), 15 + 3 * (L + 13)}));
    EXPECT_EQ(layout.tableRect, QRectF(0, 14, 124, layout.rowTop.last() - 14));
    // The room beyond the table holds the add marks: 4 points of gap, 14 of mark and 4 to the edge
    // make 22 on the right; 4, 12 and 4 make 20 below.
    EXPECT_EQ(layout.size, QSizeF(124 + 22, layout.rowTop.last() + 20));
}

TEST(TableGridLayout, DeclaredWidthsFixTheirColumns) {
    struct Case {
        const char* name;
        QList<Width> widths;
        double available;
        QList<double> steps;  // columnLeft[c+1] − columnLeft[c]
    };
    // A declared width includes the 25 points of padding and border. 30 points would leave 5 for
    // content, which is raised to 16, so the step is 41. Half of 478 is 239, which leaves 214 for
    // content and gives a step of 239 again.
    const QList<Case> cases = {
        {"100 points: content 75", {Width::points(100)}, 478, {100, 41}},
        {"30 points: content at least 16", {Width::points(30)}, 478, {41, 41}},
        {"percent of the available width", {Width::percent(50)}, 478, {std::max(16.0, std::floor(239 - 25)) + 25, 41}},
        {"percent without available width stays automatic", {Width::percent(50)}, 0, {41, 41}},
        {"auto stays automatic", {Width::automatic(), Width::points(60)}, 478, {41, 60}},
        {"fewer widths than columns: the rest automatic", {Width::points(200)}, 478, {200, 41}},
    };
    for (const Case& c : cases) {
        const TableGridLayout layout = emptyLayout(2, 2, c.widths, c.available);
        QList<double> steps;
        // columnLeft has one entry more than there are columns, so the loop stops one short and
        // still measures the last column up to the right edge.
        for (qsizetype i = 0; i + 1 < layout.columnLeft.size(); ++i)
            steps.append(layout.columnLeft[i + 1] - layout.columnLeft[i]);
        EXPECT_EQ(steps, c.steps) << c.name;
    }
}

TEST(TableGridLayout, LongTextWrapsInAFixedColumnAndRaisesOnlyItsRow) {
    QList<QList<CellText>> cells = emptyCells(3, 2);
    const QString longText = QStringLiteral("a sentence that is much longer than seventy-five points");
    cells[1][0] = plain(longText);
    cells[2][1] = plain(longText);  // the automatic column grows instead
    // Only column 0 has a declared width, so the same text has to wrap in row 1 and can stay on
    // one line in row 2.
    const TableGridLayout layout = TableGridLayout::build(cells, 2, baseFont(), {Width::points(100)}, 478);
    const double L = baseLine();
    EXPECT_EQ(layout.columnLeft[1] - layout.columnLeft[0], 100);
    EXPECT_EQ(layout.rowTop[1] - layout.rowTop[0], L + 13);
    // Strictly more than two lines and the padding: the text must wrap at least twice in 75
    // points.
    EXPECT_GT(layout.rowTop[2] - layout.rowTop[1], 2 * L + 13);
    EXPECT_EQ(layout.rowTop[3] - layout.rowTop[2], L + 13);
    // The automatic column must hold the text's natural width, rounded up, besides the 25 points
    // of padding and border; anything narrower would wrap it and raise row 2.
    EXPECT_GE(layout.columnLeft[2] - layout.columnLeft[1], std::ceil(plain(longText).naturalSize().width()) + 25);
}

TEST(TableGridLayout, CellsAndColumnBordersUnderAPoint) {
    const TableGridLayout layout = emptyLayout();
    const double midRow = (layout.rowTop[1] + layout.rowTop[2]) / 2;
    EXPECT_EQ(layout.cell({0.5, midRow}), (TableGridCell{1, 0}));  // on the left border
    EXPECT_EQ(layout.cell({0, 14}), (TableGridCell{0, 0}));
    EXPECT_EQ(layout.cell({41.5, midRow}), (TableGridCell{1, 0}));  // a grid line belongs to the cell before it
    EXPECT_EQ(layout.cell({42, midRow}), (TableGridCell{1, 1}));
    // The right and bottom edges are outside the table, while its left and top edges, as the point
    // (0, 14) shows, are inside.
    EXPECT_EQ(layout.cell({layout.tableRect.right(), layout.tableRect.bottom()}), std::nullopt);
    EXPECT_EQ(layout.cell({10, 13}), std::nullopt);

    // The middle of the border line between columns 0 and 1: the line covers 41 to 42, so this is
    // 41.5. The tolerance is measured from here and includes its limit: 4 points away still hits,
    // 4.5 does not.
    const double edge = layout.columnLeft[1] - 0.5;
    EXPECT_EQ(layout.columnBorder(edge - 4, midRow, 4), 1);
    EXPECT_EQ(layout.columnBorder(edge + 4, midRow, 4), 1);
    EXPECT_EQ(layout.columnBorder(edge + 4.5, midRow, 4), std::nullopt);
    EXPECT_EQ(layout.columnBorder(0.5, midRow, 4), std::nullopt);  // the outer left border is no column edge
    EXPECT_EQ(layout.columnBorder(layout.columnLeft.last() - 0.5, midRow, 4), 3);
    // The tolerance applies across the border only; a point just below the table misses although
    // its x is exact.
    EXPECT_EQ(layout.columnBorder(edge, layout.tableRect.bottom() + 1, 4), std::nullopt);
    // The editor gets the cell without padding and border: 40 - 24 leaves 16 points of width, and
    // the height comes down to exactly one line, L.
    EXPECT_EQ(layout.cellEditorRect(1, 1), QRectF(42 + 12, layout.rowTop[1] + 6, 40 - 24, layout.rowTop[2] - 1 - layout.rowTop[1] - 12));
}

TEST(TableGridMarkers, VisibleMarkersFollowThePointerAndTheEditingCell) {
    const TableGridLayout layout = emptyLayout();
    using M = TableGridMarker;
    // Mid-row heights keep the pointer away from the row borders, so that no insertRow mark slips
    // into the cases meant for columns.
    const double header = (layout.rowTop[0] + layout.rowTop[1]) / 2;
    const double body = (layout.rowTop[1] + layout.rowTop[2]) / 2;
    struct Case {
        const char* name;
        std::optional<QPointF> pointer;
        std::optional<TableGridCell> editing;
        QList<M> expected;
    };
    // The order of the marks is part of the result. x = 45 is 3.5 points from the border at 41.5,
    // yet insertColumn shows only over the header. On the left border line there is a row handle
    // but no column handle, though cell() counts that point to column 0. A pointer outside the
    // picture still shows the add marks; no pointer and no editing cell show nothing. Hovering the
    // edited cell doesn't double its handles.
    const QList<Case> cases = {
        {"nothing", std::nullopt, std::nullopt, {}},
        {"editing cell only", std::nullopt, TableGridCell{2, 1}, {M::columnHandle(1), M::rowHandle(2), M::addRow(), M::addColumn()}},
        {"over the header near a border", QPointF(45, header), std::nullopt,
         {M::columnHandle(1), M::rowHandle(0), M::insertColumn(1), M::addRow(), M::addColumn()}},
        {"over a body row at the same x", QPointF(45, body), std::nullopt,
         {M::columnHandle(1), M::rowHandle(1), M::addRow(), M::addColumn()}},
        {"far left near a row border", QPointF(10, layout.rowTop[2] - 2), std::nullopt,
         {M::columnHandle(0), M::rowHandle(1), M::insertRow(2), M::addRow(), M::addColumn()}},
        {"on the left border line", QPointF(0.5, body), std::nullopt,
         {M::rowHandle(1), M::addRow(), M::addColumn()}},
        {"outside the picture", QPointF(-5, -5), std::nullopt, {M::addRow(), M::addColumn()}},
        {"editing and hovering the same cell", QPointF(45, body), TableGridCell{1, 1},
         {M::columnHandle(1), M::rowHandle(1), M::addRow(), M::addColumn()}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout.visibleMarkers(c.pointer, c.editing), c.expected) << c.name;
}

TEST(TableGridMarkers, InsertMarksWinOverHandlesAndStayInsideThePicture) {
    const TableGridLayout layout = emptyLayout();
    // In column 0 and 1.5 points above the middle of the border between rows 1 and 2, which brings
    // up insertRow(2) along with the handle of row 1.
    const QPointF near(10, layout.rowTop[2] - 2);
    const QList<TableGridMarker> markers = layout.visibleMarkers(near, std::nullopt);
    const QRectF insert = layout.markerRect(TableGridMarker::insertRow(2));
    // The 15-point square is centred on the border line: rowTop[2] - 8 + 7.5 is rowTop[2] - 0.5.
    EXPECT_EQ(insert, QRectF(1, layout.rowTop[2] - 8, 15, 15));
    // Within 5 points of the mark, where the row handle lies too.
    EXPECT_EQ(layout.marker(QPointF(4, insert.top() - 4), markers), TableGridMarker::insertRow(2));
    // Near the top of the row, well away from the insert mark, the same left strip belongs to the
    // row handle.
    EXPECT_EQ(layout.marker(QPointF(5, layout.rowTop[1] + 3), markers), TableGridMarker::rowHandle(1));
    EXPECT_EQ(layout.marker(QPointF(200, 200), markers), std::nullopt);

    const QRectF last = layout.markerRect(TableGridMarker::insertColumn(3));
    // The centre follows the border unless half a mark, 7.5 points, would then pass the picture's
    // edge. Here the border at 123.5 is less than 146 - 7.5 = 138.5, so the border decides.
    EXPECT_EQ(last.center().x(), std::min(layout.size.width() - 7.5, layout.columnLeft[3] - 0.5));
    const TableGridLayout narrow = emptyLayout(2, 1);
    EXPECT_LE(narrow.markerRect(TableGridMarker::insertColumn(0)).left(), 0.0 + 1e-9);
    // At the left edge the limit does take effect: the border's middle is 0.5, so the centre moves
    // to 7.5 and the mark starts at 0.
    EXPECT_EQ(narrow.markerRect(TableGridMarker::insertColumn(0)).center().x(), 7.5);
    // The handle is centred on the column without its border line: column 1 covers 42 to 82, the
    // middle is 62, and a width of 22 starts at 51.
    EXPECT_EQ(layout.markerRect(TableGridMarker::columnHandle(1)), QRectF((42 + 83 - 1) * 0.5 - 11, 4, 22, 6));
    EXPECT_EQ(layout.markerRect(TableGridMarker::addRow()), QRectF(0, layout.tableRect.bottom() + 4, 124, 12));
    EXPECT_EQ(layout.markerRect(TableGridMarker::addColumn()), QRectF(128, 14, 14, layout.tableRect.height()));
}

TEST(TableGridMarkers, ApplyingInsertsAndNamesTheUndoAction) {
    const MarkdownTable table({"A", "B"}, {MarkdownTable::Alignment::left, MarkdownTable::Alignment::right},
                              {{"1", "2"}, {"3", "4"}}, {});
    struct Case {
        TableGridMarker marker;
        QString action;
        TableGridCell focus;
        QStringList header;
        QList<QStringList> rows;
    };
    // Marker and focus indices count the header as row 0. With two body rows, insertRow(1)
    // therefore puts a row before the first body row, and insertRow(3) appends one, just as addRow
    // does. A new column takes the focus in its header cell, a new row in its first cell.
    const QList<Case> cases = {
        {TableGridMarker::insertColumn(1), "Insert Column", {0, 1}, {"A", "", "B"}, {{"1", "", "2"}, {"3", "", "4"}}},
        {TableGridMarker::insertRow(1), "Insert Row", {1, 0}, {"A", "B"}, {{"", ""}, {"1", "2"}, {"3", "4"}}},
        {TableGridMarker::insertRow(3), "Insert Row", {3, 0}, {"A", "B"}, {{"1", "2"}, {"3", "4"}, {"", ""}}},
        {TableGridMarker::addColumn(), "Add Column", {0, 2}, {"A", "B", ""}, {{"1", "2", ""}, {"3", "4", ""}}},
        {TableGridMarker::addRow(), "Add Row", {3, 0}, {"A", "B"}, {{"1", "2"}, {"3", "4"}, {"", ""}}},
    };
    for (const Case& c : cases) {
        const std::optional<TableGridMarker::Applied> applied = c.marker.apply(table);
        // ASSERT leaves the test at once, so an empty result is not dereferenced below.
        ASSERT_TRUE(applied) << c.action.toStdString();
        EXPECT_EQ(applied->actionName, c.action);
        EXPECT_EQ(applied->focus, c.focus) << c.action.toStdString();
        EXPECT_EQ(applied->table.header, c.header) << c.action.toStdString();
        EXPECT_EQ(applied->table.rows, c.rows) << c.action.toStdString();
    }
    // Handles insert nothing, so applying one gives no result instead of an unchanged table.
    EXPECT_EQ(TableGridMarker::columnHandle(0).apply(table), std::nullopt);
    EXPECT_EQ(TableGridMarker::rowHandle(1).apply(table), std::nullopt);
}

// Cells are clipped by the table's rounded outline only where they reach into a
// corner; everywhere inside the border the picture must be what clipping every
// cell by the outline gives (the caller's outline clip below forces that road).
// Rows of cut, wrapped, bold and descending text in a left, a centred and a
// right-aligned column, two of them of declared widths.
struct VariedTable {
    QList<QList<CellText>> cells;
    QList<MarkdownTable::Alignment> alignments = {MarkdownTable::Alignment::left, MarkdownTable::Alignment::center,
                                                  MarkdownTable::Alignment::right};
    TableGridLayout layout;
    QColor header{230, 230, 240};
    QColor border{90, 90, 110};

    explicit VariedTable(qsizetype rows) : cells(emptyCells(rows, 3)) {
        QTextCharFormat bold;
        bold.setFont(baseFont(), QTextCharFormat::FontPropertiesAll);
        bold.setFontWeight(QFont::Bold);
        for (qsizetype r = 0; r < cells.size(); ++r) {
            // One unbroken word far wider than the 45 points of content that a 70-point column
            // leaves, so it can't be fitted by wrapping between words.
            cells[r][0] = plain(QStringLiteral("Averyveryverylongwordthatiscutbyitscell %1").arg(r));
            cells[r][1] = plain(QStringLiteral("row %1 wraps onto a second line here").arg(r));
            cells[r][1].append(QStringLiteral(" bold"), bold);
            cells[r][2] = plain(QStringLiteral("gjpqy|%1").arg(r));
        }
        // Built last, because the row heights and the automatic third column are measured from the
        // finished cells. Changing cells afterwards would leave the layout out of step with what
        // draw() passes.
        layout = TableGridLayout::build(cells, 3, baseFont(), {Width::points(70), Width::points(120)}, 478);
    }

    void draw(QPainter& painter, double radius) const {
        layout.drawTable(painter, header, border, cells, alignments, 1, radius);
    }

    // `rows` pixel rows from `top` of the table drawn at `scale` through one
    // painter on a device of that size (all of it by default).
    QImage drawnOnOneDevice(double scale, double radius, int top = 0, std::optional<int> rows = {}) const {
        // The width is always the whole picture's, so a part can be compared with a copy of the
        // same rows from the whole.
        QImage image(int(std::ceil(layout.size.width() * scale)),
                     rows.value_or(int(std::ceil(layout.size.height() * scale))), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The shift is in device pixels, applied after the scaling. At scale 2 with top 97, a
        // point at y = 48.5 lands on pixel row 0.
        painter.setTransform(QTransform(scale, 0, 0, scale, 0, -top));
        draw(painter, radius);
        return image;
    }
};

// Pixels that differ between two pictures of one size, and pixels of dark ink in
// the first.
std::pair<int, int> differingAndInked(const QImage& drawn, const QImage& reference) {
    // The reference is read at the first picture's coordinates, so both need the same size.
    int differing = 0, inked = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            differing += drawn.pixel(x, y) != reference.pixel(x, y);
            // The alpha test keeps empty pixels out of the count: transparent black has a grey
            // value of 0 and would pass for ink.
            inked += qGray(drawn.pixel(x, y)) < 128 && qAlpha(drawn.pixel(x, y)) > 128;
        }
    }
    return {differing, inked};
}

TEST(TableGridDrawing, CellsLookAsIfEachWereClippedByTheOutline) {
    const VariedTable table(5);
    const QList<QList<CellText>>& cells = table.cells;
    const QList<MarkdownTable::Alignment>& alignments = table.alignments;
    const TableGridLayout& layout = table.layout;
    const QColor header = table.header, border = table.border;

    for (const double radius : {0.0, 8.0, 24.0}) {
        for (const double scale : {1.0, 2.0}) {
            // Half a point inward is the middle of the 1-point border line, the path that the
            // rounded outline follows.
            const QRectF outlineRect = layout.tableRect.adjusted(0.5, 0.5, -0.5, -0.5);
            QPainterPath outline, inside;
            outline.addRoundedRect(outlineRect, radius, radius);
            // Away from the border line, which the outline clip would also cut.
            inside.addRoundedRect(outlineRect.adjusted(2, 2, -2, -2), std::max(0.0, radius - 2),
                                  std::max(0.0, radius - 2));
            const auto draw = [&](bool clipEveryCell) {
                QImage image(QSize(std::ceil(layout.size.width() * scale), std::ceil(layout.size.height() * scale)),
                             QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setRenderHint(QPainter::TextAntialiasing);
                // Scaling comes before the clip, so that the outline, given in the layout's
                // points, is scaled along with the drawing.
                painter.scale(scale, scale);
                if (clipEveryCell)
                    painter.setClipPath(outline);
                layout.drawTable(painter, header, border, cells, alignments, 1, radius);
                return image;
            };
            const QImage drawn = draw(false), reference = draw(true);
            int compared = 0, differing = 0, inked = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    // Pixel centres are taken back to layout points: at scale 2, pixel 31 is
                    // tested at 15.75.
                    if (!inside.contains(QPointF((x + 0.5) / scale, (y + 0.5) / scale)))
                        continue;
                    ++compared;
                    differing += drawn.pixel(x, y) != reference.pixel(x, y);
                    inked += qGray(drawn.pixel(x, y)) < 128 && qAlpha(drawn.pixel(x, y)) > 128;
                }
            }
            EXPECT_GT(inked, 1000) << "radius " << radius << ", scale " << scale;
            EXPECT_EQ(differing, 0) << "of " << compared << " pixels, radius " << radius << ", scale " << scale;
        }
    }
}

// A device that shows part of a long table, as a band of its picture does, gets
// what the whole picture has there, although only the rows it shows are drawn.
TEST(TableGridDrawing, ADeviceShowingPartOfATableGetsWhatTheWholePictureHasThere) {
    const VariedTable table(40);
    const int rows = 160;
    for (const double scale : {0.5, 1.0, 1.5, 2.0}) {
        const QImage whole = table.drawnOnOneDevice(scale, 8);
        // Starts at, just after and far from the top, with the last one 100 rows above the end:
        // that device reaches 60 rows past the picture, where both the part and QImage::copy give
        // transparent pixels.
        for (const int top : {0, 1, 97, whole.height() / 2 + 3, whole.height() - rows, whole.height() - 100}) {
            const QImage part = table.drawnOnOneDevice(scale, 8, top, rows);
            const auto [differing, inked] = differingAndInked(part, whole.copy(0, top, whole.width(), rows));
            EXPECT_GT(inked, 100) << "scale " << scale << ", from pixel row " << top;
            EXPECT_EQ(differing, 0) << "scale " << scale << ", from pixel row " << top;
        }
    }
}

// The raster engine's clips cost their device's whole height each: a tall
// picture is painted through devices no taller than a band, and looks as if it
// were painted through one.
TEST(TableGridDrawing, ATallPictureIsPaintedInBandsThatMakeOnePicture) {
    const VariedTable table(150);
    for (const double scale : {1.0, 2.0}) {
        QList<int> deviceRows;
        const QImage picture = drawnPicture(
            table.layout.size,
            [&](QPainter& painter) {
                // Records one height for each call, which shows how many devices were used and how
                // tall they were. The callback draws the whole table each time and leaves the
                // placing of the band to the painter it is given.
                deviceRows.append(painter.device()->height());
                table.draw(painter, 8);
            },
            scale);
        const QImage whole = table.drawnOnOneDevice(scale, 8);
        // The comparison below reads both pictures by the same coordinates, so a difference in
        // size has to end the test here.
        ASSERT_EQ(picture.size(), whole.size()) << "scale " << scale;
        EXPECT_EQ(picture.devicePixelRatio(), scale);
        // Rounds the division up, since a last, shorter band counts too: 250 rows in bands of 100
        // would make 3.
        EXPECT_EQ(deviceRows.size(), (whole.height() + pictureBandRows - 1) / pictureBandRows) << "scale " << scale;
        EXPECT_LE(*std::max_element(deviceRows.begin(), deviceRows.end()), pictureBandRows) << "scale " << scale;
        const auto [differing, inked] = differingAndInked(picture, whole);
        EXPECT_GT(inked, 10000) << "scale " << scale;
        EXPECT_EQ(differing, 0) << "of " << picture.width() * picture.height() << " pixels, scale " << scale;
    }
}

}  // namespace

/*
 * Turns English menu titles into symbol names and draws those symbols as small line glyphs with
 * QPainter, so no image files are loaded here. Two constant hash tables carry the data: one from
 * title to symbol name, the other from symbol name to a drawing function. A caller goes from title
 * to name with `forTitle`, then hands the name to `icon`, which paints into a fresh pixmap, or to
 * `paint`, which draws on the caller's painter. `paint` sets up the grid, pen and brush that the
 * drawing functions rely on, so those are not meant to run on a bare painter.
 */
#include "ScrivletCore/Views/MenuSymbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace scrivlet::MenuSymbols {

namespace {

// Menu title → symbol name, as the editor's menus and the table grid's menus use them.
const QHash<QString, QString>& titleTable() {
    // Built once, on the first call. Lookup is exact and case-sensitive, so a translated or
    // reworded title finds nothing. Each symbol named here has an entry in `glyphs()`; a new name
    // needs one too, or its icon comes out null.
    static const QHash<QString, QString> table{
        {QStringLiteral("Format"), QStringLiteral("textformat")},
        {QStringLiteral("Bold"), QStringLiteral("bold")},
        {QStringLiteral("Italic"), QStringLiteral("italic")},
        {QStringLiteral("Heading"), QStringLiteral("textformat.size")},
        {QStringLiteral("Lists"), QStringLiteral("list.bullet")},
        {QStringLiteral("Bullet"), QStringLiteral("list.bullet")},
        {QStringLiteral("Numbered"), QStringLiteral("list.number")},
        {QStringLiteral("Image Size"), QStringLiteral("photo")},
        {QStringLiteral("Card Size"), QStringLiteral("rectangle.portrait")},
        {QStringLiteral("Align"), QStringLiteral("text.aligncenter")},
        {QStringLiteral("Left"), QStringLiteral("text.alignleft")},
        {QStringLiteral("Center"), QStringLiteral("text.aligncenter")},
        {QStringLiteral("Right"), QStringLiteral("text.alignright")},
        {QStringLiteral("Original"), QStringLiteral("photo")},
        {QStringLiteral("Icon"), QStringLiteral("app")},
        {QStringLiteral("Icon Only"), QStringLiteral("app")},
        {QStringLiteral("Small"), QStringLiteral("s.square")},
        {QStringLiteral("Medium"), QStringLiteral("m.square")},
        {QStringLiteral("Large"), QStringLiteral("l.square")},
        {QStringLiteral("Full Width"), QStringLiteral("arrow.left.and.right.square")},
        {QStringLiteral("Show as Link"), QStringLiteral("link")},
        {QStringLiteral("Show as Preview Card"), QStringLiteral("text.below.photo")},
        {QStringLiteral("Insert Row Above"), QStringLiteral("arrow.up.to.line")},
        {QStringLiteral("Insert Row Below"), QStringLiteral("arrow.down.to.line")},
        {QStringLiteral("Insert Column Left"), QStringLiteral("arrow.left.to.line")},
        {QStringLiteral("Insert Column Right"), QStringLiteral("arrow.right.to.line")},
        {QStringLiteral("Delete Row"), QStringLiteral("trash")},
        {QStringLiteral("Delete Column"), QStringLiteral("trash")},
        {QStringLiteral("Move Row Up"), QStringLiteral("arrow.up")},
        {QStringLiteral("Move Row Down"), QStringLiteral("arrow.down")},
        {QStringLiteral("Move Column Left"), QStringLiteral("arrow.left")},
        {QStringLiteral("Move Column Right"), QStringLiteral("arrow.right")},
        {QStringLiteral("Align Left"), QStringLiteral("text.alignleft")},
        {QStringLiteral("Align Center"), QStringLiteral("text.aligncenter")},
        {QStringLiteral("Align Right"), QStringLiteral("text.alignright")},
        {QStringLiteral("Fit Width to Content"), QStringLiteral("arrow.left.and.right")},
        {QStringLiteral("Fit All Columns to Content"), QStringLiteral("arrow.left.and.right.square")},
        {QStringLiteral("Edit as Markdown"), QStringLiteral("chevron.left.forwardslash.chevron.right")},
    };
    return table;
}

// The glyphs are drawn on a 16 × 16 grid scaled into the box.
void line(QPainter& p, double x1, double y1, double x2, double y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }

// `direction` must have length 1, since it is scaled directly into the barbs: 3.5 units back from
// the tip and 3 to either side. For a tip at (8, 2) pointing up, (0, -1), the stroke runs (11,
// 5.5), (8, 2), (5, 5.5).
void arrowHead(QPainter& p, QPointF tip, QPointF direction) {
    const QPointF back = tip - direction * 3.5;
    const QPointF side(-direction.y() * 3, direction.x() * 3);
    p.drawPolyline(QPolygonF{back + side, tip, back - side});
}

void arrow(QPainter& p, QPointF from, QPointF to) {
    p.drawLine(from, to);
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    // The head needs a unit vector, and two equal points would divide by zero.
    if (length > 0)
        arrowHead(p, to, d / length);
}

// Sizes are in grid units because the painter is already scaled, and a fractional `size` is cut to
// a whole number. The font stays changed on the painter until `paint` restores it; the text takes
// the pen's colour.
void letter(QPainter& p, const QString& text, const QRectF& box, int weight, bool italic = false, double size = 11) {
    QFont font = p.font();
    font.setPixelSize(int(size));
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    p.setFont(font);
    p.drawText(box, Qt::AlignCenter, text);
}

// Mode 0 aligns left at x = 2, 1 centres on x = 8, and any other value aligns right at x = 14. The
// second line, 8 wide, thus spans 2 to 10, 4 to 12 or 6 to 14.
void alignLines(QPainter& p, int mode) {
    const double widths[] = {12, 8, 12, 8};
    for (int i = 0; i < 4; ++i) {
        const double y = 3.5 + i * 3;
        const double w = widths[i];
        const double x = mode == 0 ? 2 : mode == 1 ? 8 - w / 2 : 14 - w;
        line(p, x, y, x + w, y);
    }
}

using Painter = void (*)(QPainter&);

// The lambdas capture nothing, which lets them convert to the plain `Painter` pointer. They draw
// in 16 × 16 coordinates and leave colour and line width to `paint`.
const QHash<QString, Painter>& glyphs() {
    static const QHash<QString, Painter> table{
        {QStringLiteral("textformat"), [](QPainter& p) { letter(p, QStringLiteral("Aa"), {0, 0, 16, 16}, 600); }},
        {QStringLiteral("bold"), [](QPainter& p) { letter(p, QStringLiteral("B"), {0, 0, 16, 16}, 800, false, 13); }},
        {QStringLiteral("italic"), [](QPainter& p) { letter(p, QStringLiteral("I"), {0, 0, 16, 16}, 500, true, 13); }},
        {QStringLiteral("textformat.size"),
         [](QPainter& p) {
             // The small A's box is centred at y = 10 against 8 for the large one, which lowers it
             // towards a shared baseline.
             letter(p, QStringLiteral("A"), {4, 0, 12, 16}, 600, false, 13);
             letter(p, QStringLiteral("A"), {0, 4, 7, 12}, 600, false, 8);
         }},
        {QStringLiteral("list.bullet"),
         [](QPainter& p) {
             for (int i = 0; i < 3; ++i) {
                 // No brush is set, but the 1.4 wide pen reaches 0.7 inwards from a radius of 0.8,
                 // so the ring looks like a solid dot.
                 p.drawEllipse(QPointF(3, 4 + i * 4), 0.8, 0.8);
                 line(p, 6, 4 + i * 4, 14, 4 + i * 4);
             }
         }},
        {QStringLiteral("list.number"),
         [](QPainter& p) {
             for (int i = 0; i < 3; ++i) {
                 // The box is 5 high and starts 2.5 above the row's line, so each digit is centred
                 // on it: the second box runs from 5.5 to 10.5 around y = 8.
                 letter(p, QString::number(i + 1), {0, 1.5 + i * 4, 5, 5}, 600, false, 5);
                 line(p, 6, 4 + i * 4, 14, 4 + i * 4);
             }
         }},
        {QStringLiteral("photo"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 2, 2);
             p.drawPolyline(QPolygonF{{3, 11.5}, {6.5, 7.5}, {9, 10}, {10.5, 8.5}, {13, 11.5}});
             p.drawEllipse(QPointF(11, 5.8), 1, 1);
         }},
        {QStringLiteral("rectangle.portrait"), [](QPainter& p) { p.drawRoundedRect(QRectF(4, 1.5, 8, 13), 2, 2); }},
        {QStringLiteral("text.alignleft"), [](QPainter& p) { alignLines(p, 0); }},
        {QStringLiteral("text.aligncenter"), [](QPainter& p) { alignLines(p, 1); }},
        {QStringLiteral("text.alignright"), [](QPainter& p) { alignLines(p, 2); }},
        {QStringLiteral("app"), [](QPainter& p) { p.drawRoundedRect(QRectF(2, 2, 12, 12), 3.5, 3.5); }},
        {QStringLiteral("s.square"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
             letter(p, QStringLiteral("S"), {0, 0, 16, 16}, 700, false, 9);
         }},
        {QStringLiteral("m.square"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
             letter(p, QStringLiteral("M"), {0, 0, 16, 16}, 700, false, 9);
         }},
        {QStringLiteral("l.square"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
             letter(p, QStringLiteral("L"), {0, 0, 16, 16}, 700, false, 9);
         }},
        {QStringLiteral("arrow.left.and.right"),
         [](QPainter& p) {
             arrow(p, {8, 8}, {1.5, 8});
             arrow(p, {8, 8}, {14.5, 8});
         }},
        {QStringLiteral("arrow.left.and.right.square"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
             // The tips stop at 4 and 12 to stay inside the frame, and the barbs reach back to 7.5
             // and 8.5, so the two heads don't cross.
             arrow(p, {8, 8}, {4, 8});
             arrow(p, {8, 8}, {12, 8});
         }},
        {QStringLiteral("link"),
         [](QPainter& p) {
             p.save();
             // Moving the origin to the centre first makes the rotation turn about the middle of
             // the grid. The two capsules overlap by 2 units there, from -1 to 1, and rise to the
             // right.
             p.translate(8, 8);
             p.rotate(-45);
             p.drawRoundedRect(QRectF(-7, -2.5, 8, 5), 2.5, 2.5);
             p.drawRoundedRect(QRectF(-1, -2.5, 8, 5), 2.5, 2.5);
             p.restore();
         }},
        {QStringLiteral("text.below.photo"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(2.5, 1.5, 11, 8), 1.5, 1.5);
             p.drawPolyline(QPolygonF{{4, 8}, {6.5, 5}, {8.5, 7}, {10, 5.5}, {12, 8}});
             line(p, 3, 12, 13, 12);
             line(p, 3, 14.5, 10, 14.5);
         }},
        {QStringLiteral("arrow.up.to.line"),
         [](QPainter& p) {
             line(p, 2.5, 2, 13.5, 2);
             // The tip stops 3 units short of the bar so that the two strokes stay apart; the
             // other three bar arrows keep the same gap.
             arrow(p, {8, 14}, {8, 5});
         }},
        {QStringLiteral("arrow.down.to.line"),
         [](QPainter& p) {
             line(p, 2.5, 14, 13.5, 14);
             arrow(p, {8, 2}, {8, 11});
         }},
        {QStringLiteral("arrow.left.to.line"),
         [](QPainter& p) {
             line(p, 2, 2.5, 2, 13.5);
             arrow(p, {14, 8}, {5, 8});
         }},
        {QStringLiteral("arrow.right.to.line"),
         [](QPainter& p) {
             line(p, 14, 2.5, 14, 13.5);
             arrow(p, {2, 8}, {11, 8});
         }},
        {QStringLiteral("trash"),
         [](QPainter& p) {
             line(p, 2, 3.5, 14, 3.5);
             p.drawPolyline(QPolygonF{{6, 3.5}, {6, 1.5}, {10, 1.5}, {10, 3.5}});
             // Left open at the top, where the lid line at y = 3.5 closes it.
             p.drawPolyline(QPolygonF{{3.5, 3.5}, {4.5, 14.5}, {11.5, 14.5}, {12.5, 3.5}});
         }},
        {QStringLiteral("arrow.up"), [](QPainter& p) { arrow(p, {8, 14}, {8, 2}); }},
        {QStringLiteral("arrow.down"), [](QPainter& p) { arrow(p, {8, 2}, {8, 14}); }},
        {QStringLiteral("arrow.left"), [](QPainter& p) { arrow(p, {14, 8}, {2, 8}); }},
        {QStringLiteral("arrow.right"), [](QPainter& p) { arrow(p, {2, 8}, {14, 8}); }},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"),
         [](QPainter& p) {
             p.drawPolyline(QPolygonF{{5, 4}, {1.5, 8}, {5, 12}});
             p.drawPolyline(QPolygonF{{11, 4}, {14.5, 8}, {11, 12}});
             line(p, 9.5, 3, 6.5, 13);
         }},
    };
    return table;
}

}  // namespace

std::optional<QString> forTitle(const QString& englishTitle) {
    // Covers "H1" and the like without a table entry for each level. The size test comes first so
    // that an empty or one-letter title is not indexed out of range; "H10" has three characters
    // and falls through to the table.
    if (englishTitle.size() == 2 && englishTitle[0] == u'H' && englishTitle[1].isDigit())
        return QStringLiteral("textformat.size");
    const auto it = titleTable().constFind(englishTitle);
    if (it == titleTable().constEnd())
        return std::nullopt;
    return *it;
}

bool hasGlyph(const QString& symbol) { return glyphs().contains(symbol); }

// An unknown symbol draws nothing and leaves the painter untouched. Otherwise the glyph fills the
// largest square centred in `box`, and the painter gets its old state back.
void paint(QPainter& painter, const QString& symbol, const QRectF& box, const QColor& color) {
    const auto it = glyphs().constFind(symbol);
    if (it == glyphs().constEnd())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(box.width(), box.height());
    // Must precede the scaling, as the offset is in the box's units. A 24 × 16 box at the origin
    // gives side 16, an offset of (4, 0) and scale 1.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 16, side / 16);
    // The width is in grid units and grows with the glyph: 2.8 in a 32 unit box.
    QPen pen(color, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // Without this, the caller's brush would fill the frames and circles.
    painter.setBrush(Qt::NoBrush);
    (*it)(painter);
    painter.restore();
}

// Returns a null icon for an unknown symbol. `pixelSize` is the logical side length; the pixmap
// holds twice that in each direction to stay sharp on high-density screens, so 16 gives 32 × 32
// pixels.
QIcon icon(const QString& symbol, const QColor& color, int pixelSize) {
    if (!hasGlyph(symbol))
        return {};
    QPixmap pixmap(pixelSize * 2, pixelSize * 2);
    // With the ratio set before the painter starts, drawing uses logical coordinates, and the box
    // below is `pixelSize` wide, not double.
    pixmap.setDevicePixelRatio(2);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, symbol, QRectF(0, 0, pixelSize, pixelSize), color);
    // Painting has to finish before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace scrivlet::MenuSymbols

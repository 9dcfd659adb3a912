/*
 * Writes a deck as a PowerPoint package: a zip of XML parts tied together by relationship files.
 * writePptx takes the slides in turn; buildSlide stacks a slide's contents from the top down,
 * estimating heights with Qt's font metrics, and SlideBuilder turns them into shape XML. The loop
 * also gathers pictures, content types, slide ids and relationships, which are written after it. A
 * part's name and relationship id must agree wherever they are mentioned, so both come from shared
 * counters. The zip is completed in memory before the file is written.
 */
#include "PptxWriter.h"

#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Slides/QDFThemeColors.h"
#include "OrvelBramil/Slides/SlideCanvas.h"
#include "RazadUved/Container/ZipWriter.h"
#include "RazadUved/XML/XMLEscape.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace orvel::decktool {

using namespace Qt::StringLiterals;

namespace {

// The slide is laid out on the canvas's 960 x 540 points; one point is 12,700 EMU.
constexpr double kWidth = 960, kHeight = 540;
constexpr long long kEmu = 12700;
// The padding of the note naming what is not drawn, as the canvas pads it.
constexpr QSizeF kChipInsets(8, 4);

// Rounds to a whole number, as the format's coordinates are integers: 76.8 points give 975360.
std::string emu(double points) { return std::to_string(std::llround(points * kEmu)); }
// Text taken from the deck has to pass through here before it goes between tags, or a `<` or `&`
// in it would break the part. The result is UTF-8, as kHeader declares.
std::string esc(const QString& text) { return razad::XML::escape(text.toStdString()); }
// Six upper-case digits without the leading #, so #2563b8 gives 2563B8. The colour's alpha is
// dropped here; SlideBuilder::alpha writes it as an element of its own.
std::string hex(const QColor& colour) {
    return colour.name(QColor::HexRgb).mid(1).toUpper().toStdString();
}

// Begins with a space so that it can directly follow the name of a root element, as in "<p:sld" +
// kNamespaces.
const char* kNamespaces =
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
    R"( xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";

// An XML declaration must be the first thing in a part, so this goes in front of the root element
// and nothing may precede it.
const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Measures wrapped text as the canvas sets it, to stack the boxes.
double textHeight(const QString& text, double pixels, double width, int maxLines, bool bold = false,
                  bool mono = false) {
    // A slide point is measured as one pixel, which keeps the result independent of the screen's
    // resolution. setPixelSize needs a size above zero, hence the floor of 1.
    QFont font = QFontDatabase::systemFont(mono ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setBold(bold);
    const QFontMetricsF metrics(font);
    // The rectangle is a million units tall, so the width alone decides where the text wraps.
    const double full = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
    // The cap bounds the box and not the text, which is still written in full. With a line spacing
    // of 33 and maxLines 4, a long title gets 132 + 4 = 136 points; a maxLines of 0 means no cap.
    // The 4 added at the end is slack for a reader whose font runs slightly larger.
    const double limit = maxLines > 0 ? metrics.lineSpacing() * maxLines : full;
    return std::min(full, limit) + 4;
}

// The paragraph properties of a paragraph whose first strong character is
// right-to-left, as the canvas lays it out: read from the right edge, which
// it is aligned to. Beside one, a left-to-right paragraph says so (a reader
// carries one paragraph's direction into the next that does not); in a text
// body without one, it keeps the reader's defaults.
std::string direction(const QString& text, bool besideRightToLeft) {
    // Qt decides this by the first strong character, so digits or punctuation at the start do not
    // count.
    if (text.isRightToLeft())
        return " rtl=\"1\" algn=\"r\"";
    return besideRightToLeft ? " rtl=\"0\"" : "";
}

// A stretch of text in one style; `size` is in points. Callers fill it by position, as in {text,
// 12, colour, false, false, true} for monospaced text, so the order of the members is part of its
// interface.
struct Run {
    QString text;
    double size = 13;
    QColor colour;
    bool bold = false;
    bool italic = false;
    bool mono = false;
};

// One paragraph of a text box. `bulletColour` is read just when `bullet` is set, so a plain
// paragraph can leave it out.
struct Paragraph {
    Paragraph(std::vector<Run> r, bool b = false, QColor colour = {}) : runs(std::move(r)), bullet(b), bulletColour(colour) {}
    Paragraph(std::initializer_list<Run> r) : runs(r) {}
    std::vector<Run> runs;
    bool bullet = false;
    QColor bulletColour;
};

// Collects the shapes of one slide as XML. Each call to textBox, table or picture appends to
// `shapes_`, so later calls are drawn over earlier ones; xml() then wraps what has been gathered
// in the slide's background and root elements. Positions and sizes are in slide points, and the
// caller does the layout.
class SlideBuilder {
public:
    SlideBuilder(const QDFThemeColors& colours) : colours_(colours) {}

    // `inset` pads the text on all four sides, unless `chip` gives a capsule's
    // own (8 left and right, 4 top and bottom) with text on one line at its set
    // size: a reader's shrink-to-fit would halve the text of a box so small.
    void textBox(double x, double y, double w, double h, const std::vector<Paragraph>& paragraphs,
                 const std::optional<QColor>& fill = std::nullopt, bool rounded = false, double inset = 0,
                 bool chip = false) {
        // The id must be unique within the slide, so text boxes, tables and pictures draw on the
        // same counter.
        const std::string id = std::to_string(nextID_++);
        // A rounded box up to 24 points high gets half its height as radius, which makes its ends
        // semicircles; a taller one gets 6-point corners. A height of 20 gives radius 10, a height
        // of 100 gives 6.
        shapes_ += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + id + "\" name=\"Text " + id + "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>" +
                   transform(x, y, w, h) + geometry(rounded ? (h <= 24 ? h / 2 : 6) : 0, w, h);
        shapes_ += fill ? "<a:solidFill><a:srgbClr val=\"" + hex(*fill) + "\">" + alpha(*fill) + "</a:srgbClr></a:solidFill>"
                        : std::string("<a:noFill/>");
        // The insets are part of the shape's size: a box with inset 10 leaves its text 20 points
        // less in width and in height, which the caller has to allow for when it measures.
        const std::string across = emu(chip ? kChipInsets.width() : inset);
        const std::string down = emu(chip ? kChipInsets.height() : inset);
        // Ordinary boxes wrap their text and let the reader shrink it when it runs over, since its
        // fonts may be wider than the ones measured here.
        shapes_ += "<a:ln><a:noFill/></a:ln></p:spPr><p:txBody><a:bodyPr wrap=\"" + std::string(chip ? "none" : "square") +
                   "\" lIns=\"" + across + "\" tIns=\"" + down + "\" rIns=\"" + across + "\" bIns=\"" + down +
                   "\" anchor=\"t\">" + (chip ? "<a:noAutofit/>" : "<a:normAutofit/>") + "</a:bodyPr><a:lstStyle/>";
        // A direction belongs to a paragraph and not to a run, so the runs are joined before it is
        // judged. A neutral first run, such as an opening quotation mark, then does not settle it.
        const auto textOf = [](const Paragraph& paragraph) {
            QString text;
            for (const Run& run : paragraph.runs)
                text += run.text;
            return text;
        };
        // Has to be known before the first paragraph is written, as one right-to-left paragraph
        // changes what its left-to-right neighbours must state, including those ahead of it.
        const bool anyRightToLeft = std::any_of(paragraphs.begin(), paragraphs.end(),
                                                [&](const Paragraph& p) { return textOf(p).isRightToLeft(); });
        for (const Paragraph& paragraph : paragraphs) {
            shapes_ += "<a:p>";
            const std::string flow = direction(textOf(paragraph), anyRightToLeft);
            // The properties element has to come before the runs. A bullet hangs: the text starts
            // 14 points in and the first line is pulled back by the same 14, so wrapped lines
            // align with the text and not with the dot. Callers measure bullet text on a width
            // less 14 to match.
            if (paragraph.bullet)
                shapes_ += "<a:pPr marL=\"" + emu(14) + "\" indent=\"-" + emu(14) + "\"" + flow + "><a:buClr><a:srgbClr val=\"" +
                           hex(paragraph.bulletColour) + "\"/></a:buClr><a:buFont typeface=\"Arial\"/><a:buChar char=\"&#8226;\"/></a:pPr>";
            else if (!flow.empty())
                shapes_ += "<a:pPr" + flow + "/>";
            for (const Run& run : paragraph.runs) {
                // Font sizes are in hundredths of a point: 13 becomes 1300.
                shapes_ += "<a:r><a:rPr lang=\"en-US\" sz=\"" + std::to_string(std::lround(run.size * 100)) + "\" b=\"" +
                           (run.bold ? "1" : "0") + "\" i=\"" + (run.italic ? "1" : "0") + "\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"" +
                           hex(run.colour) + "\"/></a:solidFill>";
                // A run without a typeface of its own takes the theme's font, so just the
                // monospaced ones name one.
                if (run.mono)
                    shapes_ += "<a:latin typeface=\"Courier New\"/>";
                shapes_ += "</a:rPr><a:t>" + esc(run.text) + "</a:t></a:r>";
            }
            shapes_ += "</a:p>";
        }
        shapes_ += "</p:txBody></p:sp>";
    }

    // Adds a table of up to `maxRows` body rows, with a head row on top when the table has column
    // names. Further rows are left out without a mark. Rows may differ in length; the grid takes
    // the widest.
    void table(double x, double y, double w, const QDFDocument::Table& table, int maxRows) {
        const QList<QStringList> rows = table.rows.mid(0, maxRows);
        // The head can be shorter than the rows or missing, so the count starts from it and grows:
        // 2 names over a row of 3 cells make 3 columns.
        qsizetype columns = table.columns.size();
        for (const QStringList& row : rows)
            columns = std::max(columns, row.size());
        // A grid without columns has nothing to draw, and the width is divided by this count
        // below.
        if (columns == 0)
            return;
        // buildSlide moves down by 18 for each row as well, so the two figures have to change
        // together.
        const double rowHeight = 18;
        // The head counts as a row: 10 rows with a head, cut to 8, give 9 rows and a height of 162
        // points.
        const int rowCount = int(rows.size()) + (table.columns.isEmpty() ? 0 : 1);
        const double h = rowHeight * rowCount;
        shapes_ += "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + std::to_string(nextID_++) +
                   "\" name=\"Table\"/><p:cNvGraphicFramePr><a:graphicFrameLocks noGrp=\"1\"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>"
                   "<p:xfrm><a:off x=\"" + emu(x) + "\" y=\"" + emu(y) + "\"/><a:ext cx=\"" + emu(w) + "\" cy=\"" + emu(h) +
                   "\"/></p:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr/><a:tblGrid>";
        for (qsizetype i = 0; i < columns; ++i)
            shapes_ += "<a:gridCol w=\"" + emu(w / double(columns)) + "\"/>";
        shapes_ += "</a:tblGrid>";
        // Head and body cells share this fill at 65% opacity; the head is told apart by its bold
        // type and its colour.
        QColor fill = colours_.surface;
        // Writes one row with exactly `columns` cells, because each row has to match the grid
        // declared above.
        const auto addRow = [&](const QStringList& cells, bool head) {
            shapes_ += "<a:tr h=\"" + emu(rowHeight) + "\">";
            for (qsizetype i = 0; i < columns; ++i) {
                // A row shorter than the grid is filled up with empty cells.
                const QString text = i < cells.size() ? cells[i] : QString();
                // A cell is a text body of its own with one paragraph, so there is no neighbour
                // whose direction could carry over.
                const std::string flow = direction(text, false);
                shapes_ += "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p>" + (flow.empty() ? std::string() : "<a:pPr" + flow + "/>") +
                           "<a:r><a:rPr lang=\"en-US\" sz=\"1000\" b=\"" +
                           std::string(head ? "1" : "0") + "\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"" +
                           hex(head ? colours_.title : colours_.body) + "\"/></a:solidFill></a:rPr><a:t>" + esc(text) +
                           "</a:t></a:r></a:p></a:txBody><a:tcPr marL=\"" + emu(5) + "\" marR=\"" + emu(5) + "\" marT=\"" +
                           emu(3) + "\" marB=\"" + emu(3) + "\"><a:solidFill><a:srgbClr val=\"" + hex(fill) +
                           "\"><a:alpha val=\"65000\"/></a:srgbClr></a:solidFill></a:tcPr></a:tc>";
            }
            shapes_ += "</a:tr>";
        };
        if (!table.columns.isEmpty())
            addRow(table.columns, true);
        for (const QStringList& row : rows)
            addRow(row, false);
        shapes_ += "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
    }

    // `relationship` is the bare id, such as rId2, that the slide's relationship file maps to the
    // image part. The picture is stretched to fill w by h, so the caller must pass a size in the
    // picture's own proportions.
    void picture(double x, double y, double w, double h, const std::string& relationship) {
        shapes_ += "<p:pic><p:nvPicPr><p:cNvPr id=\"" + std::to_string(nextID_++) +
                   "\" name=\"Picture\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>"
                   "<p:blipFill><a:blip r:embed=\"" + relationship + "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>" +
                   transform(x, y, w, h) + geometry(6, w, h) + "</p:spPr></p:pic>";
    }

    // Can be called once the shapes are in; it changes nothing and returns a complete part. The
    // enclosing shape group takes id 1.
    std::string xml() const {
        return std::string(kHeader) + "<p:sld" + kNamespaces + "><p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"" +
               hex(colours_.background) + "\"/></a:solidFill><a:effectLst/></p:bgPr></p:bg><p:spTree><p:nvGrpSpPr>"
               "<p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
               "<a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>" +
               shapes_ + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
    }

private:
    // Used for text boxes and pictures. The frame of a table takes its position in the p:
    // namespace instead, so table() writes its own.
    static std::string transform(double x, double y, double w, double h) {
        return "<a:xfrm><a:off x=\"" + emu(x) + "\" y=\"" + emu(y) + "\"/><a:ext cx=\"" + emu(w) + "\" cy=\"" + emu(h) +
               "\"/></a:xfrm>";
    }
    // A rectangle whose corners have `radius` points, as the canvas rounds them.
    static std::string geometry(double radius, double w, double h) {
        // A radius of 0 stands for square corners and picks the plain rectangle, which has no
        // adjustment to set.
        if (radius <= 0)
            return "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>";
        // The format gives the corner as a share of the shorter side, in 100,000ths, up to 50,000
        // for a half circle. Radius 6 on a box 100 high gives 6000; radius 10 on one 20 high gives
        // 50000, a capsule. The floor of 1 keeps a flat or empty box from dividing by zero.
        const long adjust = std::min(50000L, std::lround(radius / std::max(1.0, std::min(w, h)) * 100000));
        return "<a:prstGeom prst=\"roundRect\"><a:avLst><a:gd name=\"adj\" fmla=\"val " + std::to_string(adjust) +
               "\"/></a:avLst></a:prstGeom>";
    }
    // A child element for srgbClr in 100,000ths of full opacity, so 0.12 comes out near 12000. An
    // opaque colour needs none and yields an empty string.
    static std::string alpha(const QColor& colour) {
        return colour.alpha() == 255 ? std::string()
                                     : "<a:alpha val=\"" + std::to_string(std::lround(colour.alphaF() * 100000)) + "\"/>";
    }

    QDFThemeColors colours_;
    std::string shapes_;
    // Starts at 2 because xml() gives id 1 to the group that holds the shapes.
    int nextID_ = 2;
};

// Takes the colour by value, so the theme's own colour keeps its opacity.
QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(float(opacity));
    return colour;
}

// What buildSlide hands back: the slide part, and the pictures its relationship file must list. By
// then the first half of a media entry holds both the id and the file name, joined by a bar, as in
// rId2|image1.png.
struct BuiltSlide {
    std::string xml;
    std::vector<std::pair<std::string, QByteArray>> media;  // relationship id, PNG bytes
};

// Lays out one slide in a fixed order: title, subtitle, text, bullets, quote, metric, code, table,
// picture, note. `y` is the top of the next box, and content that would start too near the bottom
// edge is left out. `mediaCounter` and `allMedia` run on from slide to slide, because image names
// are shared by the whole package.
BuiltSlide buildSlide(const QJsonObject& slide, const QDFThemeColors& c, const std::optional<QString>& baseDirectory,
                      int& mediaCounter, std::vector<std::pair<std::string, QByteArray>>& allMedia) {
    SlideBuilder builder(c);
    BuiltSlide built;
    // With a width of 960 the margin is 76.8 points, which leaves 806.4 for the content.
    const double pad = kWidth * 0.08, w = kWidth - 2 * pad, spacing = 14;
    double y = pad;
    const auto box = [&](double h, const std::vector<Paragraph>& paragraphs, std::optional<QColor> fill = {},
                         bool rounded = false, double inset = 0) {
        // Nothing starts below 540 - 38.4 = 501.6. `y` stays put when a box is dropped, so a box
        // after it is tested against the same position and dropped too.
        if (y >= kHeight - pad / 2)
            return;
        // A box that starts high enough but is too tall is cut to end 8 points above the edge: at
        // y = 490 it gets at most 42. The test above guarantees that more than 30 points are left,
        // so the height stays positive.
        h = std::min(h, kHeight - y - 8);
        builder.textBox(pad, y, w, h, paragraphs, fill, rounded, inset);
        y += h + spacing;
    };
    const QString title = QDFDocument::title(slide);
    // A one-line title measured at 37 points moves `y` from 76.8 to 127.8, the spacing of 14
    // included.
    box(textHeight(title, 28, w, 4, true), {{{{title, 28, c.title, true}}}});
    if (const auto subtitle = QDFDocument::subtitle(slide))
        box(textHeight(*subtitle, 15, w, 3), {{{{*subtitle, 15, c.muted}}}});
    if (const auto body = QDFDocument::plainText(slide.value("text"_L1)); body && !body->isEmpty())
        box(textHeight(*body, 13, w, 12), {{{{*body, 13, c.body}}}});
    // The first 12 bullets are kept and share one box, so they flow as paragraphs of a single
    // text.
    if (const QStringList bullets = QDFDocument::bullets(slide).mid(0, 12); !bullets.isEmpty()) {
        std::vector<Paragraph> paragraphs;
        double h = 0;
        for (const QString& bullet : bullets) {
            paragraphs.push_back({{{bullet, 13, c.body}}, true, c.accent});
            // Measured on the width less the 14-point hanging indent that textBox writes, and with
            // up to 4 lines a bullet. The extra 4 leaves room between bullets.
            h += textHeight(bullet, 13, w - 14, 4) + 4;
        }
        box(h, paragraphs);
    }
    if (const auto quote = QDFDocument::quote(slide)) {
        std::vector<Paragraph> paragraphs{{{{u"\u201C"_s + quote->text + u"\u201D"_s, 15, c.body, false, true}}}};
        // Measured with the quotation marks in place, since they can push the last word onto
        // another line.
        double h = textHeight(paragraphs[0].runs[0].text, 15, w, 6);
        if (quote->attribution) {
            // The attribution is a second paragraph of the same box, with a fixed 16 points for
            // its one line of 10-point text.
            paragraphs.push_back({{{u"\u2014 "_s + *quote->attribution, 10, c.muted}}});
            h += 16;
        }
        box(h, paragraphs);
    }
    if (const auto metric = QDFDocument::metric(slide)) {
        std::vector<Paragraph> paragraphs{{{{metric->value, 44, c.accent, true}}}};
        // Value and label get fixed heights, 56 for the 44-point figure and 20 for the label, so a
        // metric with a label takes 76 points without measuring.
        double h = 56;
        if (metric->label) {
            paragraphs.push_back({{{*metric->label, 13, c.muted, true}}});
            h += 20;
        }
        box(h, paragraphs);
    }
    // The inset of 10 on each side takes 20 from the width used for wrapping, and the same 20 is
    // added back to the height.
    if (const auto code = QDFDocument::code(slide))
        box(textHeight(*code, 13, w - 20, 16, false, true) + 20, {{{{*code, 12, c.body, false, false, true}}}},
            faded(c.surface, 0.7), true, 10);
    // Tables, pictures and the note do not go through `box`, so they repeat its test for room and
    // advance `y` themselves where something follows.
    if (const auto table = QDFDocument::table(slide); table && y < kHeight - pad / 2) {
        builder.table(pad, y, w, *table, 8);
        // Repeats the height that table() works out, with the same limit of 8 rows. Three rows and
        // a head take 4 * 18 = 72 points, plus the spacing.
        y += 18 * (std::min<qsizetype>(8, table->rows.size()) + (table->columns.isEmpty() ? 0 : 1)) + spacing;
    }
    if (const auto source = QDFDocument::imagePath(slide); source && y < kHeight - pad / 2) {
        if (const auto image = SlideCanvas::findPicture(*source, baseDirectory, true).image) {
            // The largest size in the picture's proportions that fits the text width and 180
            // points, or less near the bottom. A 1600 x 900 picture becomes 320 x 180; a small one
            // is enlarged to fit. Only the drawn size changes, as the full picture is what gets
            // embedded.
            const QSizeF size = QSizeF(image->size()).scaled(QSizeF(w, std::min(180.0, kHeight - y - 8)), Qt::KeepAspectRatio);
            QByteArray png;
            QBuffer sink(&png);
            sink.open(QIODevice::WriteOnly);
            image->save(&sink, "PNG");
            // rId1 is the slide's layout in writePptx, so pictures are numbered from rId2. The id
            // has to be unique within the slide, not in the package.
            const std::string id = "rId" + std::to_string(built.media.size() + 2);
            built.media.push_back({id, png});
            // The counter goes up first, so names start at image1.png and carry on over later
            // slides. Both lists hold the same QByteArray, which shares its bytes and does not
            // copy them.
            allMedia.push_back({"image" + std::to_string(++mediaCounter) + ".png", png});
            // The file name is joined on after `allMedia` has been given it; writePptx splits the
            // entry at the bar. The shape below needs the bare `id`.
            built.media.back().first = id + "|" + allMedia.back().first;
            builder.picture(pad, y, size.width(), size.height(), id);
            y += size.height() + spacing;
        } else {
            // When no picture is found, its path is shown in a faded box in its place, so the
            // slide still tells what belongs there.
            box(32, {{{{*source, 10, c.muted}}}}, faded(c.surface, 0.5), true, 10);
        }
    }
    if (const QString note = SlideCanvas::notDrawnNote(slide); !note.isEmpty() && y < kHeight - pad / 2) {
        // A capsule as wide as its text, as the canvas and the pdf draw it.
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPixelSize(10);
        font.setWeight(QFont::Medium);
        const QFontMetricsF metrics(font);
        // The added 1 leaves room for rounding, so the last letter stays inside. A long note stops
        // at the text width less the two side insets, which keeps the capsule within the margins.
        const double width = std::min(metrics.horizontalAdvance(note) + 1, w - 2 * kChipInsets.width());
        // Height and width are the text plus its insets, matching what textBox writes for a chip.
        // `y` is not advanced, as this is the last thing on the slide.
        builder.textBox(pad, y, width + 2 * kChipInsets.width(), metrics.height() + 2 * kChipInsets.height(),
                        {{{{note, 10, c.accent}}}}, faded(c.accent, 0.12), true, 0, true);
    }
    built.xml = builder.xml();
    return built;
}

// A minimal theme that slides and notes pages can both use. Slide text and fills carry explicit
// colours, so this palette does not follow the deck's own theme.
std::string themeXML() {
    std::string scheme;
    // The two lists run in parallel, and the order is the one the format's schema fixes for a
    // colour scheme, so an entry must not be moved or left out.
    const char* names[] = {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};
    const char* values[] = {"000000", "FFFFFF", "1F2937", "F9FAFB", "2563B8", "B85A2E", "0F6688", "6B7280", "10B981", "F59E0B", "2563B8", "7C3AED"};
    for (int i = 0; i < 12; ++i)
        scheme += std::string("<a:") + names[i] + "><a:srgbClr val=\"" + values[i] + "\"/></a:" + names[i] + ">";
    // phClr stands for the colour of whichever shape uses the style. The format asks for at least
    // three fills, lines, effects and background fills, which is why the same entry is repeated
    // three times below.
    const std::string fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    const std::string line = "<a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>";
    return std::string(kHeader) +
           R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Deck"><a:themeElements><a:clrScheme name="Deck">)" +
           scheme +
           R"(</a:clrScheme><a:fontScheme name="Deck"><a:majorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme><a:fmtScheme name="Deck"><a:fillStyleLst>)" +
           fill + fill + fill + "</a:fillStyleLst><a:lnStyleLst>" + line + line + line +
           "</a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>" +
           fill + fill + fill + "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
}

// Builds a .rels part. Each pair is an id and "type|target". The values are written without
// escaping, so they must hold no XML special characters; the callers pass fixed strings and
// counters.
std::string relationships(const std::vector<std::pair<std::string, std::string>>& rels) {
    std::string xml = std::string(kHeader) + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& [id, typeAndTarget] : rels) {
        // Splits at the first bar, so the type must not contain one. Targets are relative to the
        // folder of the part that owns the file, hence the ../ in those of slides and notes.
        const auto bar = typeAndTarget.find('|');
        xml += "<Relationship Id=\"" + id + "\" Type=\"" + typeAndTarget.substr(0, bar) + "\" Target=\"" +
               typeAndTarget.substr(bar + 1) + "\"/>";
    }
    return xml + "</Relationships>";
}

// Common start of the relationship types. Core properties use a different base and spell theirs
// out in full.
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The speaker notes of a slide: its "notes" member when that is a non-empty string.
std::optional<QString> notesOf(const QJsonObject& slide) {
    // A missing member and one of another type both end up as no notes, and the slide then gets no
    // notes page.
    const QJsonValue notes = slide.value("notes"_L1);
    if (notes.type() != QJsonValue::String || notes.toString().isEmpty())
        return std::nullopt;
    return notes.toString();
}

// A placeholder of a notes page: the slide's picture above, the notes below
// (on a 540 x 720 pt page), with the notes' paragraphs when given.
std::string notesPlaceholder(int id, bool body, const QString& notes = {}) {
    // One function serves both placeholders, chosen by `body`. The body's type string closes its
    // own quote to bring in idx="1" as a second attribute. The picture is 450 x 253.125 points,
    // which is the slide's 16:9, and both placeholders are centred on the 540-point width: 45 +
    // 450 + 45 and 54 + 432 + 54.
    std::string xml = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" +
                      (body ? "Notes Placeholder" : "Slide Image Placeholder") + "\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"" +
                      (body ? "body\" idx=\"1" : "sldImg") + "\"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" +
                      emu(body ? 54 : 45) + "\" y=\"" + emu(body ? 342 : 54) + "\"/><a:ext cx=\"" + emu(body ? 432 : 450) +
                      "\" cy=\"" + emu(body ? 324 : 253.125) + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>";
    if (body) {
        xml += "<p:txBody><a:bodyPr/><a:lstStyle/>";
        // Empty notes split into one empty line, so the notes master, which passes none, still
        // gets the one paragraph that a text body must have.
        const QStringList lines = notes.split(u'\n');
        const bool anyRightToLeft =
            std::any_of(lines.begin(), lines.end(), [](const QString& line) { return line.isRightToLeft(); });
        for (const QString& line : lines) {
            // A blank line has no text to judge a direction by and gets no run. Its
            // end-of-paragraph properties keep it as tall as 12-point text.
            const std::string flow = line.isEmpty() ? std::string() : direction(line, anyRightToLeft);
            xml += line.isEmpty() ? std::string("<a:p><a:endParaRPr lang=\"en-US\" sz=\"1200\"/></a:p>")
                                  : "<a:p>" + (flow.empty() ? std::string() : "<a:pPr" + flow + "/>") +
                                        "<a:r><a:rPr lang=\"en-US\" sz=\"1200\" dirty=\"0\"/><a:t>" + esc(line) + "</a:t></a:r></a:p>";
        }
        xml += "</p:txBody>";
    }
    return xml + "</p:sp>";
}

// The group takes id 1, so the placeholders passed in must use other ids; the callers give them 2
// and 3.
std::string notesTree(const std::string& placeholders) {
    return R"(<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>)" +
           placeholders + "</p:spTree></p:cSld>";
}

}  // namespace

// Returns nothing on success and a message for the user on failure. The whole package is made
// before the path is touched, so an exception while building it leaves a file already there as it
// was.
std::optional<QString> writePptx(const QDFDocument& deck, const QString& path, const std::optional<QString>& baseDirectory) {
    const QDFThemeColors colours = QDFThemeColors::forTheme(deck.themeID());
    QList<QJsonObject> slides = deck.slides();
    // A deck without slides still gives a presentation of one slide, with the deck's name as
    // title.
    if (slides.isEmpty())
        slides.append(QJsonObject{{"title"_L1, deck.name()}});
    try {
        razad::ZipWriter zip;
        const auto add = [&](const std::string& name, const std::string& text) { zip.add(name, razad::asBytes(text)); };
        // Both are filled by buildSlide over the whole loop, and the pictures are stored once it
        // has ended.
        int mediaCounter = 0;
        std::vector<std::pair<std::string, QByteArray>> media;
        std::string slideTypes, slideIDs;
        // rId1 to rId6 are taken here, so slides start at rId7. The master and the notes master
        // are named by id in presentation.xml below, so renumbering these means changing that part
        // too.
        std::vector<std::pair<std::string, std::string>> presentationRels{
            {"rId1", kRel + "slideMaster|slideMasters/slideMaster1.xml"},
            {"rId2", kRel + "theme|theme/theme1.xml"},
            {"rId3", kRel + "presProps|presProps.xml"},
            {"rId4", kRel + "viewProps|viewProps.xml"},
            {"rId5", kRel + "tableStyles|tableStyles.xml"},
            {"rId6", kRel + "notesMaster|notesMasters/notesMaster1.xml"}};
        const std::string notesType = "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml";
        for (qsizetype i = 0; i < slides.size(); ++i) {
            // Part names count from 1: the first slide is slide1.xml and its notes are
            // notesSlide1.xml, even when slides before it have no notes.
            const std::string n = std::to_string(i + 1);
            BuiltSlide built = buildSlide(slides[i], colours, baseDirectory, mediaCounter, media);
            add("ppt/slides/slide" + n + ".xml", built.xml);
            // The layout has to stay first as rId1, because buildSlide numbers its pictures from
            // rId2.
            std::vector<std::pair<std::string, std::string>> rels{{"rId1", kRel + "slideLayout|../slideLayouts/slideLayout1.xml"}};
            // An entry such as rId2|image1.png becomes the id rId2 and the target
            // ../media/image1.png, the same id the picture shape carries.
            for (const auto& [idAndName, bytes] : built.media) {
                const auto bar = idAndName.find('|');
                rels.push_back({idAndName.substr(0, bar), kRel + "image|../media/" + idAndName.substr(bar + 1)});
            }
            if (const std::optional<QString> notes = notesOf(slides[i])) {
                // The notes come after the pictures, so the next free id is the count plus one:
                // with the layout and one picture it is rId3.
                rels.push_back({"rId" + std::to_string(rels.size() + 1), kRel + "notesSlide|../notesSlides/notesSlide" + n + ".xml"});
                add("ppt/notesSlides/notesSlide" + n + ".xml",
                    std::string(kHeader) + "<p:notes" + kNamespaces + ">" +
                        notesTree(notesPlaceholder(2, false) + notesPlaceholder(3, true, *notes)) +
                        "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:notes>");
                // The link runs both ways: the slide points to its notes page above, and the notes
                // page points back to the slide and to its master.
                add("ppt/notesSlides/_rels/notesSlide" + n + ".xml.rels",
                    relationships({{"rId1", kRel + "notesMaster|../notesMasters/notesMaster1.xml"},
                                   {"rId2", kRel + "slide|../slides/slide" + n + ".xml"}}));
                // A part with an .xml name would otherwise count as plain XML, so each notes page
                // and slide needs its own entry in the content types.
                slideTypes += "<Override PartName=\"/ppt/notesSlides/notesSlide" + n + ".xml\" ContentType=\"" + notesType + "\"/>";
            }
            add("ppt/slides/_rels/slide" + n + ".xml.rels", relationships(rels));
            slideTypes += "<Override PartName=\"/ppt/slides/slide" + n +
                          ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
            // The first slide gets rId7 and slide id 256, the lowest the format allows. The rId
            // must be the same in the slide list and in the relationships, while the order of the
            // list sets the order of the slides.
            const std::string rid = "rId" + std::to_string(i + 7);
            slideIDs += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"" + rid + "\"/>";
            presentationRels.push_back({rid, kRel + "slide|slides/slide" + n + ".xml"});
        }
        // Stored once for the whole package, under the names that the slides' relationships
        // already point to.
        for (const auto& [name, bytes] : media)
            zip.add("ppt/media/" + name,
                    razad::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size())));

        // Comes after the loop because `slideTypes` is complete only then. The Default entries
        // cover relationship files and PNG pictures by extension; the fixed parts are named one by
        // one, so a new kind of part needs a line here.
        add("[Content_Types].xml",
            std::string(kHeader) +
                R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>)"
                R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>)"
                R"(<Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"/>)"
                R"(<Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/>)"
                R"(<Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>)"
                R"(<Override PartName="/ppt/theme/theme2.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>)"
                R"(<Override PartName="/ppt/notesMasters/notesMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.notesMaster+xml"/>)"
                R"(<Override PartName="/ppt/presProps.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presProps+xml"/>)"
                R"(<Override PartName="/ppt/viewProps.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.viewProps+xml"/>)"
                R"(<Override PartName="/ppt/tableStyles.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.tableStyles+xml"/>)"
                R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
                R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)" +
                slideTypes + "</Types>");
        // The entry point of the package: a reader starts here to find the presentation and the
        // document properties.
        add("_rels/.rels", relationships({{"rId1", kRel + "officeDocument|ppt/presentation.xml"},
                                          {"rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties|docProps/core.xml"},
                                          {"rId3", kRel + "extended-properties|docProps/app.xml"}}));
        add("docProps/core.xml",
            std::string(kHeader) +
                R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>)" +
                esc(deck.name()) + "</dc:title></cp:coreProperties>");
        add("docProps/app.xml",
            std::string(kHeader) +
                R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Application>Quiredeck CLI</Application><Slides>)" +
                std::to_string(slides.size()) + "</Slides></Properties>");
        // The format fixes the order of these elements: masters, notes master, slides, then the
        // two sizes. The slide comes to 12192000 x 6858000 EMU, and the notes page is 540 x 720
        // points, the size notesPlaceholder lays out for.
        add("ppt/presentation.xml", std::string(kHeader) + "<p:presentation" + kNamespaces +
                                        "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
                                        "<p:notesMasterIdLst><p:notesMasterId r:id=\"rId6\"/></p:notesMasterIdLst><p:sldIdLst>" +
                                        slideIDs + "</p:sldIdLst><p:sldSz cx=\"" + emu(kWidth) + "\" cy=\"" + emu(kHeight) +
                                        "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>");
        add("ppt/_rels/presentation.xml.rels", relationships(presentationRels));
        add("ppt/presProps.xml", std::string(kHeader) + "<p:presentationPr" + kNamespaces + "/>");
        add("ppt/viewProps.xml", std::string(kHeader) + "<p:viewPr" + kNamespaces + "/>");
        add("ppt/tableStyles.xml", std::string(kHeader) +
                                       R"(<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" def="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"/>)");
        add("ppt/theme/theme1.xml", themeXML());
        // The notes pages' master, with a theme of its own as readers expect.
        add("ppt/theme/theme2.xml", themeXML());
        // Holds the same two placeholders as a notes page, with the same ids and places but with
        // no text.
        add("ppt/notesMasters/notesMaster1.xml",
            std::string(kHeader) + "<p:notesMaster" + kNamespaces + ">" +
                notesTree(notesPlaceholder(2, false) + notesPlaceholder(3, true)) +
                R"(<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/></p:notesMaster>)");
        add("ppt/notesMasters/_rels/notesMaster1.xml.rels", relationships({{"rId1", kRel + "theme|../theme/theme2.xml"}}));
        // Master and layout both use this tree without shapes, so nothing shows through on a slide
        // beyond what SlideBuilder draws.
        const std::string emptyTree =
            R"(<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld>)";
        // Masters and layouts share one range of ids that starts at 2147483648. The presentation
        // gives that one to the master, so the layout takes the next.
        add("ppt/slideMasters/slideMaster1.xml",
            std::string(kHeader) + "<p:sldMaster" + kNamespaces + ">" + emptyTree +
                R"(<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst><p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>)");
        // Master and layout point to each other, and rId1 here must match the r:id in the master's
        // layout list above.
        add("ppt/slideMasters/_rels/slideMaster1.xml.rels",
            relationships({{"rId1", kRel + "slideLayout|../slideLayouts/slideLayout1.xml"}, {"rId2", kRel + "theme|../theme/theme1.xml"}}));
        add("ppt/slideLayouts/slideLayout1.xml", std::string(kHeader) + "<p:sldLayout" + kNamespaces +
                                                     " type=\"blank\" preserve=\"1\">" + emptyTree +
                                                     "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>");
        add("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
            relationships({{"rId1", kRel + "slideMaster|../slideMasters/slideMaster1.xml"}}));

        // Closes the archive, so parts have to be added before this.
        const razad::Bytes bytes = zip.finish();
        int error = 0;
        // fromRawData wraps the bytes without copying them, so `bytes` has to outlive this call. A
        // failure here is reported through `error` and not by an exception.
        if (!writeFileAtomically(path,
                                 QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                         qsizetype(bytes.size())),
                                 FileAccess::AsBefore, &error))
            return u"cannot write "_s + path + u": "_s + qt_error_string(error);
    } catch (const std::exception& error) {
        // Reached when building or finishing the package throws; the message takes the same form
        // as that of a failed write.
        return u"cannot write "_s + path + u": "_s + QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

}  // namespace orvel::decktool

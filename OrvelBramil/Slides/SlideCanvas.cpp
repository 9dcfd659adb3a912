/*
 * Paints one slide as a rounded card and finds the pictures a slide names. paint() reads the
 * slide's fields in a fixed order and turns each one present into a Row, a pair of functions for
 * its height and its drawing, then stacks the rows down a padded column until the card is full.
 * Text goes through Paragraph, which wraps to a width and keeps that layout for later calls with
 * the same width. Pictures pass pictureFile(), which decides from the source text whether a file
 * may be read at all, before they are loaded directly or through the shared cache.
 */
#include "OrvelBramil/Slides/SlideCanvas.h"

#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Slides/QDFDocument.h"
#include "OrvelBramil/WorkspaceTabs/NamedPictures.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <vector>

namespace orvel {

using namespace Qt::StringLiterals;

namespace {

// The platform text styles the slide is set in, as pixel sizes.
constexpr qreal kBody = 13;
constexpr qreal kTitle3 = 15;
constexpr qreal kHeadline = 13;
constexpr qreal kCaption = 10;

// Qt ignores a pixel size of 0 or less and warns, so tiny sizes stop at 1. Sizes are whole pixels:
// 26.6 becomes 27.
QFont systemFont(qreal pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(std::max(1, qRound(pixels)));
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(qreal pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(std::max(1, qRound(pixels)));
    return font;
}

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with `opacity`
// 0.7 ends at 0.35.
QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// One paragraph laid out to a width, at most `maxLines` lines (0: no limit);
// the last line allowed ends in an ellipsis when text is left over.
class Paragraph {
public:
    // Line feeds in `text` start new lines.
    Paragraph(QString text, QFont font, QColor colour, int maxLines)
        : text_(std::move(text).replace(u'\n', QChar::LineSeparator)),
          font_(std::move(font)),
          colour_(std::move(colour)),
          maxLines_(maxLines),
          rightToLeft_(text_.isRightToLeft()) {}

    // Its first strong character is right-to-left: it reads from the right
    // edge, as the deck tool's pptx marks it.
    bool rightToLeft() const { return rightToLeft_; }

    // Lays out again only when the width changed.
    qreal height(qreal width) {
        layOut(width);
        return height_;
    }
    // Whether the whole text fits in the line limit at this width.
    bool fits(qreal width) {
        // `cut_` describes the last layout only, so the text has to be laid out at this width
        // before it is read.
        layOut(width);
        return !cut_;
    }
    // The width of the whole text on one line, with no wrapping and no line limit; it neither
    // needs nor changes the layout.
    qreal naturalWidth() const { return QFontMetricsF(font_).horizontalAdvance(text_); }
    void setPixelSize(qreal pixels) {
        font_.setPixelSize(std::max(1, qRound(pixels)));
        // The kept line breaks belong to the old size; -1 marks them as stale so that the next
        // call lays out again.
        width_ = -1;
    }

    void draw(QPainter& painter, const QPointF& at, qreal width) {
        layOut(width);
        painter.save();
        painter.setPen(colour_);
        painter.setFont(font_);
        // The painter's direction is the line's base direction, which orders
        // a mixed sentence; the alignment is the edge it starts from.
        painter.setLayoutDirection(rightToLeft_ ? Qt::RightToLeft : Qt::LeftToRight);
        // AlignAbsolute stops Qt from swapping left and right under a right-to-left painter;
        // without it, AlignRight would put right-to-left text at the left edge.
        const Qt::Alignment edge = Qt::AlignAbsolute | (rightToLeft_ ? Qt::AlignRight : Qt::AlignLeft);
        const QFontMetricsF metrics(font_);
        for (const Line& line : lines_) {
            const QRectF box(at.x(), at.y() + line.y, width, metrics.height());
            // The text was already broken into lines by layOut(), so drawText() must not wrap it a
            // second time.
            painter.drawText(box, int(edge | Qt::AlignTop | Qt::TextSingleLine), line.text);
        }
        painter.restore();
    }

private:
    struct Line {
        QString text;
        qreal y = 0;
        // Index into `text_` where this line begins; layOut() needs it to fetch all the text from
        // the last line on when adding the ellipsis.
        qsizetype start = 0;
    };

    void layOut(qreal width) {
        // Calls for the height, the fit and the drawing usually ask for the same width, so the
        // text is wrapped once for all of them.
        if (width == width_)
            return;
        width_ = width;
        lines_.clear();
        cut_ = false;
        const QFontMetricsF metrics(font_);
        const qreal leading = metrics.height();
        QTextLayout layout(text_, font_);
        QTextOption option;
        // Breaks between words where it can, but inside a word wider than the column, such as a
        // long link, which would otherwise run past the edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(rightToLeft_ ? Qt::RightToLeft : Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The line is broken at this call, so textStart() and textLength() can only be read
            // after it.
            line.setLineWidth(width);
            // Tested after a further line was created, because only that proves text is left over:
            // with a limit of 2, a third line sets `cut_`, while text of exactly two lines stays
            // whole. The extra line is neither stored nor counted in `y`.
            if (maxLines_ > 0 && int(lines_.size()) == maxLines_) {
                cut_ = true;
                break;
            }
            QString piece = text_.mid(line.textStart(), line.textLength());
            // Separators belong to the line they end, but must not reach drawText(). More than one
            // can go, and an empty line still keeps its height.
            while (piece.endsWith(u'\n') || piece.endsWith(QChar::LineSeparator))
                piece.chop(1);
            lines_.push_back({piece, y, line.textStart()});
            y += leading;
        }
        layout.endLayout();
        if (cut_ && !lines_.empty()) {
            // The last line allowed carries the rest of the text, cut with an ellipsis.
            Line& last = lines_.back();
            // Takes everything from the last line's start, not just that line, so the text really
            // overflows and gets its ellipsis. simplified() turns line breaks into spaces, since
            // the result is drawn as a single line.
            const QString rest = text_.mid(last.start).simplified();
            last.text = metrics.elidedText(rest, Qt::ElideRight, width);
        }
        height_ = lines_.empty() ? 0 : y;
    }

    // Has to stay declared before `rightToLeft_`: members are initialised in this order, and the
    // constructor works out the direction from the finished `text_`.
    QString text_;
    QFont font_;
    QColor colour_;
    int maxLines_ = 0;
    bool rightToLeft_ = false;
    qreal width_ = -1;
    qreal height_ = 0;
    bool cut_ = false;
    std::vector<Line> lines_;
};

// A row of the content column.
struct Row {
    // Both functions are given the column's width and must work out the same height from it, or
    // the next row would overlap this one or leave a hole. They run after the block that made them
    // has ended, so they may capture only copies and shared pointers, no references to its locals.
    std::function<qreal(qreal width)> height;
    std::function<void(QPainter&, const QPointF&, qreal width)> draw;
};

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

// The "photo" symbol: a framed landscape with a sun.
void drawPhotoSymbol(QPainter& painter, const QRectF& box, const QColor& colour) {
    painter.save();
    QPen pen(colour, std::max<qreal>(1, box.height() / 12));
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the pen's width at the sides, so that the stroke, which is centred on the
    // path, stays inside the box.
    const QRectF frame = box.adjusted(pen.widthF() / 2, box.height() * 0.12, -pen.widthF() / 2, -box.height() * 0.12);
    painter.drawRoundedRect(frame, frame.height() * 0.15, frame.height() * 0.15);
    QPainterPath hills;
    hills.moveTo(frame.left(), frame.bottom() - frame.height() * 0.1);
    hills.lineTo(frame.left() + frame.width() * 0.38, frame.top() + frame.height() * 0.45);
    hills.lineTo(frame.left() + frame.width() * 0.62, frame.bottom() - frame.height() * 0.25);
    hills.lineTo(frame.left() + frame.width() * 0.75, frame.top() + frame.height() * 0.6);
    hills.lineTo(frame.right(), frame.bottom() - frame.height() * 0.1);
    painter.drawPath(hills);
    const qreal sun = frame.height() * 0.18;
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(frame.right() - frame.width() * 0.25, frame.top() + frame.height() * 0.3), sun, sun);
    painter.restore();
}

// Lower-cases the key, then raises the first letter of each run of letters and digits:
// "speaker_notes" gives "Speaker_Notes", "speakerNotes" gives "Speakernotes", and "2nd" stays as
// it is because its run starts with a digit.
QString capitalised(const QString& key) {
    QString text = key.toLower();
    bool start = true;
    for (QChar& c : text) {
        if (start && c.isLetter())
            c = c.toUpper();
        start = !c.isLetterOrNumber();
    }
    return text;
}

}  // namespace

// The largest 16:9 card that fits. In 1000 x 450 the height decides: 450 * 16 / 9 = 800, so 800 x
// 450. In 800 x 600 the width decides, and the card is again 800 x 450. Negative room gives an
// empty size.
QSizeF SlideCanvas::cardSize(const QSizeF& available) {
    const qreal width = std::min(available.width(), available.height() * 16.0 / 9.0);
    return {std::max<qreal>(0, width), std::max<qreal>(0, width * 9.0 / 16.0)};
}

qreal SlideCanvas::padding(qreal width) const { return width * (compact ? 0.06 : 0.08); }

std::optional<QImage> SlideCanvas::loadImage(const QString& source, const std::optional<QString>& baseDirectory) {
    // Drops the reason when there is no picture; callers that need to tell a missing file from a
    // remote one use findPicture(). The last argument leaves the source free to name files outside
    // the base folder.
    return findPicture(source, baseDirectory, false).image;
}

namespace {

// The file a picture's source names, when `outcome` is loaded (it is yet to
// be read); otherwise why no file is read.
struct PictureFile {
    // `path` is filled in only together with the outcome loaded, so check this first.
    SlideCanvas::Picture outcome = SlideCanvas::Picture::unreadable;
    QString path;
};

PictureFile pictureFile(const QString& source, const std::optional<QString>& baseDirectory, bool inBaseOnly) {
    using Picture = SlideCanvas::Picture;
    if (source.startsWith("http://"_L1) || source.startsWith("https://"_L1) || source.startsWith("asset:"_L1))
        return {Picture::remote, {}};
    QString path;
    if (source.startsWith("file:"_L1)) {
        const QUrl url(source, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            return {Picture::unreadable, {}};
        path = pathOfFileURL(url);
    } else if (source.startsWith(u'/')) {
        path = source;
    } else {
        // A relative source means nothing without a folder. It is refused here so that it isn't
        // looked up in the process's working folder.
        if (!baseDirectory)
            return {Picture::noFolder, {}};
        path = QDir(*baseDirectory).filePath(source);
    }
    if (inBaseOnly) {
        // Compared once links and ".." are resolved, so neither leads out.
        const QString folder = baseDirectory ? canonicalPath(*baseDirectory) : QString();
        // With the base folder /decks, the source "../x.png" resolves to /x.png and is outside,
        // and so is a link in /decks that points elsewhere. An empty result is treated as a file
        // that isn't there.
        const QString file = canonicalPath(path);
        if (file.isEmpty())
            return {Picture::missing, {}};
        // The slash is part of the comparison because /decks2/a.png also starts with "/decks". A
        // folder that already ends in one, such as "/", gets no second. Without a base folder even
        // an existing absolute path is outside.
        if (folder.isEmpty() || !file.startsWith(folder + (folder.endsWith(u'/') ? u""_s : u"/"_s)))
            return {Picture::outsideFolder, {}};
        // Goes on with the resolved path, so the file that gets read is the one that was compared.
        path = file;
    }
    return {Picture::loaded, path};
}

}  // namespace

SlideCanvas::FoundPicture SlideCanvas::findPicture(const QString& source, const std::optional<QString>& baseDirectory,
                                                   bool inBaseOnly) {
    // The source is judged before anything is opened; a refusal comes back with its own reason and
    // no image.
    const PictureFile file = pictureFile(source, baseDirectory, inBaseOnly);
    if (file.outcome != Picture::loaded)
        return {file.outcome, std::nullopt};
    // Only regular files, opened without waiting: a device or a pipe would block the drawing.
    NamedPicture picture = readNamedPicture(file.path, true);
    if (picture.status == NamedPicture::Status::missing)
        return {Picture::missing, std::nullopt};
    if (picture.status != NamedPicture::Status::loaded)
        return {Picture::unreadable, std::nullopt};
    return {Picture::loaded, std::move(picture.image)};
}

std::optional<QImage> SlideCanvas::shownPicture(const QString& source) const {
    if (!picturesBeside)
        return findPicture(source, baseDirectory, picturesInBaseOnly).image;
    // The cache is asked by path alone and knows nothing of base folders, so the same rules as in
    // findPicture() must be applied before it is reached.
    const PictureFile file = pictureFile(source, baseDirectory, picturesInBaseOnly);
    if (file.outcome != Picture::loaded)
        return std::nullopt;
    return NamedPictureCache::shared().picture(file.path, nullptr, true);
}

QString SlideCanvas::notDrawnNote(const QJsonObject& slide) {
    QStringList names;
    // With no such keys the note is an empty string, and paint() then leaves the row out.
    for (const QString& key : QDFDocument::unrenderedKeys(slide))
        names.append(capitalised(key));
    return names.join(u" \u00B7 "_s);
}

void SlideCanvas::paint(QPainter& painter, const QRectF& card) const {
    const bool c = compact;
    // Sizes below come in pairs, the normal card's first and the compact one's second. It returns
    // a qreal, hence the int() around line and item limits.
    const auto pick = [c](qreal normal, qreal small) { return c ? small : normal; };
    const qreal radius = pick(10, 4);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);
    painter.fillPath(shape, theme.background);
    // Intersecting keeps whatever clip the caller had set. From here on, rows that run over are
    // cut at the card's rounded edge.
    painter.setClipPath(shape, Qt::IntersectClip);

    std::vector<Row> rows;
    const auto paragraphRow = [&rows](std::shared_ptr<Paragraph> p) {
        // The two functions share one Paragraph, so they use one kept layout, and the shared
        // pointer keeps it alive after the block that made it.
        rows.push_back({[p](qreal w) { return p->height(w); },
                        [p](QPainter& painter, const QPointF& at, qreal w) { p->draw(painter, at, w); }});
    };

    // 1 title, which may shrink to 0.7 of its size before it is cut.
    {
        const qreal size = pick(28, 11);
        auto title = std::make_shared<Paragraph>(QDFDocument::title(slide),
                                                 systemFont(size, c ? QFont::DemiBold : QFont::Bold), theme.title,
                                                 int(pick(4, 2)));
        rows.push_back({[title, size](qreal w) {
                            for (qreal scale = 1.0; scale > 0.7 - 1e-9; scale -= 0.05) {
                                title->setPixelSize(size * scale);
                                if (title->fits(w))
                                    break;
                            }
                            return title->height(w);
                        },
                        [title](QPainter& painter, const QPointF& at, qreal w) { title->draw(painter, at, w); }});
    }
    // 2 subtitle, 3 body text
    if (const auto subtitle = QDFDocument::subtitle(slide))
        paragraphRow(std::make_shared<Paragraph>(*subtitle, systemFont(pick(kTitle3, 8)), theme.muted, int(pick(3, 1))));
    // Empty text is left out altogether, since even a row without height would add the spacing
    // that follows each row.
    if (const auto body = QDFDocument::plainText(slide.value("text"_L1)); body && !body->isEmpty())
        paragraphRow(std::make_shared<Paragraph>(*body, systemFont(pick(kBody, 7)), theme.body, int(pick(12, 3))));

    // 4 bullets
    if (QStringList bullets = QDFDocument::bullets(slide); !bullets.isEmpty()) {
        // Bullets past the twelfth, or the fourth on a compact card, are dropped; each one kept
        // has a line limit of its own.
        bullets = bullets.mid(0, int(pick(12, 4)));
        const QFont font = systemFont(pick(kBody, 7));
        const qreal markerWidth = QFontMetricsF(font).horizontalAdvance(u"\u2022"_s);
        const qreal gap = pick(8, 4), spacing = pick(6, 2);
        // Paragraph changes itself when it lays out, and functions that capture it by value would
        // hold constant copies. Through the shared pointer the height and the drawing work on the
        // same objects.
        auto texts = std::make_shared<std::vector<Paragraph>>();
        for (const QString& bullet : bullets)
            texts->emplace_back(bullet, font, theme.body, int(pick(4, 1)));
        auto marker = std::make_shared<Paragraph>(u"\u2022"_s, font, theme.accent, 1);
        const qreal textOffset = markerWidth + gap;
        rows.push_back({[=](qreal w) {
                            qreal h = 0;
                            for (Paragraph& p : *texts)
                                h += std::max(p.height(w - textOffset), marker->height(markerWidth + 1));
                            // Spacing goes between bullets only: three of them on a normal card
                            // add 2 * 6 = 12. The list can't be empty here, so the unsigned size()
                            // - 1 doesn't wrap around.
                            return h + spacing * qreal(texts->size() - 1);
                        },
                        [=](QPainter& painter, const QPointF& at, qreal w) {
                            qreal y = at.y();
                            for (Paragraph& p : *texts) {
                                // A right-to-left bullet has its marker at the right edge.
                                const bool mirrored = p.rightToLeft();
                                marker->draw(painter, QPointF(mirrored ? at.x() + w - markerWidth - 1 : at.x(), y),
                                             markerWidth + 1);
                                // The text keeps the same width on either side; only the marker
                                // and the gap change places. The vertical step that follows
                                // repeats the sum made for the height, and the two have to change
                                // together.
                                p.draw(painter, QPointF(mirrored ? at.x() : at.x() + textOffset, y), w - textOffset);
                                y += std::max(p.height(w - textOffset), marker->height(markerWidth + 1)) + spacing;
                            }
                        }});
    }

    // 5 quote
    if (const auto quote = QDFDocument::quote(slide)) {
        QFont font = systemFont(pick(kTitle3, 7));
        font.setItalic(true);
        auto text = std::make_shared<Paragraph>(u"\u201C"_s + quote->text + u"\u201D"_s, font, theme.body, int(pick(6, 2)));
        // Stays null for a quote without attribution, and both functions test it. The 4 pixels
        // between the quote and this line appear in the height and in the drawing and must agree.
        std::shared_ptr<Paragraph> by;
        if (quote->attribution)
            by = std::make_shared<Paragraph>(u"\u2014 "_s + *quote->attribution, systemFont(pick(kCaption, 6)),
                                             theme.muted, 0);
        rows.push_back({[=](qreal w) { return text->height(w) + (by ? 4 + by->height(w) : 0); },
                        [=](QPainter& painter, const QPointF& at, qreal w) {
                            text->draw(painter, at, w);
                            if (by)
                                by->draw(painter, at + QPointF(0, text->height(w) + 4), w);
                        }});
    }

    // 6 metric
    if (const auto metric = QDFDocument::metric(slide)) {
        // A line limit of 0 lets the value and its label wrap as far as they need, so neither is
        // ever cut with an ellipsis.
        auto value = std::make_shared<Paragraph>(metric->value, systemFont(pick(44, 14), QFont::Bold), theme.accent, 0);
        std::shared_ptr<Paragraph> label;
        if (metric->label)
            label = std::make_shared<Paragraph>(*metric->label, systemFont(pick(kHeadline, 7), c ? QFont::Normal : QFont::DemiBold),
                                                theme.muted, 0);
        rows.push_back({[=](qreal w) { return value->height(w) + (label ? 2 + label->height(w) : 0); },
                        [=](QPainter& painter, const QPointF& at, qreal w) {
                            value->draw(painter, at, w);
                            if (label)
                                label->draw(painter, at + QPointF(0, value->height(w) + 2), w);
                        }});
    }

    // 7 code
    if (const auto code = QDFDocument::code(slide)) {
        const qreal inset = pick(10, 4);
        auto text = std::make_shared<Paragraph>(*code, monospacedFont(pick(kBody, 6)), theme.body, int(pick(16, 3)));
        const QColor fill = withOpacity(theme.surface, 0.7);
        // The inset comes off both sides before wrapping and is added back to the height: at 10
        // pixels, a row 400 wide wraps its text to 380 and is 20 taller than the text. Asking for
        // that same width each time reuses the layout.
        rows.push_back({[=](qreal w) { return text->height(w - 2 * inset) + 2 * inset; },
                        [=](QPainter& painter, const QPointF& at, qreal w) {
                            fillRounded(painter, QRectF(at, QSizeF(w, text->height(w - 2 * inset) + 2 * inset)), 6, fill);
                            text->draw(painter, at + QPointF(inset, inset), w - 2 * inset);
                        }});
    }

    // 8 table
    if (const auto table = QDFDocument::table(slide)) {
        const qreal inset = pick(8, 4), hGap = pick(10, 4), vGap = pick(6, 2);
        QFont headFont = systemFont(pick(kCaption, 6), QFont::DemiBold);
        const QFont cellFont = systemFont(pick(kCaption, 6));
        const QList<QStringList> body = table->rows.mid(0, int(pick(8, 3)));
        // A row may hold more cells than there are headings. Taking the largest count gives each
        // cell drawn later a width at its index.
        qsizetype columns = table->columns.size();
        for (const QStringList& row : body)
            columns = std::max(columns, row.size());
        // Each column as wide as its widest cell, narrowed evenly when the grid is too wide.
        std::vector<qreal> natural(size_t(columns), 0);
        const QFontMetricsF headMetrics(headFont), cellMetrics(cellFont);
        for (qsizetype i = 0; i < table->columns.size(); ++i)
            natural[size_t(i)] = std::max(natural[size_t(i)], headMetrics.horizontalAdvance(table->columns[i]));
        for (const QStringList& row : body)
            for (qsizetype i = 0; i < row.size(); ++i)
                natural[size_t(i)] = std::max(natural[size_t(i)], cellMetrics.horizontalAdvance(row[i]));
        const auto widths = [natural, hGap, inset](qreal w) {
            std::vector<qreal> result = natural;
            // The space left for text once both insets and the gaps between columns are gone.
            // max() keeps the unsigned subtraction from wrapping around for a table without
            // columns.
            const qreal room = w - 2 * inset - hGap * qreal(std::max<size_t>(1, natural.size()) - 1);
            qreal total = 0;
            for (qreal n : natural)
                total += n;
            // Shrinks in proportion: natural widths 300 and 100 in a room of 200 become 150 and
            // 50. Each column keeps at least 1 pixel, even when the room is zero or negative.
            if (total > room && total > 0)
                for (qreal& n : result)
                    n = std::max<qreal>(1, n * room / total);
            return result;
        };
        const QColor fill = withOpacity(theme.surface, 0.65);
        // A copy of the colours, so the row functions carry it themselves and don't reach through
        // this object.
        const QDFThemeColors colours = theme;
        const QStringList heads = table->columns;
        // Headings wrap, so their row is as tall as the tallest one; body cells are limited to one
        // line and count one line height each. On a normal card a heading and three body rows are
        // 4 lines with 3 gaps of 6, plus 2 * 8 of inset. The drawing below steps down by the same
        // amounts.
        const auto gridHeight = [=](qreal w) {
            const std::vector<qreal> ws = widths(w);
            qreal h = 0;
            int lines = 0;
            if (!heads.isEmpty()) {
                qreal head = 0;
                for (qsizetype i = 0; i < heads.size(); ++i) {
                    Paragraph p(heads[i], headFont, colours.title, 0);
                    head = std::max(head, p.height(ws[size_t(i)]));
                }
                h += head;
                ++lines;
            }
            h += cellMetrics.height() * qreal(body.size());
            lines += int(body.size());
            return h + vGap * qreal(std::max(0, lines - 1)) + 2 * inset;
        };
        rows.push_back({gridHeight, [=](QPainter& painter, const QPointF& at, qreal w) {
                            const std::vector<qreal> ws = widths(w);
                            const qreal h = gridHeight(w);
                            QSizeF size(0, h);
                            for (qreal cw : ws)
                                size.rwidth() += cw;
                            size.rwidth() += hGap * qreal(std::max<size_t>(1, ws.size()) - 1) + 2 * inset;
                            // The panel is as wide as its columns, so a small table doesn't fill
                            // the row. min() matters when columns held at 1 pixel add up to more
                            // than the room.
                            fillRounded(painter, QRectF(at, QSizeF(std::min(w, size.width()), h)), 6, fill);
                            qreal y = at.y() + inset;
                            if (!heads.isEmpty()) {
                                qreal x = at.x() + inset, head = 0;
                                for (qsizetype i = 0; i < heads.size(); ++i) {
                                    Paragraph p(heads[i], headFont, colours.title, 0);
                                    p.draw(painter, QPointF(x, y), ws[size_t(i)]);
                                    head = std::max(head, p.height(ws[size_t(i)]));
                                    x += ws[size_t(i)] + hGap;
                                }
                                y += head + vGap;
                            }
                            for (const QStringList& row : body) {
                                qreal x = at.x() + inset;
                                for (qsizetype i = 0; i < row.size(); ++i) {
                                    Paragraph p(row[i], cellFont, colours.body, 1);
                                    p.draw(painter, QPointF(x, y), ws[size_t(i)]);
                                    x += ws[size_t(i)] + hGap;
                                }
                                y += cellMetrics.height() + vGap;
                            }
                        }});
    }

    // 9 image, or its placeholder
    if (const auto source = QDFDocument::imagePath(slide)) {
        const qreal maxHeight = pick(180, 36);
        if (const auto image = shownPicture(*source)) {
            const QSizeF natural = image->size();
            // Fits the picture into the column's width and the height limit, enlarging small ones
            // too: 1600 x 900 in a column 400 wide with a limit of 180 becomes 320 x 180.
            const auto fitted = [natural, maxHeight](qreal w) {
                return natural.scaled(QSizeF(w, maxHeight), Qt::KeepAspectRatio);
            };
            const QImage picture = *image;
            rows.push_back({[fitted](qreal w) { return fitted(w).height(); },
                            [fitted, picture](QPainter& painter, const QPointF& at, qreal w) {
                                const QRectF target(at, fitted(w));
                                QPainterPath clip;
                                clip.addRoundedRect(target, 6, 6);
                                painter.save();
                                // Narrows the card's clip to the picture's rounded corners; the
                                // restore() below gives later rows the card's clip back.
                                painter.setClipPath(clip, Qt::IntersectClip);
                                painter.drawImage(target, picture);
                                painter.restore();
                            }});
        } else {
            const qreal inset = pick(10, 4);
            // Drawn whenever no picture came back, whatever the reason. The limit of one line
            // means the label's height doesn't depend on the width, so the height function can
            // measure it at the full width although it is drawn in a narrower space.
            auto label = std::make_shared<Paragraph>(c ? u"Image"_s : *source, systemFont(pick(kCaption, 6)), theme.muted, 1);
            const qreal symbol = pick(kCaption, 6) * 1.3;
            const QColor fill = withOpacity(theme.surface, 0.5), tint = theme.muted;
            rows.push_back({[=](qreal w) { return std::max(symbol, label->height(w)) + 2 * inset; },
                            [=](QPainter& painter, const QPointF& at, qreal w) {
                                const qreal h = std::max(symbol, label->height(w)) + 2 * inset;
                                fillRounded(painter, QRectF(at, QSizeF(w, h)), 6, fill);
                                drawPhotoSymbol(painter, QRectF(at.x() + inset, at.y() + (h - symbol) / 2, symbol * 1.2, symbol), tint);
                                // Left inset, then the symbol, which is 1.2 times as wide as high,
                                // then a gap of 0.4 of its height. On a normal card the symbol is
                                // 10 * 1.3 = 13 high, so the text starts at 10 + 15.6 + 5.2 =
                                // 30.8.
                                const qreal textX = inset + symbol * 1.2 + symbol * 0.4;
                                label->draw(painter, at + QPointF(textX, (h - label->height(w - textX - inset)) / 2),
                                            w - textX - inset);
                            }});
        }
    }

    // 10 the note naming what is not drawn
    if (const QString note = notDrawnNote(slide); !note.isEmpty()) {
        const qreal hInset = pick(8, 4), vInset = pick(4, 2);
        auto text = std::make_shared<Paragraph>(note, systemFont(pick(kCaption, 6), QFont::Medium), theme.accent, 1);
        // One pixel over the measured width, so that rounding doesn't cut a note that fits. Where
        // the column is narrower, min() below takes the column's width and the single line ends in
        // an ellipsis.
        const qreal natural = text->naturalWidth() + 1;
        const QColor fill = withOpacity(theme.accent, 0.12);
        rows.push_back({[=](qreal w) { return text->height(std::min(natural, w - 2 * hInset)) + 2 * vInset; },
                        [=](QPainter& painter, const QPointF& at, qreal w) {
                            const qreal tw = std::min(natural, w - 2 * hInset);
                            const QRectF capsule(at, QSizeF(tw + 2 * hInset, text->height(tw) + 2 * vInset));
                            // A radius of half the height turns the short sides into half circles.
                            fillRounded(painter, capsule, capsule.height() / 2, fill);
                            text->draw(painter, at + QPointF(hInset, vInset), tw);
                        }});
    }

    // Taken from the width for all four sides: a normal card 960 wide has 960 * 0.08 = 76.8 on
    // each side, above and below as well.
    const qreal inset = padding(card.width());
    const QRectF column = card.adjusted(inset, inset, -inset, -inset);
    const qreal spacing = pick(14, 6);
    qreal y = column.top();
    for (Row& row : rows) {
        // Rows that would start below the card are skipped. One that starts above its bottom edge
        // is still drawn, over the lower padding if need be, and the clip cuts the rest.
        if (y >= card.bottom())
            break;
        // A card too small for its padding leaves a column of zero or negative width; rows get at
        // least 1 pixel to lay out in.
        const qreal width = std::max<qreal>(1, column.width());
        row.draw(painter, QPointF(column.left(), y), width);
        y += row.height(width) + spacing;
    }

    // The border goes on last, over the rows, and without the clip, whose edge runs along the same
    // curve. The final restore() brings back the caller's clip and painter settings.
    painter.setClipping(false);
    QPainterPath outline;
    // A stroke 1 pixel wide is centred on its path, so moving the path in by 0.5 keeps the whole
    // border inside the card.
    outline.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setPen(QPen(withOpacity(theme.muted, 0.2), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

}  // namespace orvel

/*
 * Collects a cell's formatted text and pictures as an ordered list of pieces, then measures them,
 * paints them and finds where their characters land. A cell with text alone builds a fresh
 * QTextLayout for each request; one with a picture goes through a cached QTextDocument that is
 * laid out again for the width and alignment asked. Changing the pieces drops that cache, and the
 * next request rebuilds it. Both paths turn line feeds into spaces one for one and use the same
 * wrap rule, so offsets into the plain text stay valid in either layout and character rectangles
 * match what is painted.
 */
#include "ScrivletCore/Tables/CellText.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>
#include <QUrl>

namespace scrivlet {

namespace {

// Pictures are drawn by this handler rather than as document images, so that
// they keep their own size in points and their place against the baseline.
constexpr int pictureObjectType = QTextFormat::UserObject + 31;
// The image and its bounds travel inside the character format, so the drawing handler needs no
// link back to the cell.
constexpr int pictureImageProperty = QTextFormat::UserProperty + 31;
constexpr int pictureBoundsProperty = QTextFormat::UserProperty + 32;

// Holds no state: what it needs arrives in the format, which lets one instance serve the documents
// of many cells.
class PictureObject final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    // Reserves the size of the bounds in points, not the pixel size of the image, so a
    // high-resolution picture takes no extra room.
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        return format.property(pictureBoundsProperty).toRectF().size();
    }
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override {
        const QImage image = format.property(pictureImageProperty).value<QImage>();
        // The image is scaled into the rectangle the layout reserved; a null image leaves the
        // space blank.
        if (!image.isNull())
            painter->drawImage(rect, image);
    }
};

// Chooses the path for measuring, drawing and locating. The three must choose alike, or a cell
// would be measured by one engine and painted by the other.
bool hasPicture(const QList<CellText::Piece>& pieces) {
    for (const CellText::Piece& piece : pieces) {
        if (piece.picture)
            return true;
    }
    return false;
}

// Text without pictures is laid out by a QTextLayout alone: a document per cell
// costs ten times as much, and most cells are plain text.
std::unique_ptr<QTextLayout> textLayout(const QList<CellText::Piece>& pieces, std::optional<double> wrapWidth,
                                        Qt::Alignment alignment) {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const CellText::Piece& piece : pieces) {
        // Each range starts at the length of the text gathered so far: pieces "ab" and "cde" give
        // ranges (0, 2) and (2, 3).
        formats.append({int(text.size()), int(piece.text.size()), piece.format});
        text += piece.text;
    }
    // Replacing one character by one keeps the ranges above valid; removing line feeds would shift
    // them.
    text.replace(u'\n', u' ');
    // Reads the first piece, so callers must return early for an empty cell.
    auto layout = std::make_unique<QTextLayout>(text, pieces.first().format.font());
    layout->setFormats(formats);
    QTextOption option(alignment);
    option.setWrapMode(wrapWidth ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    double y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // A cell narrower than one point is laid out at one point, which keeps a zero or negative
        // width out of the line breaker.
        if (wrapWidth)
            line.setLineWidth(std::max(1.0, *wrapWidth));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

}  // namespace

void CellText::append(const QString& text, const QTextCharFormat& format) {
    // The document is built from the pieces, so it is stale once they change. The reset gives up
    // this copy's reference only; other copies keep the document that still matches their pieces.
    document_.reset();
    if (!text.isEmpty())
        pieces_.append({text, format, std::nullopt, {}});
}

void CellText::appendPicture(const QImage& picture, const QRectF& bounds) {
    document_.reset();
    // The single U+FFFC gives a picture exactly one character, the same as in the document, so
    // offsets after it agree.
    pieces_.append({QString(QChar::ObjectReplacementCharacter), {}, picture, bounds});
}

void CellText::append(const CellText& other) {
    document_.reset();
    pieces_.append(other.pieces_);
}

void CellText::setProperty(qsizetype from, int property, const QVariant& value) {
    document_.reset();
    // A negative start means the first piece, and a start at or past the end changes nothing.
    // Pictures are passed over because the document gives them a format of their own.
    for (qsizetype i = std::max<qsizetype>(from, 0); i < pieces_.size(); ++i) {
        if (!pieces_[i].picture)
            pieces_[i].format.setProperty(property, value);
    }
}

// Line feeds are kept here although the layouts show spaces; the length is the same either way.
QString CellText::plainText() const {
    QString text;
    for (const Piece& piece : pieces_)
        text += piece.text;
    return text;
}

// The returned document belongs to the cache and may be shared with copies of the cell. Its width
// and alignment hold only until the next call on any of them, so use the reference at once and
// don't keep it.
QTextDocument& CellText::document(std::optional<double> wrapWidth, Qt::Alignment alignment) const {
    QTextOption option(alignment);
    option.setWrapMode(wrapWidth ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    if (document_) {
        document_->setDefaultTextOption(option);
        // Minus one removes a width left by an earlier wrapped request; without it a natural size
        // would be measured at the old wrap.
        document_->setTextWidth(wrapWidth ? std::max(1.0, *wrapWidth) : -1);
        return *document_;
    }
    auto document = std::make_shared<QTextDocument>();
    document->setDocumentMargin(0);
    document->setUndoRedoEnabled(false);
    document->setDefaultTextOption(option);
    // Static so that it outlives the documents it is registered with; the layout does not take
    // ownership of it.
    static PictureObject handler;
    document->documentLayout()->registerHandler(pictureObjectType, &handler);
    QTextCursor cursor(document.get());
    for (const Piece& piece : pieces_) {
        if (piece.picture) {
            QTextCharFormat format;
            format.setObjectType(pictureObjectType);
            format.setProperty(pictureImageProperty, *piece.picture);
            format.setProperty(pictureBoundsProperty, piece.pictureBounds);
            // The text layout sets an object's bottom on the baseline; a picture that
            // reaches under it moves down by as much.
            format.setVerticalAlignment(QTextCharFormat::AlignBaseline);
            if (piece.pictureBounds.y() < 0)
                format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
        } else {
            QString text = piece.text;
            // Inserting a line feed through the cursor would start a new block, and the cell would
            // break where the text-only path shows a space.
            text.replace(u'\n', u' ');
            cursor.insertText(text, piece.format);
        }
    }
    if (wrapWidth)
        document->setTextWidth(std::max(1.0, *wrapWidth));
    // Stored only when complete; the shared pointer is mutable, so const measuring and drawing can
    // fill it.
    document_ = std::move(document);
    return *document_;
}

// An empty cell has no height here; the grid supplies the minimum row height from the font.
QSizeF CellText::naturalSize() const {
    if (pieces_.isEmpty())
        return {0, 0};
    if (!hasPicture(pieces_)) {
        const auto layout = textLayout(pieces_, std::nullopt, Qt::AlignLeft);
        double width = 0;
        for (int i = 0; i < layout->lineCount(); ++i)
            width = std::max(width, layout->lineAt(i).naturalTextWidth());
        return {width, layout->boundingRect().height()};
    }
    QTextDocument& doc = document(std::nullopt, Qt::AlignLeft);
    return {doc.idealWidth(), doc.size().height()};
}

// Left alignment is enough, since alignment moves lines sideways without changing where they
// break.
double CellText::wrappedHeight(double width) const {
    if (pieces_.isEmpty())
        return 0;
    if (!hasPicture(pieces_))
        return textLayout(pieces_, width, Qt::AlignLeft)->boundingRect().height();
    return document(width, Qt::AlignLeft).size().height();
}

void CellText::draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment) const {
    if (pieces_.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    if (!hasPicture(pieces_)) {
        const auto layout = textLayout(pieces_, rect.width(), alignment);
        painter.save();
        // Intersecting keeps a clip the caller has already set, such as a rounded table corner,
        // instead of replacing it.
        painter.setClipRect(rect, Qt::IntersectClip);
        layout->draw(&painter, rect.topLeft());
        painter.restore();
        return;
    }
    QTextDocument& doc = document(rect.width(), alignment);
    painter.save();
    // The document paints from its own origin, so the painter moves first; the clip set below is
    // therefore in document coordinates and starts at (0, 0).
    painter.translate(rect.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, 0, rect.width(), rect.height());
    painter.setClipRect(context.clip, Qt::IntersectClip);
    doc.documentLayout()->draw(&painter, context);
    painter.restore();
}

namespace {

// The rectangles of [from, to) on the lines of `layout`, whose origin is `origin`.
void appendLineRects(const QTextLayout& layout, qsizetype from, qsizetype to, QPointF origin, QList<QRectF>& rects) {
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The overlap of two half-open ranges: for a line holding [10, 18) and a request for [5,
        // 12), it is [10, 12). A line without overlap adds no rectangle.
        const qsizetype start = std::max<qsizetype>(from, line.textStart());
        const qsizetype end = std::min<qsizetype>(to, line.textStart() + line.textLength());
        if (start >= end)
            continue;
        const double a = line.cursorToX(int(start));
        const double b = line.cursorToX(int(end));
        // In right-to-left text the end of a range can lie left of its start, hence the minimum
        // and the absolute difference.
        rects.append(QRectF(origin.x() + std::min(a, b), origin.y() + line.y(), std::abs(b - a), line.height()));
    }
}

}  // namespace

QList<QRectF> CellText::textRects(qsizetype from, qsizetype length, const QRectF& rect, Qt::Alignment alignment) const {
    QList<QRectF> rects;
    if (pieces_.isEmpty() || length <= 0 || rect.width() <= 0 || rect.height() <= 0)
        return rects;
    if (!hasPicture(pieces_)) {
        const auto layout = textLayout(pieces_, rect.width(), alignment);
        appendLineRects(*layout, from, from + length, rect.topLeft(), rects);
    } else {
        const QTextDocument& doc = document(rect.width(), alignment);
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            const QPointF origin = rect.topLeft() + doc.documentLayout()->blockBoundingRect(block).topLeft();
            // Line offsets count from the start of their block, so the range is shifted by the
            // block's position in the document.
            appendLineRects(*block.layout(), from - block.position(), from + length - block.position(), origin, rects);
        }
    }
    QList<QRectF> cut;
    // Text that overflows the cell is cut off when drawn, so its rectangles are trimmed the same
    // way, and those wholly outside are dropped.
    for (const QRectF& r : std::as_const(rects)) {
        if (const QRectF inside = r.intersected(rect); !inside.isEmpty())
            cut.append(inside);
    }
    return cut;
}

}  // namespace scrivlet

#include "CellText.moc"

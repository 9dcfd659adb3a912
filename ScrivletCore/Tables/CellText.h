#pragma once

// The rendered text of one table cell: runs of formatted text and inline pictures
// (checkboxes, formulas), measured and drawn through a QTextDocument made on
// demand. A plain value; main thread (fonts and text layout).

#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextCharFormat>

#include <memory>
#include <optional>

class QPainter;
class QTextDocument;

namespace scrivlet {

class CellText {
public:
    // One piece: text in a format, or a picture whose bounds are relative to the
    // baseline (y below 0 reaches under it), in points.
    struct Piece {
        QString text;
        QTextCharFormat format;
        std::optional<QImage> picture;
        QRectF pictureBounds;
    };

    void append(const QString& text, const QTextCharFormat& format);
    void appendPicture(const QImage& picture, const QRectF& bounds);
    // Appends every piece of `other`.
    void append(const CellText& other);
    // Sets `property` of the character format of every piece appended since `from`
    // (a piece count).
    void setProperty(qsizetype from, int property, const QVariant& value);

    bool isEmpty() const { return pieces_.isEmpty(); }
    qsizetype pieceCount() const { return pieces_.size(); }
    const QList<Piece>& pieces() const { return pieces_; }
    // The text, with U+FFFC standing for each picture.
    QString plainText() const;

    // The size of the text on one line (no wrapping), points.
    QSizeF naturalSize() const;
    // The height of the text wrapped by words at `width`.
    double wrappedHeight(double width) const;
    // Draws the text wrapped at the width of `rect` and aligned in it, cut to `rect`.
    void draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment) const;
    // Where draw() puts the characters [from, from + length) of plainText(): one
    // rectangle per line they are on, cut to `rect`.
    QList<QRectF> textRects(qsizetype from, qsizetype length, const QRectF& rect, Qt::Alignment alignment) const;

private:
    // The document of a text with pictures, made once and laid out again for each
    // width and alignment asked; shared by copies (a copy that appends drops it).
    QTextDocument& document(std::optional<double> wrapWidth, Qt::Alignment alignment) const;

    QList<Piece> pieces_;
    mutable std::shared_ptr<QTextDocument> document_;
};

}  // namespace scrivlet

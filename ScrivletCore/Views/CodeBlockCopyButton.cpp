/*
 * Floats a copy button over a code block, sized from its label and set at the block's top right
 * corner. The inner button paints itself; the outer widget places it and passes its clicks to the
 * callback. Inside an overlay the two are siblings, so Qt does not tie their lifetime or
 * visibility together. The constructor and setVisible() do that by hand.
 */
#include "ScrivletCore/Views/CodeBlockCopyButton.h"

#include "ScrivletCore/Platform/MarkdownPlatform.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace scrivlet {

namespace {

constexpr double horizontalPadding = 8;
constexpr double verticalPadding = 4;
constexpr double itemSpacing = 6;
constexpr double cornerRadius = 6;
constexpr double fontSize = 10;
constexpr double symbolSize = 10;  // the symbol is drawn at the label's font size

QFont labelFont() {
    QFont font = MarkdownPlatform::font(QStringLiteral("system"), fontSize);
    font.setWeight(QFont::Medium);
    return font;
}

// Two overlapping sheets: the copy symbol ("doc.on.doc").
void drawCopySymbol(QPainter& painter, const QRectF& box) {
    // In a box of 10 points each sheet is 7.2 wide and 8.28 high, which sets the two apart by 2.8
    // across and 1.72 down.
    const double sheet = box.width() * 0.72;
    painter.drawRoundedRect(QRectF(box.left() + box.width() - sheet, box.top(), sheet, sheet * 1.15), 1.5, 1.5);
    QPainterPath front;
    front.addRoundedRect(QRectF(box.left(), box.bottom() - sheet * 1.15, sheet, sheet * 1.15), 1.5, 1.5);
    // The translucent fill darkens the back sheet's lines under the front one. The outline comes
    // afterwards so that it is not darkened too.
    painter.fillPath(front, QColor(0, 0, 0, 77));
    painter.drawPath(front);
}

class CopyButton final : public QAbstractButton {
public:
    CopyButton(QString label, QWidget* parent) : QAbstractButton(parent), label_(std::move(label)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(tr("Copy"));
        // Measured with the same font and spacing that paintEvent() uses; a change to either must
        // be made in both, or the symbol no longer fits. Without a label the width is 2 · 8 + 10 =
        // 26.
        const QFontMetricsF metrics(labelFont());
        double width = 2 * horizontalPadding + symbolSize;
        if (!label_.isEmpty())
            width += metrics.horizontalAdvance(label_) + itemSpacing;
        const double height = 2 * verticalPadding + std::max(metrics.height(), symbolSize);
        // Rounded up, so that a fractional width does not cut into the padding.
        setFixedSize(int(std::ceil(width)), int(std::ceil(height)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(shape, QColor(0, 0, 0, 77));
        const QColor ink(255, 255, 255, 179);
        double x = horizontalPadding;
        if (!label_.isEmpty()) {
            painter.setFont(labelFont());
            painter.setPen(ink);
            const double advance = QFontMetricsF(labelFont()).horizontalAdvance(label_);
            painter.drawText(QRectF(x, 0, advance + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
            x += advance + itemSpacing;
        }
        // Set again here because the label's branch, which also sets a pen, is skipped when there
        // is no label.
        painter.setPen(QPen(ink, 1));
        painter.setBrush(Qt::NoBrush);
        drawCopySymbol(painter, QRectF(x, (height() - symbolSize) / 2, symbolSize, symbolSize));
    }

private:
    QString label_;
};

}  // namespace

CodeBlockButton::CodeBlockButton(CodeBlockSelection selection, double topInset, double trailingInset,
                                 std::function<void()> onCopy, QWidget* overlay)
    : QWidget(overlay),
      selection_(std::move(selection)),
      topInset_(topInset),
      trailingInset_(trailingInset),
      onCopy_(std::move(onCopy)) {
    // The parameter has been moved from by now, so the block is read from the member.
    const QRectF& block = selection_.rect;
    setGeometry(block.toAlignedRect());
    // The button is the block's sibling in the overlay, so that the covering
    // rectangle can let clicks through to the text while the button takes them.
    button_ = new CopyButton(languageLabel(), overlay ? overlay : this);
    // A sibling is placed in the overlay's coordinates, a child in this widget's own. With the
    // block's right edge at 500, an inset of 8 and a button 60 wide, x becomes 432.
    const QPointF corner = overlay ? block.topRight() : QPointF(block.width(), 0);
    button_->move(int(std::lround(corner.x() - trailingInset_ - button_->width())),
                  int(std::lround(corner.y() + topInset_)));
    // With this widget as the context the connection ends when it is destroyed, so a button still
    // waiting for its deletion cannot call the callback.
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (onCopy_)
            onCopy_();
    });
    if (overlay) {
        // This attribute also shuts out a widget's children, so it is set only when the button is
        // a sibling.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(this, &QObject::destroyed, button_, &QObject::deleteLater);
    }
}

void CodeBlockButton::setVisible(bool visible) {
    QWidget::setVisible(visible);
    // A child button follows its parent's visibility by itself.
    if (button_ && button_->parentWidget() != this)
        button_->setVisible(visible);
}

QString CodeBlockButton::languageLabel() const {
    return selection_.language && !selection_.language->isEmpty() ? selection_.language->toUpper() : QString();
}

}  // namespace scrivlet

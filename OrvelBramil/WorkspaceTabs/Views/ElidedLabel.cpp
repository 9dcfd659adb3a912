/*
 * Fits a label and a tool button's text to the width they are given by measuring it in the
 * widget's own font and showing a shortened copy, while the full text stays stored for the next
 * size.
 */
#include "OrvelBramil/WorkspaceTabs/Views/ElidedLabel.h"

#include <QFontMetrics>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace orvel {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Ignored drops the width hint, so a long text cannot widen the layout and refresh works from
    // the width really granted.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    if (fullText_ == text)
        return;
    fullText_ = text;
    setToolTip(text.toHtmlEscaped());
    refresh();
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh();
}

void ElidedLabel::refresh() { setText(fontMetrics().elidedText(fullText_, Qt::ElideMiddle, std::max(width(), 1))); }

ElidedToolButton::ElidedToolButton(const QString& text, QWidget* parent) : QToolButton(parent) {
    setText(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Swaps the label's width for that of an ellipsis: a button 120 wide with 90 of text and an
// ellipsis of 12 can shrink to 42.
QSize ElidedToolButton::minimumSizeHint() const {
    const QSize whole = sizeHint();
    return {whole.width() - textWidth() + fontMetrics().horizontalAdvance(QChar(0x2026)), whole.height()};
}

void ElidedToolButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Whole at its full width: elidedText may cut a label that just fits.
    const int whole = sizeHint().width();
    // With 90 of text in a whole width of 120, the frame needs 30, so at width 80 the text gets
    // 50.
    if (width() < whole)
        option.text = fontMetrics().elidedText(text(), Qt::ElideRight, width() - (whole - textWidth()));
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

int ElidedToolButton::textWidth() const { return fontMetrics().horizontalAdvance(text()); }

}  // namespace orvel

#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"

#include <QPainter>
#include <QPainterPath>

namespace orvel::ChatWidgets {

QFont font(qreal pointSize, QFont::Weight weight) {
    QFont f;
    f.setPointSizeF(pointSize);
    f.setWeight(weight);
    return f;
}

QColor withAlpha(const QColor& colour, qreal opacity) {
    QColor c = colour;
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

QLabel* label(const QString& text, qreal pointSize, QFont::Weight weight, const QColor& colour, QWidget* parent,
              bool wrap) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font(pointSize, weight));
    l->setWordWrap(wrap);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

RoundedBox::RoundedBox(const QColor& fill, qreal radius, QWidget* parent, const QColor& stroke)
    : QWidget(parent), fill_(fill), stroke_(stroke), radius_(radius) {}

void RoundedBox::setFill(const QColor& fill) {
    fill_ = fill;
    update();
}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, radius_, radius_);
    painter.fillPath(path, fill_);
    if (stroke_.isValid() && stroke_.alpha() > 0) {
        painter.setPen(QPen(stroke_, 1));
        painter.drawPath(path);
    }
}

}  // namespace orvel::ChatWidgets

/*
 * Makes the chat's fonts, labels and buttons from theme colours, and paints two simple widgets, a
 * symbol in a fixed frame and a rounded box. Text and button colours pass through rgba() into
 * style sheets, so they are fixed when set and do not follow a later theme change by themselves.
 * The two painted widgets keep their colours as members and repaint when a setter changes one.
 */
#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"

#include "OrvelBramil/ChatInterface/ChatMarkdown.h"
#include "OrvelBramil/ChatInterface/Views/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace orvel::ChatWidgets {

namespace {

// Red, green and blue go in as 0 to 255 and alpha as a fraction from 0 to 1: the opaque red used
// below becomes "rgba(229, 72, 63, 1)".
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

}  // namespace

QFont font(qreal size, QFont::Weight weight) {
    // The body font's unit: a design point is one device-independent pixel.
    QFont f = ChatMarkdown::bodyFont(qRound(size));
    f.setWeight(weight);
    return f;
}

QColor withAlpha(const QColor& colour, qreal opacity) {
    QColor c = colour;
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

// The colour goes through setTextColour(), so it sits in the label's style sheet. With a null
// parent the caller owns the label.
QLabel* label(const QString& text, qreal size, QFont::Weight weight, const QColor& colour, QWidget* parent,
              bool wrap) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font(size, weight));
    l->setWordWrap(wrap);
    setTextColour(l, colour);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

void setTextColour(QLabel* label, const QColor& colour) {
    // A style sheet, not the palette: buttons and styled ancestors repaint
    // their children's text in their own colours otherwise.
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(rgba(colour)));
}

QPushButton* borderedButton(const QString& text, const AppTheme& theme, bool destructive, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    const QColor ink = destructive ? QColor(0xE5, 0x48, 0x3F) : theme.headerForeground;
    // The arguments follow the placeholders in order: text, fill, border, hover fill, disabled
    // text. The disabled rule comes last and sets just the text colour, at half the secondary
    // colour's alpha.
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 3px 12px; font-size: 12px; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:disabled { color: %5; }")
            .arg(rgba(ink), rgba(theme.chatBackground), rgba(theme.composerStroke), rgba(theme.rowHoverFill),
                 rgba(withAlpha(theme.secondaryForeground, 0.5))));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* textButton(const QString& text, const AppTheme& theme, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                         " padding: 3px 4px; font-size: 12px; }")
                              .arg(rgba(theme.accent)));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

SymbolView::SymbolView(const QString& symbol, const QColor& colour, QSize frame, qreal pixelSize, QWidget* parent,
                       qreal topInset, bool bold)
    : QWidget(parent), symbol_(symbol), colour_(colour), pixelSize_(pixelSize), topInset_(topInset), bold_(bold) {
    // The inset is added to the frame's height: a 20 by 20 frame with an inset of 3 makes a widget
    // 20 by 23, and paintEvent() draws the symbol in the lower 20.
    setFixedSize(frame.width(), frame.height() + int(topInset));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    SymbolIcon::paint(p, QRectF(0, topInset_, width(), height() - topInset_), symbol_, colour_, pixelSize_, bold_);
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
    // Half a pixel in on each side, so the 1-pixel outline stays within the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, radius_, radius_);
    painter.fillPath(path, fill_);
    // The default stroke is an invalid colour, which still reports full alpha, so the alpha test
    // alone would draw an outline nobody asked for.
    if (stroke_.isValid() && stroke_.alpha() > 0) {
        painter.setPen(QPen(stroke_, 1));
        painter.drawPath(path);
    }
}

}  // namespace orvel::ChatWidgets

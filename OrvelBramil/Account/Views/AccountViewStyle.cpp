/*
 * Gives the account views shared fonts, colour strings and text labels. makePlainLabel() joins a
 * text style's font with a palette colour, while styleColor() serves widgets that are coloured
 * through a style sheet.
 */
#include "OrvelBramil/Account/Views/AccountViewStyle.h"

#include <QLabel>
#include <QPalette>

namespace orvel {

QFont accountFont(AccountTextStyle style) {
    QFont font;
    switch (style) {
    case AccountTextStyle::Body:
        font.setPixelSize(13);
        break;
    case AccountTextStyle::Callout:
        font.setPixelSize(12);
        break;
    case AccountTextStyle::Caption:
        font.setPixelSize(11);
        break;
    case AccountTextStyle::Headline:
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        break;
    case AccountTextStyle::Title:
        font.setPixelSize(32);
        font.setWeight(QFont::DemiBold);
        break;
    }
    return font;
}

QString styleColor(const QColor& color, double opacity) {
    // The opacity multiplies the alpha the colour already has. An opaque #6c9dff at 0.18 becomes
    // "rgba(108, 157, 255, 0.180)".
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF() * opacity, 'f', 3));
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Labels draw with WindowText and input fields with Text, so setting both lets one helper
    // serve either kind.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* makePlainLabel(const QString& text, AccountTextStyle style, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(accountFont(style));
    setTextColor(label, color);
    return label;
}

}  // namespace orvel

#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace orvel {

// Text styles of the account views, by pixel size (a point of the design is
// one device-independent pixel).
enum class AccountTextStyle { Body, Callout, Caption, Headline, Title };
QFont accountFont(AccountTextStyle style);

// "rgba(r, g, b, a)" for style sheets.
QString styleColor(const QColor& color, double opacity = 1.0);
void setTextColor(QWidget* widget, const QColor& color);

// A label for outside text (server messages, names): plain text, word-wrapped.
QLabel* makePlainLabel(const QString& text, AccountTextStyle style, const QColor& color, QWidget* parent = nullptr);

}  // namespace orvel

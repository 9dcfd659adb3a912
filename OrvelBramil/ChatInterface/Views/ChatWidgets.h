#pragma once

#include "OrvelBramil/Theme/AppTheme.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QPushButton;
class QWidget;

namespace orvel {

// Small helpers the chat's part-two views share: fonts, tinted labels and a
// rounded filled box. Main thread.
namespace ChatWidgets {

// The chat's font at a size in design points, which are device-independent
// pixels: every chat view sizes its text in this one unit.
QFont font(qreal size, QFont::Weight weight = QFont::Normal);
QColor withAlpha(const QColor& colour, qreal opacity);

// A plain-text label (model text never becomes markup), word-wrapped unless
// `maxLines` is 1.
QLabel* label(const QString& text, qreal size, QFont::Weight weight, const QColor& colour,
              QWidget* parent = nullptr, bool wrap = true);

void setTextColour(QLabel* label, const QColor& colour);

// A bordered push button in the theme's colours; a destructive one has red text.
QPushButton* borderedButton(const QString& text, const AppTheme& theme, bool destructive, QWidget* parent);
// A borderless text button in the accent colour.
QPushButton* textButton(const QString& text, const AppTheme& theme, QWidget* parent);

// One symbol drawn in a fixed frame; clicks pass through to what is beneath.
class SymbolView : public QWidget {
public:
    SymbolView(const QString& symbol, const QColor& colour, QSize frame, qreal pixelSize, QWidget* parent,
               qreal topInset = 0, bool bold = false);
    void setSymbol(const QString& symbol);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor colour_;
    qreal pixelSize_;
    qreal topInset_;
    bool bold_;
};

// A widget that paints a rounded rectangle behind its children.
class RoundedBox : public QWidget {
public:
    RoundedBox(const QColor& fill, qreal radius, QWidget* parent = nullptr, const QColor& stroke = {});
    void setFill(const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor stroke_;
    qreal radius_;
};

}  // namespace ChatWidgets
}  // namespace orvel

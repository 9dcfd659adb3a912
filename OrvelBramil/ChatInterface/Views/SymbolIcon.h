#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QToolButton>

class QPainter;

namespace orvel {

// The chat's symbols ("plus", "arrow.up", "stop.fill", …) drawn from bundled SVGs,
// tinted. An unknown name draws nothing. Main thread.
namespace SymbolIcon {

// Whether a symbol of that name is bundled.
bool exists(const QString& name);

// Draws the symbol centred in `box`, `pixelSize` tall; `bold` thickens the stroke.
void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color, qreal pixelSize,
           bool bold = false);

// The symbol as an icon `pixelSize` square (sharp at device pixel ratios up to 2).
QIcon icon(const QString& name, const QColor& color, int pixelSize);

}  // namespace SymbolIcon
}  // namespace orvel

namespace orvel {

// A borderless button, `frame` pixels square and clickable over all of it, that
// draws one symbol.
class SymbolButton : public QToolButton {
public:
    SymbolButton(const QString& symbol, int frame, qreal symbolSize, bool bold, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal symbolSize_;
    bool bold_;
    QColor colour_;
};

}  // namespace orvel

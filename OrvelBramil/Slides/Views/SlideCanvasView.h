#pragma once

#include "OrvelBramil/Slides/SlideCanvas.h"

#include <QWidget>

namespace orvel {

// One slide drawn as a 16:9 card as wide as the widget (at most as tall as
// it), at the top, centred. A card narrower than `smallestDrawnWidth` is drawn
// at that width and scaled down whole: the slide's type is sized for a card
// at least that wide. Holds no deck state: the panel hands it a slide, the
// deck's colours and the deck file's folder, and replaces them to redraw.
// Its pictures are read beside the main thread: until one is there its
// placeholder shows, and the view paints again when it arrives.
class SlideCanvasView final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal smallestDrawnWidth = 288;

    explicit SlideCanvasView(QWidget* parent = nullptr);

    void setCanvas(SlideCanvas canvas);
    const SlideCanvas& canvas() const { return canvas_; }
    // The card's rectangle in the widget.
    QRectF cardRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The keys present in the slide but not drawn, in their fixed order.
    static QStringList unrenderedKeys(const QJsonObject& slide);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SlideCanvas canvas_;
};

}  // namespace orvel

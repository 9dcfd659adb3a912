/*
 * Fits one slide as a 16:9 card into whatever size the widget has and leaves the drawing itself to
 * SlideCanvas; the card's rectangle is worked out again at each paint, so a resize leaves nothing
 * stale.
 */
#include "OrvelBramil/Slides/Views/SlideCanvasView.h"

#include "OrvelBramil/Slides/QDFDocument.h"
#include "OrvelBramil/WorkspaceTabs/NamedPictures.h"

#include <QPainter>

namespace orvel {

SlideCanvasView::SlideCanvasView(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The cache is shared, so this view repaints whichever picture has arrived, its own or another
    // view's.
    connect(&NamedPictureCache::shared(), &NamedPictureCache::arrived, this, qOverload<>(&QWidget::update));
}

void SlideCanvasView::setCanvas(SlideCanvas canvas) {
    canvas_ = std::move(canvas);
    // A paint reads no file: the picture comes when it has been read.
    canvas_.picturesBeside = true;
    update();
}

QRectF SlideCanvasView::cardRect() const {
    const QSizeF size = SlideCanvas::cardSize(QSizeF(width(), height()));
    return {(width() - size.width()) / 2, 0, size.width(), size.height()};
}

int SlideCanvasView::heightForWidth(int width) const { return qRound(width * 9.0 / 16.0); }

QSize SlideCanvasView::sizeHint() const { return {480, 270}; }

QStringList SlideCanvasView::unrenderedKeys(const QJsonObject& slide) { return QDFDocument::unrenderedKeys(slide); }

void SlideCanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF card = cardRect();
    if (card.width() >= smallestDrawnWidth || card.width() <= 0)
        return canvas_.paint(painter, card);
    // A card 144 wide gives a scale of 0.5: the slide is laid out at 288 by 162 and drawn at half
    // size.
    const qreal scale = card.width() / smallestDrawnWidth;
    painter.translate(card.topLeft());
    painter.scale(scale, scale);
    canvas_.paint(painter, QRectF(0, 0, smallestDrawnWidth, smallestDrawnWidth * 9.0 / 16.0));
}

}  // namespace orvel

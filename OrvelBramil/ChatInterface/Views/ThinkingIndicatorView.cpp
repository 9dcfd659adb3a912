/*
 * Paints a status label and carries it over to the next one. setLabel() either replaces the text
 * at once or starts a timed swap, in which short animations move the opacity and offset fields and
 * the scheduler starts the later stages. paintEvent() turns those fields into one layer for
 * `displayed_` and, during a swap, a second for `incoming_`. Separately, a looping animation moves
 * the highlight; it is not created when motion is reduced.
 */
#include "OrvelBramil/ChatInterface/Views/ThinkingIndicatorView.h"

#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace orvel {

namespace {

QFont indicatorFont() {
    return ChatWidgets::font(13, QFont::Medium);
}

// Animates `apply` from 0 to 1 over `ms` with `curve`, owned by `owner`.
void animate(QObject* owner, int ms, QEasingCurve::Type curve, std::function<void(qreal)> apply) {
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(ms);
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [apply = std::move(apply)](const QVariant& v) { apply(v.toReal()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

ThinkingIndicatorView::ThinkingIndicatorView(const QString& label, const AppTheme& theme, bool reduceMotion,
                                             QWidget* parent)
    : QWidget(parent), label_(label), theme_(theme), reduceMotion_(reduceMotion), displayed_(label) {
    // With `this` as context, a pending step is dropped when the view is destroyed. The steps
    // capture `this`, so a replacement scheduler must not run them after that.
    scheduler_ = [this](int ms, std::function<void()> step) { QTimer::singleShot(ms, this, std::move(step)); };
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!reduceMotion_) {
        shimmer_ = new QVariantAnimation(this);
        shimmer_->setStartValue(0.0);
        shimmer_->setEndValue(160.0);
        shimmer_->setDuration(2000);
        shimmer_->setLoopCount(-1);
        connect(shimmer_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            shimmerPhase_ = v.toReal();
            update();
        });
        shimmer_->start();
    }
}

bool ThinkingIndicatorView::isShimmering() const {
    return shimmer_ && shimmer_->state() == QAbstractAnimation::Running;
}

void ThinkingIndicatorView::setScheduler(Scheduler scheduler) {
    scheduler_ = std::move(scheduler);
}

QSize ThinkingIndicatorView::sizeHint() const {
    const QFontMetrics metrics(indicatorFont());
    return {metrics.horizontalAdvance(label_) + 8, metrics.height() + 8};
}

void ThinkingIndicatorView::setLabel(const QString& label) {
    if (label == label_)
        return;
    label_ = label;
    setAccessibleName(label);
    if (label == displayed_)
        return;
    // "Reading" to "Reading files" is replaced at once. The empty check is needed because every
    // label starts with an empty string, and a first text after a blank should still swap in.
    if (reduceMotion_ || (!displayed_.isEmpty() && label.startsWith(displayed_))) {
        ++swap_;  // ends any swap in flight
        displayed_ = label;
        incoming_.reset();
        outgoingOpacity_ = 1;
        outgoingOffset_ = 0;
        update();
        return;
    }
    // `displayed_` keeps the old text until the last step, so if C overtakes a swap from A to B, A
    // starts again at full opacity and C comes in.
    const quint64 swap = ++swap_;
    incoming_ = label;
    outgoingOpacity_ = 1;
    outgoingOffset_ = 0;
    incomingOpacity_ = 0;
    incomingOffset_ = swapY;
    animate(this, swapOutMs, QEasingCurve::InQuad, [this, swap](qreal t) {
        if (swap != swap_)
            return;
        outgoingOpacity_ = 1 - t;
        outgoingOffset_ = -swapY * t;
        update();
    });
    scheduler_(swapOutMs + swapGapMs, [this, swap] {
        if (swap != swap_)
            return;
        animate(this, swapOutMs, QEasingCurve::OutQuad, [this, swap](qreal t) {
            if (swap != swap_)
                return;
            incomingOpacity_ = t;
            incomingOffset_ = swapY * (1 - t);
            update();
        });
        scheduler_(swapOutMs, [this, swap] {
            if (swap != swap_ || !incoming_)
                return;
            // The new text moves to the outgoing layer, which must return to opacity 1 and offset
            // 0 in the same step, or the label would vanish once `incoming_` is cleared.
            displayed_ = *incoming_;
            incoming_.reset();
            outgoingOpacity_ = 1;
            outgoingOffset_ = 0;
            update();
        });
    });
    update();
}

void ThinkingIndicatorView::paintLayer(QPainter& painter, const QString& text, qreal opacity, qreal offset) {
    if (opacity <= 0 || text.isEmpty())
        return;
    const QFontMetrics metrics(indicatorFont());
    const QRectF box(0, 4 + offset, width(), metrics.height());
    // The text gets a transparent image of its own because SourceAtop paints wherever there is
    // already colour; straight on the widget it would light the background as well.
    QImage layer(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(devicePixelRatioF());
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(indicatorFont());
        p.setPen(theme_.secondaryForeground);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
        if (shimmer_) {
            // The highlight only lights the glyphs: drawn atop what is there.
            const qreal textWidth = metrics.horizontalAdvance(text);
            // The phase runs from 0 to 160, so the centre travels from 80 left of the text's
            // middle to 80 right of it. For a text 100 wide that is -30 to 130; the band reaches
            // 24 to each side, so it starts and ends off the text and the loop's jump back is not
            // seen.
            const qreal centre = textWidth / 2 + shimmerPhase_ - 80;
            QLinearGradient gradient(centre - 24, 0, centre + 24, 0);
            gradient.setColorAt(0, Qt::transparent);
            gradient.setColorAt(0.5, ChatWidgets::withAlpha(theme_.secondaryForeground.lighter(170), 0.55));
            gradient.setColorAt(1, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            p.fillRect(QRectF(centre - 24, box.top(), 48, box.height()), gradient);
        }
    }
    // Applied to the finished layer, so glyphs and highlight fade as one.
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), layer);
    painter.setOpacity(1);
}

void ThinkingIndicatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLayer(painter, displayed_, outgoingOpacity_, outgoingOffset_);
    if (incoming_)
        paintLayer(painter, *incoming_, incomingOpacity_, incomingOffset_);
}

}  // namespace orvel

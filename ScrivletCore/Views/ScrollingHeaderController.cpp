/*
 * Puts a header widget above the text in a container and animates its height between its natural
 * size and a collapsed one. A clip widget crops the header, and the text is moved by the height
 * handed to the container. That height is either a pinned number, while collapsed or animating, or
 * the clip's own height, which follows the header's size hint. Install comes first: updates and
 * replacements do nothing without a clip. Each animation takes a new token, so an ending that
 * arrives late from an earlier one is ignored.
 */
#include "ScrivletCore/Views/ScrollingHeaderController.h"

#include "ScrivletCore/Views/EditorContainers.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QEasingCurve>
#include <QEvent>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace scrivlet {

ScrollingHeaderController::ScrollingHeaderController(QObject* parent) : QObject(parent) {}

ScrollingHeaderController::~ScrollingHeaderController() {
}

double ScrollingHeaderController::fittingHeight() const {
    // A widget without a layout hints a height of -1, which counts as 0 here.
    return hostingView_ ? std::max(0, hostingView_->sizeHint().height()) : 0;
}

double ScrollingHeaderController::headerHeight() const {
    if (!clipView_)
        return 0;
    return constantActive_ ? constant_ : clipView_->height();
}

// The header gets its full fitting height even when collapsed, so the clip cuts off its lower part
// and its contents are not squeezed. The clip must be sized before the container's height is
// compared, since an unpinned headerHeight() reads it back from the clip. Steps too small to pass
// on add up, because the comparison is with the height the container last got.
void ScrollingHeaderController::layoutClip() {
    if (!clipView_ || !container_)
        return;
    const int width = container_->width();
    const int hostHeight = int(std::lround(fittingHeight()));
    hostingView_->setGeometry(0, 0, width, hostHeight);
    const int height = constantActive_ ? int(std::lround(constant_)) : hostHeight;
    clipView_->setGeometry(0, 0, width, std::max(0, height));
    clipView_->raise();
    // Every step of an animation moves the text with the header.
    if (std::abs(container_->headerHeight() - headerHeight()) > 0.1)
        applyHeaderHeight(container_, headerHeight(), 0.1);
}

void ScrollingHeaderController::applyHeaderHeight(NativeTextViewContainer* container, double height, double tolerance) {
    if (!container)
        return;
    const double old = container->headerHeight();
    // The exact height is stored even within the tolerance; only the resizing and restacking of
    // the text are skipped.
    container->setHeaderHeight(height);
    if (std::abs(old - height) <= tolerance)
        return;
    if (NativeTextView* view = container->textView()) {
        view->refreshBottomOverscroll(view->enclosingScrollView());
        view->applyManagedFrameSize(view->width());
    }
    container->restack(false);
}

void ScrollingHeaderController::installHeader(QWidget* header, bool expanded, NativeTextViewContainer* container,
                                              double collapsedHeight) {
    if (clipView_ || !header || !container)
        return;
    container_ = container;
    clipView_ = new QWidget(container);
    clipView_->setObjectName(QStringLiteral("ScrollingHeaderClip"));
    hostingView_ = header;
    // From here the clip owns the header, which is deleted along with it. Reparenting also hides a
    // widget, hence the show() below.
    header->setParent(clipView_);
    constant_ = std::max(collapsedHeight, 0.0);
    constantActive_ = !expanded;
    // Remembered so that a first update with the same state does not start an animation.
    lastExpanded_ = expanded;
    // The header's own growth and the container's width reach the clip.
    header->installEventFilter(this);
    container->installEventFilter(this);
    clipView_->show();
    header->show();
    layoutClip();
    applyHeaderHeight(container, headerHeight(), 0.01);
}

bool ScrollingHeaderController::eventFilter(QObject* watched, QEvent* event) {
    // While the height is pinned, the header's layout requests are ignored, so its growth cannot
    // disturb a collapsed header or a running animation.
    if ((watched == hostingView_.data() && event->type() == QEvent::LayoutRequest && !constantActive_) ||
        (watched == container_.data() && event->type() == QEvent::Resize))
        layoutClip();
    return QObject::eventFilter(watched, event);
}

void ScrollingHeaderController::replaceHeader(QWidget* header) {
    if (!clipView_ || !header || header == hostingView_.data())
        return;
    if (hostingView_)
        hostingView_->deleteLater();
    // The clip and any pinned height stay, so a replacement made while collapsed shows at the
    // collapsed height.
    hostingView_ = header;
    header->setParent(clipView_);
    header->installEventFilter(this);
    header->show();
    layoutClip();
}

void ScrollingHeaderController::updateHeader(bool expanded, NativeTextViewContainer* container, double collapsedHeight) {
    if (!clipView_ || !hostingView_)
        return;
    container_ = container;
    const double collapsed = std::max(collapsedHeight, 0.0);
    if (!lastExpanded_ || *lastExpanded_ != expanded) {
        lastExpanded_ = expanded;
        // The header keeps its current height while the animation starts.
        constant_ = clipView_->height();
        // Pinning must come before animateHeight(), which returns at once without it. Starting
        // from the clip's present height also lets a toggle in mid-animation turn round where it
        // stands.
        constantActive_ = true;
        if (expanded)
            animateHeight(true, container, std::max(collapsed, fittingHeight()));
        else
            animateHeight(false, container, collapsed);
        return;
    }
    if (expanded || !constantActive_)
        return;
    // Same state, new collapsed height: at rest the header jumps to it, while a running collapse
    // is restarted towards it from its current height. Differences up to half a pixel are ignored.
    if (!isAnimating()) {
        if (std::abs(constant_ - collapsed) > 0.5) {
            constant_ = collapsed;
            layoutClip();
        }
    } else if (animationTargetHeight_ && std::abs(*animationTargetHeight_ - collapsed) > 0.5) {
        animateHeight(false, container, collapsed);
    }
}

void ScrollingHeaderController::animateHeight(bool expanded, NativeTextViewContainer* container, double target) {
    if (!constantActive_)
        return;
    const int token = ++animationToken_;
    animationTargetHeight_ = target;
    // From 40 to 40.4 there is nothing to see move, so the height is set directly and only the
    // ending is left to the next turn of the event loop.
    const bool instant = std::abs(target - constant_) <= 0.5;
    if (animation_) {
        animation_->disconnect(this);
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
    // The container may be destroyed before the animation ends; the guarded pointer is then null,
    // which finishAnimation() checks for.
    QPointer<NativeTextViewContainer> where(container);
    if (instant) {
        constant_ = target;
        layoutClip();
        QTimer::singleShot(0, this, [this, token, expanded, where] { finishAnimation(token, expanded, where); });
        return;
    }
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(constant_);
    animation_->setEndValue(target);
    // The duration is held in seconds and Qt takes milliseconds: 0.25 becomes 250.
    animation_->setDuration(int(std::lround(animationDuration_ * 1000)));
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    animation_->setEasingCurve(easeInOut);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        constant_ = value.toDouble();
        layoutClip();
    });
    connect(animation_, &QVariantAnimation::finished, this,
            [this, token, expanded, where] { finishAnimation(token, expanded, where); });
    animation_->start();
}

void ScrollingHeaderController::finishAnimation(int token, bool expanded, NativeTextViewContainer* container) {
    if (token != animationToken_)
        return;
    settledToken_ = token;
    animationTargetHeight_.reset();
    if (expanded && clipView_) {
        // Once expanded, the height is unpinned so the header's later growth reaches the clip
        // again. A collapsed header stays pinned.
        constantActive_ = false;
        layoutClip();
    }
    // Steps move the text only past 0.1 pt; the end puts it exactly.
    if (container && clipView_)
        applyHeaderHeight(container, headerHeight(), 0.01);
    if (container) {
        for (QWidget* p = container->parentWidget(); p; p = p->parentWidget()) {
            if (auto* scroll = qobject_cast<ClampedScrollView*>(p)) {
                scroll->clampVerticalScroll();
                break;
            }
        }
    }
}

void ScrollingHeaderController::uninstallHeader(NativeTextViewContainer* container) {
    // Advancing the token cancels an ending already queued, and settling on the same value leaves
    // no animation counted as pending.
    settledToken_ = ++animationToken_;
    animationTargetHeight_.reset();
    if (animation_) {
        animation_->disconnect(this);
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
    if (clipView_) {
        clipView_->hide();
        clipView_->deleteLater();
    }
    // Cleared at once, as deleteLater() leaves the widgets alive until the event loop runs; a new
    // header can be installed straight away. The filter still on the container does no harm, since
    // layoutClip() returns without a clip.
    clipView_.clear();
    hostingView_.clear();
    lastExpanded_.reset();
    constantActive_ = false;
    if (container)
        applyHeaderHeight(container, 0, 0.01);
}

}  // namespace scrivlet

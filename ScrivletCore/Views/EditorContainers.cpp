#include "ScrivletCore/Views/EditorContainers.h"

#include "ScrivletCore/Views/NativeTextView.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace scrivlet {

PlaceholderLabelView::PlaceholderLabelView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void PlaceholderLabelView::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    update();
}

void PlaceholderLabelView::paintEvent(QPaintEvent*) {
    if (text_.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

// --- Container ---

// Its height follows the text's: what it draws at a place does not depend on it.
NativeTextViewContainer::NativeTextViewContainer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StaticContents);
}

void NativeTextViewContainer::setTextView(NativeTextView* view) {
    textView_ = view;
    if (view && view->parentWidget() != this)
        view->setParent(this);
}

void NativeTextViewContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    restack(true);
}

void NativeTextViewContainer::restack(bool resizeTextView) {
    if (restacking_ || !textView_)
        return;
    restacking_ = true;
    const double w = width();
    NativeTextView* view = textView_;
    const bool reading = view->configuration().readingWidth.has_value();
    if (resizeTextView) {
        if (!reading && std::abs(view->width() - w) > 0.5)
            view->requestFrameSize(QSizeF(w, view->height()));
        else if (reading)
            view->centerForReadingWidth(w);
    }
    const int targetX = reading ? view->x() : 0;
    const int targetY = int(std::lround(headerHeight_));
    if (view->y() != targetY || view->x() != targetX) {
        const int dy = targetY - view->y();
        view->move(targetX, targetY);
        view->shiftWideTableOverlays(dy);
    }
    double visible = 0;
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        if (auto* scroll = qobject_cast<ClampedScrollView*>(p)) {
            visible = scroll->visibleHeight();
            break;
        }
    }
    const double h = std::max(view->height() + headerHeight_, visible);
    if (std::abs(height() - h) > 0.5)
        resize(width(), int(std::lround(h)));
    restacking_ = false;
}

// --- Scroll view ---

ClampedScrollView::ClampedScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    liveResizeEnd_ = new QTimer(this);
    liveResizeEnd_->setSingleShot(true);
    liveResizeEnd_->setInterval(200);
    connect(liveResizeEnd_, &QTimer::timeout, this, [this] {
        if (scrollYBeforeLiveResize_)
            moveClipTo(*scrollYBeforeLiveResize_);
        clampVerticalScroll();
        scrollYBeforeLiveResize_.reset();
    });
    // A person dragging or paging the scroller chose where to be.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { scrollYBeforeLiveResize_.reset(); });
}

void ClampedScrollView::setSideInsets(double leading, double trailing, double bottom) {
    sides_ = QMargins(int(leading), 0, int(trailing), int(bottom));
    setViewportMargins(sides_ + QMargins(0, topBar_, 0, 0));
}

void ClampedScrollView::setTopBarHeight(int height) {
    topBar_ = std::max(0, height);
    setViewportMargins(sides_ + QMargins(0, topBar_, 0, 0));
}

double ClampedScrollView::clipY() const { return verticalScrollBar()->value() - topInset_; }

// A scroll asked for while a resize settles is where the view should be once it
// has settled: the position from before the resize is no longer wanted.
void ClampedScrollView::scrollClipTo(double y) {
    scrollYBeforeLiveResize_.reset();
    moveClipTo(y);
}

bool ClampedScrollView::isSettlingResize() const { return liveResizeEnd_->isActive(); }

void ClampedScrollView::moveClipTo(double y) { verticalScrollBar()->setValue(int(std::lround(y + topInset_))); }

bool ClampedScrollView::followContent(double dy) {
    if (scrollYBeforeLiveResize_)
        *scrollYBeforeLiveResize_ += dy;
    QScrollBar* bar = verticalScrollBar();
    const double before = unfollowed_;
    const double content = unfollowed_ + dy;
    const int from = bar->value();
    const int to = std::clamp(from + int(std::lround(content)), bar->minimum(), bar->maximum());
    // Set before the move: what the move sets off (styling what scrolls in)
    // may move the text again, and the clip follows from here.
    unfollowed_ = content - (to - from);
    following_ = true;
    bar->setValue(to);
    following_ = false;
    // The text stands at the same fraction of a pixel as when it was painted.
    return std::abs(unfollowed_ - before) < 1e-6;
}

void ClampedScrollView::scrollContentsBy(int dx, int dy) {
    if (!following_ || !widget()) {
        // A scroll of its own starts afresh from what shows now.
        unfollowed_ = 0;
        QScrollArea::scrollContentsBy(dx, dy);
        return;
    }
    // The pixels under the clip stay what they are: moving the content would
    // mark all of it for painting, or copy its pixels along when it fills its
    // background, so for the move it does not, and neither the clip nor the
    // content takes note of it.
    QWidget* content = widget();
    const bool clipOff = viewport()->testAttribute(Qt::WA_UpdatesDisabled);
    const bool contentOff = content->testAttribute(Qt::WA_UpdatesDisabled);
    const bool fills = content->autoFillBackground();
    viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
    content->setAttribute(Qt::WA_UpdatesDisabled, true);
    content->setAutoFillBackground(false);
    QScrollArea::scrollContentsBy(dx, dy);
    content->setAutoFillBackground(fills);
    content->setAttribute(Qt::WA_UpdatesDisabled, contentOff);
    viewport()->setAttribute(Qt::WA_UpdatesDisabled, clipOff);
}

double ClampedScrollView::contentHeight() const {
    auto* container = qobject_cast<NativeTextViewContainer*>(widget());
    if (!container)
        return widget() ? widget()->height() : 0;
    const NativeTextView* view = container->textView();
    const double text = view ? std::max(0.0, std::ceil(view->baseContentHeight() + view->activeBottomOverscroll())) : 0;
    return container->headerHeight() + text;
}

void ClampedScrollView::clampVerticalScroll() {
    if (!widget())
        return;
    const double minY = -topInset_;
    double content = contentHeight();
    const double y = clipY();
    auto* container = qobject_cast<NativeTextViewContainer*>(widget());
    if (container && container->textView() && y > content - visibleHeight()) {
        container->textView()->updateManagedFrame(this, std::nullopt, QStringLiteral("?"));
        content = contentHeight();
    }
    const double maxY = std::max(minY, content - visibleHeight());
    const double target = std::min(maxY, std::max(minY, y));
    if (target != y)
        moveClipTo(target);
}

void ClampedScrollView::wheelEvent(QWheelEvent* event) {
    scrollYBeforeLiveResize_.reset();
    QScrollArea::wheelEvent(event);
    clampVerticalScroll();
}

void ClampedScrollView::resizeEvent(QResizeEvent* event) {
    if (!scrollYBeforeLiveResize_)
        scrollYBeforeLiveResize_ = clipY();
    liveResizeEnd_->start();
    QScrollArea::resizeEvent(event);
    if (QWidget* content = widget(); content && content->width() != viewport()->width())
        content->resize(viewport()->width(), std::max(content->height(), viewport()->height()));
    else if (auto* container = qobject_cast<NativeTextViewContainer*>(widget()))
        container->restack(false);
}

}  // namespace scrivlet

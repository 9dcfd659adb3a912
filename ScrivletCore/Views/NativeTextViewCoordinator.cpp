// The coordinator's set-up and what belongs to no one job: the timers of the
// deferred styling, the view it is the delegate of (held weakly; a coordinator
// that lets go of a view, or goes, leaves it without a delegate rather than with a
// dangling one), where a range shows in the scroll view, and link clicks, handed to
// the host on the next turn of the event loop (nothing, if the coordinator is gone
// by then).

#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Views/EditorContainers.h"
#include "ScrivletCore/Views/ScrollingHeaderController.h"

#include <QScrollBar>

namespace scrivlet {

NativeTextViewCoordinator::NativeTextViewCoordinator(TextBinding text, const QString& fontName, double fontSize,
                                                     std::function<void(const QString&)> onLinkClick, QObject* parent)
    : QObject(parent),
      fontName(fontName),
      fontSize(fontSize),
      text_(std::move(text)),
      onLinkClick_(std::move(onLinkClick)) {
    lastSyncedText = text_.get ? text_.get() : QString();
    widthRestyle_.setSingleShot(true);
    widthRestyle_.setInterval(150);
    styleSlices_.setSingleShot(true);
    styleSlices_.setInterval(0);
    connect(&styleSlices_, &QTimer::timeout, this, &NativeTextViewCoordinator::styleSlice);
    connect(&widthRestyle_, &QTimer::timeout, this, &NativeTextViewCoordinator::restyleWidthDependent);
}

NativeTextViewCoordinator::~NativeTextViewCoordinator() {
    if (textView_ && textView_->nativeDelegate() == this)
        textView_->setNativeDelegate(nullptr);
}

void NativeTextViewCoordinator::setTextView(NativeTextView* view) {
    if (textView_ && textView_ != view && textView_->nativeDelegate() == this)
        textView_->setNativeDelegate(nullptr);
    if (textView_ != view) {
        if (textView_)
            disconnect(textView_, &NativeTextView::charactersEdited, this, nullptr);
        unstyled_.clear();
        if (view)
            connect(view, &NativeTextView::charactersEdited, this, &NativeTextViewCoordinator::carryPendingStyling);
    }
    textView_ = view;
    viewSnapshot_.attach(view);
    viewParse_.reset();
    if (view)
        view->setNativeDelegate(this);
}

std::optional<QRectF> NativeTextViewCoordinator::rectForRange(TextRange range, LayoutBridge* bridge, NativeTextView& view) {
    if (range.location < 0 || !bridge)
        return std::nullopt;
    QRectF rect = bridge->boundingRect(range);
    rect.translate(view.viewport()->pos());
    ClampedScrollView* scroll = view.enclosingScrollView();
    if (scroll && scroll->widget() && scroll->widget() != &view)
        rect.translate(view.mapTo(scroll->widget(), QPoint(0, 0)));
    if (scroll)
        rect.translate(-scroll->horizontalScrollBar()->value(), -scroll->clipY());
    return rect;
}

bool NativeTextViewCoordinator::clickedOnLink(NativeTextView&, const QString& link) {
    if (!onLinkClick_)
        return false;
    QPointer<NativeTextViewCoordinator> self(this);
    QTimer::singleShot(0, this, [self, link] {
        if (self && self->onLinkClick_)
            self->onLinkClick_(link);
    });
    return true;
}

}  // namespace scrivlet

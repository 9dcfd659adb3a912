/*
 * Floats a capsule of buttons beside the image or link at the caret or under the pointer, and
 * turns a press into a change of that element's Markdown attributes. The presenter finds the
 * element, measures it in the layout and places one reused bar, which lays out, paints and
 * hit-tests its own controls. A press travels through a callback to the text view, which looks the
 * element up again in the current text, rewrites the source and schedules a fresh pass. Caret and
 * hover share the bar and `target_`; `isHover_` records which of them opened it, and the caret's
 * bar takes precedence.
 */
#include "ScrivletCore/Views/MarkerBar.h"

#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Views/MenuSymbols.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace scrivlet {

using Size = MarkdownAttributes::Size;
using Alignment = MarkdownAttributes::Alignment;
using Kind = MarkdownAttributeTarget::Kind;

// --- Actions and content ---

QString MarkerAction::undoActionName() const {
    // Inside MarkerAction, `Kind` means its own enum (size, align, preview) and hides the alias of
    // the same name above; the target kinds need their full name here.
    switch (kind) {
    case Kind::size: return QObject::tr("Change Size");
    case Kind::align: return QObject::tr("Change Alignment");
    case Kind::preview: return preview ? QObject::tr("Show as Preview Card") : QObject::tr("Show as Link");
    }
    return {};
}

// The kinds searched when `applyMarkerAction` is called without any. A bare URL can be turned into
// a preview card but is not a default target for size or alignment.
QList<MarkdownAttributeTarget::Kind> MarkerAction::defaultKinds() const {
    if (kind == Kind::preview)
        return {MarkdownAttributeTarget::Kind::link, MarkdownAttributeTarget::Kind::bareURL};
    return {MarkdownAttributeTarget::Kind::image, MarkdownAttributeTarget::Kind::link};
}

MarkdownAttributeEditing::Change MarkerAction::change() const {
    switch (kind) {
    case Kind::size: return MarkdownAttributeEditing::setSize(size);
    case Kind::align: return MarkdownAttributeEditing::setAlignment(alignment);
    case Kind::preview: return MarkdownAttributeEditing::setPreview(preview);
    }
    return {};
}

namespace {

// The value of the last class name that `fromName` reads, scanning from the end.
template <typename Value, typename Reader>
std::optional<Value> lastStated(const MarkdownAttributes& attributes, Reader fromName) {
    // Kept in a local so that both reverse iterators belong to the same list. Names the reader
    // does not know are skipped, and when two are known the later one counts.
    const QStringList classes = attributes.classes();
    for (auto it = classes.crbegin(); it != classes.crend(); ++it) {
        if (const std::optional<Value> value = fromName(*it))
            return value;
    }
    return std::nullopt;
}

}  // namespace

// No value means that no class states a size, which the bar must tell apart from a stated one: a
// card without a size still highlights M.
std::optional<Size> statedSize(const MarkdownAttributes& attributes) {
    return lastStated<Size>(attributes, [](const QString& name) { return MarkdownAttributes::sizeFromName(name); });
}

std::optional<Alignment> statedAlignment(const MarkdownAttributes& attributes) {
    return lastStated<Alignment>(attributes,
                                 [](const QString& name) { return MarkdownAttributes::alignmentFromName(name); });
}

// A link is shown as a card or as a plain link depending on its attributes, while a bare URL is
// always in link mode. Size and alignment are filled in for link mode too, though `build` does not
// use them there.
MarkerBarContent MarkerBarContent::forTarget(const MarkdownAttributeTarget& target) {
    MarkerBarContent content;
    switch (target.kind) {
    case Kind::image: content.mode = Mode::image; break;
    case Kind::link: content.mode = target.attributes.wantsPreview() ? Mode::card : Mode::link; break;
    case Kind::bareURL: content.mode = Mode::link; break;
    }
    content.size = statedSize(target.attributes);
    content.alignment = statedAlignment(target.attributes);
    return content;
}

// --- The bar ---

namespace {

// Measures in widget pixels, shared by layout, painting and hit testing. The bar is 24 + 2 * 3 =
// 30 high, and a divider takes 2 * 2 + 1 = 5 of the row.
constexpr double inset = 3;
constexpr double spacing = 2;
constexpr double button = 24;
constexpr double dividerHeight = 14.4;
constexpr double dividerSpace = 2;

QFont captionFont(const QFont& base, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(10);
    font.setWeight(weight);
    return font;
}

}  // namespace

// The bar is a toolbar of buttons for assistive technology: each acting control
// is a child with its label, its tooltip as description, a checked state when
// highlighted, and a press action.
class MarkerBarControlAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Holds an index into the bar's controls rather than a pointer, because `build` replaces the
    // list.
    MarkerBarControlAccessible(MarkerBarView* bar, int control) : bar_(bar), control_(control) {}
    // Assistive technology may keep this object longer than the bar or its controls live. The
    // QPointer turns null with the bar and the index is checked against the current list, so the
    // accessors below ask here before reading a control.
    bool isValid() const override { return bar_ && control_ < bar_->controls().size(); }
    // Controls are not QObjects, so Qt cannot tie this interface to the life of one; the bar
    // registers and deletes it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        const MarkerBarView::Control& c = bar_->controls()[control_];
        if (t == QAccessible::Name)
            return MarkerBarView::accessibleLabel(c);
        if (t == QAccessible::Description)
            return c.tooltip;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRectF r = bar_->controls()[control_].rect;
        // Accessibility rectangles are in screen coordinates, while the control's rectangle is
        // relative to the bar.
        return QRect(bar_->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.checkable = true;
        s.checked = bar_->controls()[control_].selected;
        s.invisible = bar_->isHidden();
        return s;
    }
    // Without this cast, Qt finds no action interface on the control and assistive technology
    // cannot press it.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // A press takes the same route as a mouse click, through `click`.
        if (name == pressAction() && isValid())
            bar_->click(bar_->controls()[control_]);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<MarkerBarView> bar_;
    int control_;
};

class MarkerBarAccessible final : public QAccessibleWidget {
public:
    explicit MarkerBarAccessible(MarkerBarView* bar) : QAccessibleWidget(bar, QAccessible::ToolBar) {}
    // Children are the acting controls alone, so child numbers and control numbers differ after a
    // divider. In image mode there are 8 controls but 7 children, and child 4 (Align Left) is
    // control 5.
    int childCount() const override { return int(bar()->actingControls().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<int> acting = bar()->actingControls();
        if (index < 0 || index >= acting.size())
            return nullptr;
        // One id per acting control, with 0 for those not asked for yet. An interface is created
        // on first request and the same one is returned afterwards, which the pointer comparison
        // in `indexOfChild` relies on.
        QList<unsigned>& ids = bar()->accessibleIds_;
        if (ids.size() != acting.size())
            ids = QList<unsigned>(acting.size(), 0);
        if (!ids[index])
            ids[index] = QAccessible::registerAccessibleInterface(new MarkerBarControlAccessible(bar(), acting[index]));
        return QAccessible::accessibleInterface(ids[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child)
                return i;
        }
        return -1;
    }

private:
    MarkerBarView* bar() const { return static_cast<MarkerBarView*>(widget()); }
};

namespace {

// Qt offers the class name from the meta-object, so the string must include the namespace and must
// change along with the class. Returning null leaves the object to other factories.
QAccessibleInterface* markerBarAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("scrivlet::MarkerBarView") && object && object->isWidgetType())
        return new MarkerBarAccessible(static_cast<MarkerBarView*>(object));
    return nullptr;
}

}  // namespace

MarkerBarView::MarkerBarView(MarkerBarContent content, QColor tint, std::function<void(const MarkerAction&)> apply,
                             QWidget* parent)
    : QWidget(parent) {
    // The static runs its initializer once, with the first bar, so later bars do not install the
    // factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(markerBarAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    // A click must not take the focus from the text view: `updateForCaret` hides the caret's bar
    // when the view is not its window's focus widget.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, int(0.15 * 255)));
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 1);
    setGraphicsEffect(shadow);
    // Runs in the constructor so that `controls_` and `size_` are filled before anyone asks for
    // `sizeHint` or paints.
    setContent(content, tint, std::move(apply));
}

// Replaces everything the bar shows, which lets the presenter reuse one widget for one element
// after another. The size hint can change with the mode, hence the geometry update besides the
// repaint.
void MarkerBarView::setContent(MarkerBarContent content, QColor tint, std::function<void(const MarkerAction&)> apply) {
    content_ = content;
    tint_ = tint;
    apply_ = std::move(apply);
    build();
    updateGeometry();
    update();
}

// The registered child interfaces have no QObject behind them, so they would stay in Qt's registry
// after the bar is gone.
MarkerBarView::~MarkerBarView() {
    for (const unsigned id : std::as_const(accessibleIds_)) {
        if (id)
            QAccessible::deleteAccessibleInterface(id);
    }
}

QList<int> MarkerBarView::actingControls() const {
    QList<int> acting;
    for (int i = 0; i < controls_.size(); ++i) {
        if (controls_[i].action)
            acting.append(i);
    }
    return acting;
}

QString MarkerBarView::accessibleLabel(const Control& control) {
    // Letters read as themselves; symbols by their label; the card button by its title.
    return control.look == Control::Look::symbol ? control.tooltip : control.content;
}

// Recreates the controls and their rectangles from `content_`. Pointers obtained from `control` or
// `controlAt` and indexes from `actingControls` do not survive this.
void MarkerBarView::build() {
    // The controls change: their accessible stand-ins go.
    for (const unsigned id : std::as_const(accessibleIds_)) {
        if (id)
            QAccessible::deleteAccessibleInterface(id);
    }
    accessibleIds_.clear();
    controls_.clear();
    const MarkerBarContent& c = content_;
    const auto sizeButton = [&](const QString& text, Size size, const QString& tooltip) {
        // A card without a stated size highlights M, since medium is what it then counts as; an
        // image without one highlights no size.
        const bool selected = c.size == size || (c.mode == MarkerBarContent::Mode::card && size == Size::medium && !c.size);
        // On an image the highlighted size goes back to none; a card always sends its own size.
        const bool clears = c.mode == MarkerBarContent::Mode::image && c.size == size;
        // Example: on an image of size medium, pressing M sends no size and so removes it; on a
        // card of size medium, pressing M sends medium again.
        controls_.append({Control::Look::letter, text, tooltip, selected,
                          MarkerAction::setSize(clears ? std::nullopt : std::optional(size)), {}});
    };
    const auto divider = [&] { controls_.append({Control::Look::divider, {}, {}, false, std::nullopt, {}}); };
    const auto alignButtons = [&] {
        const std::optional<Alignment> a = c.alignment;
        // Left is treated as the state without an alignment: the button is highlighted for none as
        // well as for a stated left, and pressing it clears the alignment instead of writing one.
        controls_.append({Control::Look::symbol, QStringLiteral("text.alignleft"), tr("Align Left"),
                          !a || a == Alignment::left, MarkerAction::setAlignment(std::nullopt), {}});
        controls_.append({Control::Look::symbol, QStringLiteral("text.aligncenter"), tr("Align Center"),
                          a == Alignment::center, MarkerAction::setAlignment(Alignment::center), {}});
        controls_.append({Control::Look::symbol, QStringLiteral("text.alignright"), tr("Align Right"),
                          a == Alignment::right, MarkerAction::setAlignment(Alignment::right), {}});
    };
    switch (c.mode) {
    case MarkerBarContent::Mode::image:
        sizeButton(QStringLiteral("S"), Size::small, tr("Small"));
        sizeButton(QStringLiteral("M"), Size::medium, tr("Medium"));
        sizeButton(QStringLiteral("L"), Size::large, tr("Large"));
        // Offered for images but not for cards, and it toggles like the letters: pressing it while
        // highlighted clears the size.
        controls_.append({Control::Look::symbol, QStringLiteral("arrow.left.and.right"), tr("Full Width"),
                          c.size == Size::full,
                          MarkerAction::setSize(c.size == Size::full ? std::nullopt : std::optional(Size::full)), {}});
        divider();
        alignButtons();
        break;
    case MarkerBarContent::Mode::card:
        sizeButton(QStringLiteral("S"), Size::small, tr("Small"));
        sizeButton(QStringLiteral("M"), Size::medium, tr("Medium"));
        sizeButton(QStringLiteral("L"), Size::large, tr("Large"));
        divider();
        alignButtons();
        divider();
        controls_.append({Control::Look::symbol, QStringLiteral("link"), tr("Show as Link"), false,
                          MarkerAction::setPreview(false), {}});
        break;
    case MarkerBarContent::Mode::link:
        controls_.append({Control::Look::previewCard, tr("Preview Card"), tr("Show as Preview Card"), false,
                          MarkerAction::setPreview(true), {}});
        break;
    }
    // One row: controls centred vertically, `spacing` apart, inside the inset.
    const QFontMetricsF label(captionFont(font(), QFont::Medium));
    // In image mode the four size controls start at 3, 29, 55 and 81, the divider at 107 and the
    // alignment buttons at 114, 140 and 166. The last one ends at 190, which makes the bar 193
    // wide.
    double x = inset;
    for (Control& control : controls_) {
        // The preview card button is as wide as its caption needs: 8 before the symbol, 11 for it,
        // 4 up to the text and 8 after. `paintEvent` uses the same numbers, so both must change
        // together.
        double width = button;
        if (control.look == Control::Look::divider)
            width = 2 * dividerSpace + 1;
        else if (control.look == Control::Look::previewCard)
            width = 8 + 11 + 4 + std::ceil(label.horizontalAdvance(control.content)) + 8;
        control.rect = QRectF(x, inset, width, button);
        x += width + spacing;
    }
    // The loop leaves one `spacing` too many behind the last control; it is taken off before the
    // right inset is added.
    size_ = QSizeF(x - spacing + inset, button + 2 * inset);
}

QSize MarkerBarView::sizeHint() const { return QSize(int(std::ceil(size_.width())), int(std::ceil(size_.height()))); }

// Looks a control up by its translated tooltip. Dividers have an empty one, and the pointer is
// valid until the next `build`.
const MarkerBarView::Control* MarkerBarView::control(const QString& tooltip) const {
    for (const Control& c : controls_) {
        if (c.tooltip == tooltip)
            return &c;
    }
    return nullptr;
}

// Round buttons answer within their circle of radius 12, not in the corners of their square: a
// point 10 right and 10 below the centre is about 14.1 away and misses. The card button uses its
// full rectangle, and dividers are skipped.
const MarkerBarView::Control* MarkerBarView::controlAt(QPointF point) const {
    for (const Control& c : controls_) {
        if (!c.action)
            continue;
        if (c.look == Control::Look::previewCard ? c.rect.contains(point)
                                                 : QLineF(c.rect.center(), point).length() <= button / 2)
            return &c;
    }
    return nullptr;
}

void MarkerBarView::click(const Control& control) {
    if (!control.action || !apply_)
        return;
    // Both are copied before the call, because the callback may lead back to `setContent`, which
    // clears the list `control` refers to and replaces `apply_` while it would still be running.
    const MarkerAction action = *control.action;
    const std::function<void(const MarkerAction&)> apply = apply_;
    apply(action);
}

// An ignored press would pass to the parent, the text view, and could move the caret. Accepting it
// also brings the matching release to the bar.
void MarkerBarView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void MarkerBarView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The control under the pointer at release is what counts; the press position is not kept.
    // Releasing outside the controls does nothing.
    if (const Control* c = controlAt(event->position()))
        click(*c);
}

bool MarkerBarView::event(QEvent* event) {
    // The controls are not widgets and have no tooltips of their own, so the bar picks the text by
    // position, and hides a tooltip still showing when the pointer is over none of them.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Control* c = controlAt(help->pos());
        if (c && !c->tooltip.isEmpty())
            QToolTip::showText(help->globalPos(), c->tooltip.toHtmlEscaped(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void MarkerBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.94);
    // Uses the exact, possibly fractional size; the widget itself is rounded up in `sizeHint`, so
    // the capsule fits inside it.
    const QRectF bounds(0, 0, size_.width(), size_.height());
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, material);
    QColor border = primary;
    border.setAlphaF(0.12);
    painter.setPen(QPen(border, 0.5));
    // Half the 0.5 pen width on each side keeps the whole stroke within the bounds instead of
    // having its outer half clipped.
    const QRectF inner = bounds.adjusted(0.25, 0.25, -0.25, -0.25);
    painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);

    for (const Control& c : controls_) {
        const QColor ink = c.selected ? tint_ : primary;
        switch (c.look) {
        case Control::Look::divider: {
            QColor line = primary;
            line.setAlphaF(0.25);
            painter.setPen(QPen(line, 1));
            const double x = c.rect.center().x();
            painter.drawLine(QPointF(x, c.rect.center().y() - dividerHeight / 2),
                             QPointF(x, c.rect.center().y() + dividerHeight / 2));
            break;
        }
        case Control::Look::letter:
        case Control::Look::symbol:
            if (c.selected) {
                QColor fill = tint_;
                fill.setAlphaF(0.2);
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                painter.drawEllipse(c.rect);
                // Resets the brush so that the highlight's fill does not carry over to shapes
                // drawn later.
                painter.setBrush(Qt::NoBrush);
            }
            if (c.look == Control::Look::letter) {
                painter.setFont(captionFont(font(), QFont::DemiBold));
                painter.setPen(ink);
                painter.drawText(c.rect, Qt::AlignCenter, c.content);
            } else {
                // An 11 by 11 symbol centred on the button: half of 11 is 5.5.
                MenuSymbols::paint(painter, c.content, QRectF(c.rect.center() - QPointF(5.5, 5.5), QSizeF(11, 11)), ink);
            }
            break;
        case Control::Look::previewCard: {
            const QRectF symbol(c.rect.left() + 8, c.rect.center().y() - 5.5, 11, 11);
            MenuSymbols::paint(painter, QStringLiteral("text.below.photo"), symbol, ink);
            painter.setFont(captionFont(font(), QFont::Medium));
            painter.setPen(ink);
            // What is left after the symbol, the gap and the right margin is exactly the
            // rounded-up caption width reserved in `build`.
            painter.drawText(QRectF(symbol.right() + 4, c.rect.top(), c.rect.right() - 8 - symbol.right() - 4,
                                    c.rect.height()),
                             Qt::AlignVCenter | Qt::AlignLeft, c.content);
            break;
        }
        }
    }
}

// --- The presenter ---

MarkerBarPresenter::MarkerBarPresenter(NativeTextView* textView) : QObject(textView), textView_(textView) {
    // A replaceable function rather than a direct call, so the pointer position can be supplied
    // from elsewhere. It has to return global coordinates.
    pointerLocation = [] { return QCursor::pos(); };
    hoverHide_.setSingleShot(true);
    // The delay gives the pointer time to travel from the link to the bar before the bar is taken
    // away.
    hoverHide_.setInterval(600);
    connect(&hoverHide_, &QTimer::timeout, this, &MarkerBarPresenter::hideIfPointerOutside);
    // Paragraphs above the element may settle their height after the bar showed
    // (a picture's source folding away as the caret leaves it): the bar follows.
    connect(&textView->markdownLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        if (isShown())
            place();
    });
}

// Several requests within one turn of the event loop collapse into one pass. `reset` drops the
// typing mark, so that the pass may show the bar again.
void MarkerBarPresenter::scheduleUpdate(bool reset) {
    if (reset)
        typedSinceUpdate_ = false;
    if (pendingUpdate_)
        return;
    pendingUpdate_ = true;
    QTimer::singleShot(0, this, &MarkerBarPresenter::runPendingUpdate);
}

void MarkerBarPresenter::runPendingUpdate() {
    // Cleared before the work, so that a request made during the pass queues another instead of
    // being lost.
    pendingUpdate_ = false;
    if (typedSinceUpdate_) {
        // The selection change of typing never brings the bar back.
        typedSinceUpdate_ = false;
        if (!isHover_)
            hide();
        return;
    }
    updateForCaret();
}

// Hides the caret's bar at once and leaves a mark for the next pass, which uses it up: that pass
// shows nothing, and the one after it behaves normally again.
void MarkerBarPresenter::noteTyping() {
    typedSinceUpdate_ = true;
    if (!isHover_)
        hide();
}

void MarkerBarPresenter::updateForCaret() {
    NativeTextView* view = textView_;
    // The caret's bar needs an editable view that has the focus, and a bare caret without a
    // selection.
    if (view && !view->isReadOnly() && view->window()->focusWidget() == view && view->selectedRange().length == 0) {
        const std::optional<MarkdownAttributeTarget> target = MarkdownAttributeEditing::target(
            view->selectedRange().location, view->string(), {Kind::image, Kind::link, Kind::bareURL});
        if (target) {
            show(*target, false);
            return;
        }
    }
    // Reached when the caret is at no target. A bar opened by hovering is left to the hover timer.
    if (!isHover_)
        hide();
}

void MarkerBarPresenter::setHoverTarget(const std::optional<MarkdownAttributeTarget>& target) {
    // Stopped first in every case, so that coming back to a link cancels a hide already counting
    // down.
    hoverHide_.stop();
    if (target) {
        if (target_ && !isHover_)
            return;  // the caret's bar wins over hovering
        show(*target, true);
        return;
    }
    if (isHover_)
        hoverHide_.start();
}

// Runs when the delay is over. The caret may have taken over the bar in the meantime, in which
// case hovering no longer decides.
void MarkerBarPresenter::hideIfPointerOutside() {
    if (!isHover_)
        return;
    if (!host_ || !host_->window()->isVisible()) {
        hide();
        return;
    }
    const QPoint pointer = host_->mapFromGlobal(pointerLocation());
    // A margin of 4 pixels around the bar still counts as being on it.
    if (!QRectF(host_->rect()).adjusted(-4, -4, 4, 4).contains(pointer))
        hide();
}

// The widget is kept for the next target; forgetting `target_` also turns a later `place` into a
// no-op.
void MarkerBarPresenter::hide() {
    target_.reset();
    isHover_ = false;
    if (host_)
        host_->hide();
}

std::optional<MarkerBarPresenter::TargetRect> MarkerBarPresenter::targetRect(const MarkdownAttributeTarget& target) const {
    NativeTextView* view = textView_;
    if (!view || !view->layoutBridge())
        return std::nullopt;
    const qsizetype start = target.range.location;
    // The attributes behind the element belong to the measured stretch, so the bar keeps clear of
    // them as well.
    const qsizetype end = target.attributesRange ? target.attributesRange->end() : target.range.end();
    const MarkdownTextStorage& storage = view->markdownLayout().textStorage();
    // The target was found in the view's text; if the layout's storage is shorter than its end,
    // there is nothing valid to measure.
    if (start < 0 || storage.length() < end)
        return std::nullopt;
    TargetRect result;
    for (const MarkdownTextStorage::Run& run : storage.runs({start, end - start})) {
        if (isTrueFlag(run.attributes->custom.value(MarkdownAttributeKey::latexIsBlock))) {
            result.isBlock = true;
            break;
        }
    }
    const QRectF rect = view->layoutBridge()->boundingRect({start, end - start});
    if (rect.isNull())
        return std::nullopt;
    // From document to view coordinates: add the viewport's offset and subtract the scroll
    // position. With no offset and a vertical scroll of 200, a top edge at 250 ends up at 50.
    result.rect = rect.translated(QPointF(view->viewport()->pos()) -
                                  QPointF(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()));
    return result;
}

// With bounds 600 wide and a bar of 193 by 30, `limit` is 399. A block ending at 300 gets the bar
// at x = 310, centred on its height. Other targets get it 6 above: a top at 100 gives y = 64,
// while a top at 20 gives -16, too high for a visible area starting at 0, so the bar goes 6 below.
QPointF MarkerBarPresenter::placement(const TargetRect& target, QSizeF size, QRectF bounds, QRectF visible) {
    const QRectF& r = target.rect;
    const double limit = bounds.width() - size.width() - 8;
    double x = 0;
    double y = 0;
    if (target.isBlock && limit >= r.right() + 10) {
        x = r.right() + 10;
        y = r.center().y() - size.height() / 2;
    } else {
        y = r.top() - size.height() - 6;
        if (y < visible.top() + 2)
            y = r.bottom() + 6;
        // The outer `max` wins in a view narrower than the bar, where `limit` is negative: the
        // left edge stays at 8.
        x = std::max(8.0, std::min(r.left(), limit));
    }
    return {std::round(x), std::round(y)};
}

void MarkerBarPresenter::show(const MarkdownAttributeTarget& target, bool hover) {
    NativeTextView* view = textView_;
    if (!view) {
        hide();
        return;
    }
    const std::optional<TargetRect> rect = targetRect(target);
    if (!rect) {
        hide();
        return;
    }
    const MarkerBarContent content = MarkerBarContent::forTarget(target);
    // Hovering opens the bar for plain links; images and cards get theirs from the caret. The
    // check comes before `target_` and `isHover_` change.
    if (hover && content.mode != MarkerBarContent::Mode::link)
        return;
    target_ = target;
    isHover_ = hover;
    const QColor tint = view->configuration().theme.link.resolved(MarkdownPlatform::currentAppearance());
    // The callback keeps the start and kind instead of the whole target, whose ranges may be
    // outdated by the time of the press; `applyMarkerAction` searches again. The weak pointer
    // covers a view destroyed before that.
    const QPointer<NativeTextView> weak(view);
    const qsizetype location = target.range.location;
    const Kind kind = target.kind;
    auto apply = [weak, location, kind](const MarkerAction& action) {
        if (weak)
            weak->applyMarkerAction(action, location, QList<Kind>{kind});
    };
    // The bar is a child of the view, which owns it, and `raise` below lifts it above the
    // viewport.
    if (!host_)
        host_ = new MarkerBarView(content, tint, std::move(apply), view);
    else
        host_->setContent(content, tint, std::move(apply));
    host_->show();
    host_->raise();
    place(*rect);
}

void MarkerBarPresenter::place(std::optional<TargetRect> rect) {
    NativeTextView* view = textView_;
    if (!view || !host_ || !target_)
        return;
    // Called without a rectangle when the document's size changes; the position is then measured
    // anew for the current target.
    if (!rect)
        rect = targetRect(*target_);
    if (!rect)
        return;
    const QSize size = host_->sizeHint();
    QRectF visible = QRectF(view->visibleRegion().boundingRect());
    // The visible region is empty while the view is not shown, and placing against an empty area
    // would make no sense; the whole view stands in.
    if (visible.isEmpty())
        visible = QRectF(view->rect());
    const QPointF at = placement(*rect, QSizeF(size), QRectF(view->rect()), visible);
    // Skipped when nothing moved, as layout changes can call this often.
    if (host_->geometry() != QRect(at.toPoint(), size))
        host_->setGeometry(QRect(at.toPoint(), size));
}

// --- The text view's side ---

MarkerBarPresenter& NativeTextView::markerBar() {
    // Created on first use and owned by the view through the QObject parent.
    if (!markerBar_)
        markerBar_ = new MarkerBarPresenter(this);
    return *markerBar_;
}

bool NativeTextView::applyMarkerAction(const MarkerAction& action, qsizetype location,
                                       std::optional<QList<MarkdownAttributeTarget::Kind>> kinds) {
    if (isReadOnly())
        return false;
    // The element is searched for in the current text, so an outdated `location` finds no target
    // or the one that is there now. Every early return leaves the text unchanged.
    const std::optional<MarkdownAttributeTarget> target =
        MarkdownAttributeEditing::target(location, string(), kinds.value_or(action.defaultKinds()));
    if (!target)
        return false;
    const std::optional<MarkdownAttributeEdit> edit = MarkdownAttributeEditing::edit(*target, action.change());
    if (!edit)
        return false;
    // Read before `replaceText`, which may move the caret itself.
    const qsizetype caret = selectedRange().location;
    const qsizetype start = target->range.location;
    const qsizetype end = target->attributesRange ? target->attributesRange->end() : target->range.end();
    replaceText(edit->range, edit->replacement, action.undoActionName());
    // A caret before the element stays. One behind it moves by the change in length: swapping 8
    // characters for 9 takes it from 50 to 51. One within the element, edges included, is clamped
    // into the edited result.
    qsizetype placed = caret;
    if (caret > end)
        placed = caret + edit->replacement.size() - edit->range.length;
    else if (caret >= start)
        placed = std::clamp(caret, edit->resultRange.location, edit->resultRange.end());
    // Sets a bare caret, so a selection collapses to its start, and the clamp keeps the position
    // inside the new text.
    setSelectedRange({std::clamp<qsizetype>(placed, 0, string().size()), 0});
    // Passing true clears a typing mark the replacement may have caused; otherwise the next pass
    // would hide the bar instead of refreshing its highlights.
    markerBar().scheduleUpdate(true);
    return true;
}

}  // namespace scrivlet

#pragma once

// The floating marker bar: a small strip of controls shown inside the text view
// beside the image, preview card or link at the caret, or over a plain link under
// the pointer. Each control rewrites the element's attribute block through the
// text view's `applyMarkerAction`, so the document stays plain Markdown and each
// choice is one named undo step.
//
// `MarkerBarPresenter` decides when the bar shows, hides and moves; the text view
// owns one (`NativeTextView::markerBar`). Updates after selection changes are
// coalesced into one per turn of the event loop; typing hides a caret bar until
// the caret moves again. Main thread only; deferred work holds the presenter
// weakly and does nothing once it is gone.

#include "ScrivletCore/Document/MarkdownAttributeEditing.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace scrivlet {

class NativeTextView;

// One choice of the bar or the context menu: a size, an alignment (absent payload
// removes the class) or the presentation of a link.
struct MarkerAction {
    enum class Kind { size, align, preview };
    Kind kind = Kind::size;
    std::optional<MarkdownAttributes::Size> size;
    std::optional<MarkdownAttributes::Alignment> alignment;
    bool preview = false;

    static MarkerAction setSize(std::optional<MarkdownAttributes::Size> size) { return {Kind::size, size, {}, false}; }
    static MarkerAction setAlignment(std::optional<MarkdownAttributes::Alignment> alignment) {
        return {Kind::align, {}, alignment, false};
    }
    static MarkerAction setPreview(bool preview) { return {Kind::preview, {}, {}, preview}; }

    // The English undo name: "Change Size", "Change Alignment", "Show as Preview
    // Card" or "Show as Link".
    QString undoActionName() const;
    // The kinds an action applies to when the caller names none.
    QList<MarkdownAttributeTarget::Kind> defaultKinds() const;
    MarkdownAttributeEditing::Change change() const;

    friend bool operator==(const MarkerAction& a, const MarkerAction& b) {
        if (a.kind != b.kind)
            return false;
        switch (a.kind) {
        case Kind::size: return a.size == b.size;
        case Kind::align: return a.alignment == b.alignment;
        case Kind::preview: return a.preview == b.preview;
        }
        return false;
    }
};

// The size and alignment an attribute block states: the last size (alignment)
// class name wins.
std::optional<MarkdownAttributes::Size> statedSize(const MarkdownAttributes& attributes);
std::optional<MarkdownAttributes::Alignment> statedAlignment(const MarkdownAttributes& attributes);

// What the bar shows for one element.
struct MarkerBarContent {
    enum class Mode { image, card, link };
    Mode mode = Mode::link;
    std::optional<MarkdownAttributes::Size> size;
    std::optional<MarkdownAttributes::Alignment> alignment;

    static MarkerBarContent forTarget(const MarkdownAttributeTarget& target);
    friend bool operator==(const MarkerBarContent&, const MarkerBarContent&) = default;
};

// The bar itself: one row of circle buttons (and the Preview Card button of a
// plain link), painted; a click calls `apply` with the control's action.
class MarkerBarView final : public QWidget {
    Q_OBJECT
public:
    struct Control {
        enum class Look { letter, symbol, previewCard, divider };
        Look look = Look::letter;
        QString content;  // the letter, or the symbol name
        QString tooltip;
        bool selected = false;
        std::optional<MarkerAction> action;
        QRectF rect;  // in the bar's coordinates
    };

    MarkerBarView(MarkerBarContent content, QColor tint, std::function<void(const MarkerAction&)> apply,
                  QWidget* parent = nullptr);
    ~MarkerBarView() override;
    void setContent(MarkerBarContent content, QColor tint, std::function<void(const MarkerAction&)> apply);

    const MarkerBarContent& content() const { return content_; }
    const QList<Control>& controls() const { return controls_; }
    // The control whose tooltip is `tooltip`, for tests and tools; null when none.
    const Control* control(const QString& tooltip) const;
    // Clicks the control as a person would.
    void click(const Control& control);
    QSize sizeHint() const override;
    // The controls that act (no dividers), in order: the bar's accessible children.
    QList<int> actingControls() const;
    // The label assistive technology reads for a control.
    static QString accessibleLabel(const Control& control);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build();
    const Control* controlAt(QPointF point) const;

    MarkerBarContent content_;
    QColor tint_;
    std::function<void(const MarkerAction&)> apply_;
    QList<Control> controls_;
    QSizeF size_;
    friend class MarkerBarAccessible;
    mutable QList<unsigned> accessibleIds_;  // the registered interfaces of the acting controls
};

class MarkerBarPresenter final : public QObject {
    Q_OBJECT
public:
    explicit MarkerBarPresenter(NativeTextView* textView);

    // Asks for one update on the next turn of the event loop; `reset` forgets the
    // typing since the last update (after the bar's own edit).
    void scheduleUpdate(bool reset);
    // The text changed: a caret bar hides until the caret moves again.
    void noteTyping();
    // The plain link under the pointer, or none (a hover bar then hides 0.6 s later
    // unless the pointer rests on it).
    void setHoverTarget(const std::optional<MarkdownAttributeTarget>& target);
    void hide();

    const std::optional<MarkdownAttributeTarget>& target() const { return target_; }
    bool isHover() const { return isHover_; }
    bool hasPendingUpdate() const { return pendingUpdate_; }
    // The bar's view, made on the first show; null before.
    MarkerBarView* host() const { return host_; }
    bool isShown() const { return host_ && target_ && !host_->isHidden(); }

    // Where the pointer is, in global coordinates; tests replace it.
    std::function<QPoint()> pointerLocation;

    // The element's rectangle in the text view's coordinates and whether it is
    // drawn as a block; nothing without layout or when the text is shorter.
    struct TargetRect {
        QRectF rect;
        bool isBlock = false;
    };
    std::optional<TargetRect> targetRect(const MarkdownAttributeTarget& target) const;
    // The bar's top-left for a bar of `size` beside, above or below `target`, in
    // the text view's coordinates (`bounds` its rectangle, `visible` what shows).
    static QPointF placement(const TargetRect& target, QSizeF size, QRectF bounds, QRectF visible);

    // The hover bar's hide check, run 0.6 s after the pointer left the links.
    const QTimer& hoverHideTimer() const { return hoverHide_; }
    void hideIfPointerOutside();

private:
    void runPendingUpdate();
    void updateForCaret();
    void show(const MarkdownAttributeTarget& target, bool hover);
    // Puts the shown bar beside, above or below its element.
    void place(std::optional<TargetRect> rect = std::nullopt);

    QPointer<NativeTextView> textView_;
    QPointer<MarkerBarView> host_;
    std::optional<MarkdownAttributeTarget> target_;
    bool isHover_ = false;
    bool typedSinceUpdate_ = false;
    bool pendingUpdate_ = false;
    QTimer hoverHide_;
};

}  // namespace scrivlet

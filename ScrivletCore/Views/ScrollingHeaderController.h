#pragma once

// A header above the text that scrolls away with it: installed inside the
// container above the text view, either expanded (at the height it asks for) or
// collapsed (at a given height, the rest clipped); switching animates the height
// for 0.32 s, ease in and out. Tokens order overlapping animations: a superseded
// or uninstalled animation's completion changes nothing. The container's header
// height follows the clip's height, so the text view moves with it on every
// step. Main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace scrivlet {

class NativeTextViewContainer;

class ScrollingHeaderController final : public QObject {
    Q_OBJECT
public:
    explicit ScrollingHeaderController(QObject* parent = nullptr);
    ~ScrollingHeaderController() override;

    // Builds the header views; only when none is installed.
    void installHeader(QWidget* header, bool expanded, NativeTextViewContainer* container, double collapsedHeight);
    // Applies the expanded state and the collapsed height.
    void updateHeader(bool expanded, NativeTextViewContainer* container, double collapsedHeight);
    // Puts another header widget in place of the installed one.
    void replaceHeader(QWidget* header);
    void uninstallHeader(NativeTextViewContainer* container);

    bool isInstalled() const { return clipView_ != nullptr; }
    QWidget* hostingView() const { return hostingView_; }
    QWidget* clipView() const { return clipView_; }
    // The constant while it rules (collapsed or animating), else the clip's height.
    double headerHeight() const;
    bool isAnimating() const { return animationToken_ != settledToken_; }
    std::optional<double> animationTargetHeight() const { return animationTargetHeight_; }
    double animationDuration() const { return animationDuration_; }
    QVariantAnimation* animation() const { return animation_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void animateHeight(bool expanded, NativeTextViewContainer* container, double target);
    void finishAnimation(int token, bool expanded, NativeTextViewContainer* container);
    void layoutClip();
    void applyHeaderHeight(NativeTextViewContainer* container, double height, double tolerance);
    double fittingHeight() const;

    QPointer<QWidget> clipView_;
    QPointer<QWidget> hostingView_;
    QPointer<NativeTextViewContainer> container_;
    bool constantActive_ = false;  // else the clip follows the header's own height
    double constant_ = 0;
    std::optional<bool> lastExpanded_;
    int animationToken_ = 0;
    double animationDuration_ = 0.32;
    int settledToken_ = 0;
    std::optional<double> animationTargetHeight_;
    QVariantAnimation* animation_ = nullptr;
};

}  // namespace scrivlet

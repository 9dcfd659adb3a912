#pragma once

// What the editor's text view adds to the platform's mouse handling: in a
// read-only view the pointing hand over links; a click on a task checkbox toggles
// it; a single click in the gap below a paragraph puts the caret on the nearer of
// the two lines around the gap; and while the person drag-selects, holding the
// pointer near the top or bottom edge of the window scrolls the document. Every
// other click is the platform's. Owned by its text view; main thread only.

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QTimer>

#include <functional>
#include <optional>

class QMouseEvent;
class QWidget;

namespace scrivlet {

class NativeTextView;

class TextViewMouse final : public QObject {
    Q_OBJECT
public:
    explicit TextViewMouse(NativeTextView* view);

    // A press on the view's viewport; true when consumed (checkbox, paragraph gap),
    // else a drag-selection with autoscroll begins.
    bool mouseDown(const QMouseEvent& event);
    // The button went up: the drag-selection, if any, ends.
    void mouseUp();
    // The pointer moved (after the platform's handling): cursor and link hover.
    void mouseMoved(const QMouseEvent& event);
    void updateCursor(QPointF viewportPoint);

    bool linkExists(QPointF viewportPoint) const;
    bool toggleTaskCheckboxIfHit(QPointF viewportPoint);
    bool placeCaretInParagraphGap(QPointF viewportPoint, Qt::KeyboardModifiers modifiers);
    void autoscrollTick();

    // Where the drag began, in global coordinates; present only while one runs.
    const std::optional<QPoint>& dragStartMouseScreenLoc() const { return dragStart_; }
    const QTimer& autoscrollTimer() const { return autoscroll_; }
    // Where the pointer is, in global coordinates; tests replace it.
    std::function<QPoint()> pointerLocation;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NativeTextView* view_;
    QWidget* viewport_;
    std::optional<QPoint> dragStart_;
    QTimer autoscroll_;
};

}  // namespace scrivlet

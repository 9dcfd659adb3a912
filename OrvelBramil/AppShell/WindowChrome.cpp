/*
 * Gives a frameless window the parts a native frame would supply: dragging by its headers,
 * resizing by its edges, drawn window buttons and the inset that goes with them. The drag helper,
 * the grips and the positioner are children of the widget they serve and watch its events through
 * an event filter. The last two lay out their widgets in apply(), which runs once at construction
 * and again when the window changes. Moves and resizes pass through WindowSystemActions::current()
 * to the window manager, so no code here computes a new window position or size.
 */
#include "OrvelBramil/AppShell/WindowChrome.h"

#include "OrvelBramil/AppShell/WindowMetrics.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QWindow>

#include <optional>

namespace orvel {

// The type is tested before the text, so a number or a missing value is never converted and falls
// through to zoom. The comparison is case-sensitive: "minimize" in lower case zooms too.
DoubleClickAction doubleClickAction(const QVariant& setting) {
    if (setting.typeId() == QMetaType::QString) {
        QString text = setting.toString();
        if (text == QLatin1String("Minimize"))
            return DoubleClickAction::minimize;
        if (text == QLatin1String("None"))
            return DoubleClickAction::none;
    }
    return DoubleClickAction::zoom;
}

void performTitleBarDoubleClick(QWidget* window) {
    if (!window)
        return;
    QSettings settings;
    switch (doubleClickAction(settings.value(QStringLiteral("AppleActionOnDoubleClick")))) {
    case DoubleClickAction::minimize:
        window->showMinimized();
        break;
    case DoubleClickAction::none:
        break;
    case DoubleClickAction::zoom:
        // Zoom is a toggle, so a second double click puts a maximised window back to its normal
        // size.
        if (window->isMaximized())
            window->showNormal();
        else
            window->showMaximized();
        break;
    }
}

// The result is a mutable reference to one static object. Assigning to its members changes what
// later presses do, because the callers fetch it again at each use.
WindowSystemActions& WindowSystemActions::current() {
    static WindowSystemActions actions{
        [](QWindow* window) { return window->startSystemMove(); },
        [](QWindow* window, Qt::Edges edges) { return window->startSystemResize(edges); },
    };
    return actions;
}

namespace {

// Presses on the area itself (not on a child that takes them) move the window
// once the pointer has moved, the way a title bar does. The move is handed to
// the window manager only then: from the moment it has the move, it has the
// pointer too, and a press handed over at once would keep the second click of
// a double click from ever arriving here.
class WindowDragBehaviour : public QObject {
public:
    // With the area as parent, the filter lives exactly as long as the area it watches.
    explicit WindowDragBehaviour(QWidget* area) : QObject(area), area_(area) { area->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != area_)
            return false;
        switch (event->type()) {
        // Qt sends this in place of the second press. With pressedAt_ empty, moving the mouse
        // while the button is still down after a double click starts no drag.
        case QEvent::MouseButtonDblClick: {
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
                return false;
            pressedAt_.reset();
            performTitleBarDoubleClick(area_->window());
            return true;
        }
        case QEvent::MouseButtonPress: {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() != Qt::LeftButton)
                return false;
            // Kept in global coordinates, as the later moves are, so both ends of the distance are
            // measured in the same system. Returning true keeps the press from the area's own
            // handlers.
            pressedAt_ = press->globalPosition().toPoint();
            return true;
        }
        case QEvent::MouseMove: {
            const auto* move = static_cast<QMouseEvent*>(event);
            if (!pressedAt_ || !(move->buttons() & Qt::LeftButton))
                return false;
            // The distance is the sum of both axes. With a drag distance of 10, an offset of (6,
            // 3) gives 9 and is still a click, while (6, 4) gives 10 and starts the move.
            if ((move->globalPosition().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
                return true;
            // Cleared before the hand-over, so further moves of the same press fail the test above
            // and the window manager is asked only once.
            pressedAt_.reset();
            // The first drag on a background window already moves it.
            if (QWindow* handle = area_->window()->windowHandle())
                WindowSystemActions::current().startMove(handle);
            return true;
        }
        // The release ends a press that never became a drag. It is not consumed, so the area still
        // receives it.
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                pressedAt_.reset();
            return false;
        default:
            return false;
        }
    }

private:
    QWidget* area_;
    std::optional<QPoint> pressedAt_;  // a left press not yet a drag
};

// One strip or corner that starts a resize for the edges it was made with. WindowResizeGrips
// places it and decides when it shows.
class ResizeGrip : public QWidget {
public:
    ResizeGrip(Qt::Edges edges, QWidget* window) : QWidget(window), edges_(edges) {
        setObjectName(QStringLiteral("resizeGrip"));
        setAttribute(Qt::WA_NoSystemBackground);
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        if (horizontal && vertical) {
            // Top left and bottom right share the falling diagonal, so they share a cursor; the
            // other two corners take the rising one.
            const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
            setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        } else {
            setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        }
        // WindowResizeGrips holds its grips as plain QWidget pointers, and its apply() reads this
        // property to learn where each one belongs.
        setProperty("edges", int(edges));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        // The resize starts on the press itself, since a grip has no double click to wait for. A
        // window without a native handle yet is skipped.
        if (QWindow* handle = window()->windowHandle())
            WindowSystemActions::current().startResize(handle, edges_);
        event->accept();
    }

private:
    Qt::Edges edges_;
};

}  // namespace

// The marker is a dynamic property on the area, so calling this twice for one widget installs a
// single filter. The behaviour object belongs to the area and needs no other owner.
void installWindowDragBehaviour(QWidget* area) {
    static const char* const marker = "orvelWindowDragArea";
    if (!area || area->property(marker).toBool())
        return;
    area->setProperty(marker, true);
    new WindowDragBehaviour(area);
}

WindowDragArea::WindowDragArea(QWidget* parent) : QWidget(parent) { installWindowDragBehaviour(this); }

WindowResizeGrips::WindowResizeGrips(QWidget* window) : QObject(window), window_(window) {
    for (const Qt::Edges edges : {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
                                  Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
                                  Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge})
        grips_.append(new ResizeGrip(edges, window));
    window->installEventFilter(this);
    apply();
}

// Edge grips stop short of the corners, so no two grips overlap. In a window of 800 by 600 the
// left grip is 5 by 576 at (0, 12), the top one is 776 by 5 at (12, 0), and the bottom right
// corner is 12 by 12 at (788, 588).
void WindowResizeGrips::apply() {
    if (!window_)
        return;
    const Qt::WindowStates state = window_->windowState();
    const bool fixed = state & (Qt::WindowMaximized | Qt::WindowFullScreen);
    const int w = window_->width();
    const int h = window_->height();
    for (QWidget* grip : std::as_const(grips_)) {
        const auto edges = Qt::Edges(grip->property("edges").toInt());
        QRect r;
        if (edges == Qt::LeftEdge)
            r = QRect(0, corner, edge, h - 2 * corner);
        else if (edges == Qt::RightEdge)
            r = QRect(w - edge, corner, edge, h - 2 * corner);
        else if (edges == Qt::TopEdge)
            r = QRect(corner, 0, w - 2 * corner, edge);
        else if (edges == Qt::BottomEdge)
            r = QRect(corner, h - edge, w - 2 * corner, edge);
        else
            r = QRect(edges & Qt::LeftEdge ? 0 : w - corner, edges & Qt::TopEdge ? 0 : h - corner, corner, corner);
        grip->setGeometry(r);
        grip->setVisible(!fixed);
        // Raised on each pass, so widgets added to the window since the last one do not cover the
        // grip.
        grip->raise();
    }
}

bool WindowResizeGrips::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::Show:
            apply();
            break;
        default:
            break;
        }
    }
    // The events are only observed; the window still handles them itself.
    return false;
}

// The widget covers x 12 to 80 and y 12 to 36 of the window. The last button ends at (72, 28),
// which leaves 8 points to spare on the right and below.
WindowButtons::WindowButtons(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("windowButtons"));
    setAttribute(Qt::WA_Hover);
    // Clear of the window's corner, where the resize grip sits.
    setGeometry(WindowResizeGrips::corner, WindowResizeGrips::corner, 72 + 8 - WindowResizeGrips::corner,
                28 + 8 - WindowResizeGrips::corner);
}

// For three buttons of 14 the left edges come out at 14, 36 and 58. Painting and hit testing both
// use these rectangles, so what is drawn and what can be clicked stay together.
QList<QRect> WindowButtons::buttonRects() const {
    QList<QRect> rects;
    const QList<double> xs = WindowMetrics::buttonPositions({buttonSize, buttonSize, buttonSize});
    for (double x : xs)
        rects.append(QRect(int(x), 14, buttonSize, buttonSize));
    return rects;
}

void WindowButtons::paintEvent(QPaintEvent*) {
    static const QColor colours[3] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64)};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pointer over the buttons brings their colours back even in a background window.
    const bool active = window()->isActiveWindow() || hovered_;
    const QList<QRect> rects = buttonRects();
    for (int i = 0; i < rects.size(); ++i) {
        // Shifts from window to widget coordinates: the first button goes from (14, 14) to (2, 2).
        // The half-point inset then keeps the antialiased outline inside the rectangle.
        QRectF r = QRectF(rects[i]).translated(-pos()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        painter.setBrush(active ? colours[i] : QColor(205, 205, 205));
        painter.drawEllipse(r);
        if (!hovered_)
            continue;
        painter.setPen(QPen(QColor(0, 0, 0, 150), 1.2, Qt::SolidLine, Qt::RoundCap));
        QPointF c = r.center();
        // The index order is close, minimise, zoom, the same as in mouseReleaseEvent.
        if (i == 0) {
            painter.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
            painter.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
        } else if (i == 1) {
            painter.drawLine(c + QPointF(-3.5, 0), c + QPointF(3.5, 0));
        } else {
            painter.drawLine(c + QPointF(-3, 0), c + QPointF(3, 0));
            painter.drawLine(c + QPointF(0, -3), c + QPointF(0, 3));
        }
    }
}

void WindowButtons::mouseReleaseEvent(QMouseEvent* event) {
    const QList<QRect> rects = buttonRects();
    // The reverse shift to the one in paintEvent: a release at (5, 5) in the widget is (17, 17) in
    // the window, inside the close button. A release in a gap between buttons does nothing.
    const QPoint at = event->position().toPoint() + pos();
    QWidget* w = window();
    if (rects[0].contains(at))
        w->close();
    else if (rects[1].contains(at))
        w->showMinimized();
    else if (rects[2].contains(at))
        w->isMaximized() ? w->showNormal() : w->showMaximized();
}

// Hover is kept for the whole widget, so all three symbols appear together.
void WindowButtons::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void WindowButtons::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

TrafficLightPositioner::TrafficLightPositioner(QWidget* window)
    : QObject(window), window_(window), buttons_(new WindowButtons(window)) {
    window->installEventFilter(this);
    apply();
}

void TrafficLightPositioner::apply() {
    if (!window_)
        return;
    const bool fullScreen = window_->windowState().testFlag(Qt::WindowFullScreen);
    // A frameless window has no title bar of its own: the layout rectangle is
    // the whole content, so the inset is the 28-point floor.
    const double height = window_->height();
    // The metrics are shared by the process, so the inset in force is the one offered last. A
    // window offers its own again when it is activated.
    WindowMetrics::shared().offerInset(WindowMetrics::inset(fullScreen, std::nullopt, height, height));
    buttons_->setVisible(!fullScreen);
    buttons_->raise();
}

bool TrafficLightPositioner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::WindowStateChange:
        case QEvent::Show:
            apply();
            // Activation alters the colours but not the geometry, so the repaint has to be asked
            // for.
            buttons_->update();
            break;
        default:
            break;
        }
    }
    return false;
}

}  // namespace orvel

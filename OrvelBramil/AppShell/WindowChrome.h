#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

class QWindow;

namespace orvel {

// What a double click on a title-bar area does, from the setting
// "AppleActionOnDoubleClick": exactly "Minimize" minimises, exactly "None" does
// nothing, anything else (or no value) zooms.
enum class DoubleClickAction { minimize, none, zoom };
DoubleClickAction doubleClickAction(const QVariant& setting);
// Reads the setting afresh from our QSettings and acts on `window`.
void performTitleBarDoubleClick(QWidget* window);

// How a press on the chrome hands the window to the window manager, which
// moves or resizes it (the only way a frameless window can be, under Wayland
// and X11 alike). Tests replace the two calls to see what would be asked.
struct WindowSystemActions {
    std::function<bool(QWindow*)> startMove;
    std::function<bool(QWindow*, Qt::Edges)> startResize;
    // The process-wide actions: QWindow::startSystemMove and startSystemResize.
    static WindowSystemActions& current();
};

// Makes `area` move its window when dragged (once the pointer has moved the
// drag distance with the button held) and run the title-bar double-click
// action; its children keep their own clicks (a child that lets clicks through
// leaves them to the area). Used for the headers that sit where a title bar
// would be: they live in view libraries that cannot depend on the shell.
void installWindowDragBehaviour(QWidget* area);

// An invisible widget that is such an area.
class WindowDragArea : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragArea(QWidget* parent = nullptr);
};

// Thin invisible grips along the edges and corners of a frameless window that
// resize it through the window manager, with the matching cursors. Hidden
// while the window is maximised or full screen. Children of the window.
class WindowResizeGrips : public QObject {
    Q_OBJECT
public:
    static constexpr int edge = 5;     // thickness of an edge grip
    static constexpr int corner = 12;  // side of a corner grip
    explicit WindowResizeGrips(QWidget* window);
    // Places the grips over everything else in the window.
    void apply();
    QList<QWidget*> grips() const { return grips_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    QList<QWidget*> grips_;
};

// The close, minimise and zoom buttons of a frameless window, drawn by us.
class WindowButtons : public QWidget {
    Q_OBJECT
public:
    static constexpr int buttonSize = 14;
    explicit WindowButtons(QWidget* window);

    // The three buttons' rectangles, in the window's coordinates.
    QList<QRect> buttonRects() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

// Keeps a frameless main window's buttons placed and the shared title-bar
// inset current, re-applying whenever the window is activated, resized, moved
// or enters or leaves full screen. Lives as a child of the window.
class TrafficLightPositioner : public QObject {
    Q_OBJECT
public:
    explicit TrafficLightPositioner(QWidget* window);
    WindowButtons* buttons() const { return buttons_; }
    // Recomputes the inset and places the buttons (hidden in full screen).
    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    WindowButtons* buttons_;
};

}  // namespace orvel

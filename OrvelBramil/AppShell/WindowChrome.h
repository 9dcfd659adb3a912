#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace orvel {

// What a double click on a title-bar area does, from the setting
// "AppleActionOnDoubleClick": exactly "Minimize" minimises, exactly "None" does
// nothing, anything else (or no value) zooms.
enum class DoubleClickAction { minimize, none, zoom };
DoubleClickAction doubleClickAction(const QVariant& setting);
// Reads the setting afresh from our QSettings and acts on `window`.
void performTitleBarDoubleClick(QWidget* window);

// An area that moves its window when dragged and runs the title-bar double-click
// action; children placed on it keep their own clicks, the rest of it drags.
class WindowDragArea : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragArea(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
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

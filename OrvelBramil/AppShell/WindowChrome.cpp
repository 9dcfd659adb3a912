#include "OrvelBramil/AppShell/WindowChrome.h"

#include "OrvelBramil/AppShell/WindowMetrics.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QWindow>

namespace orvel {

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
        if (window->isMaximized())
            window->showNormal();
        else
            window->showMaximized();
        break;
    }
}

WindowDragArea::WindowDragArea(QWidget* parent) : QWidget(parent) {}

void WindowDragArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The first press on a background window already moves it.
    if (QWindow* handle = window()->windowHandle())
        handle->startSystemMove();
    event->accept();
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        performTitleBarDoubleClick(window());
    event->accept();
}

WindowButtons::WindowButtons(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("windowButtons"));
    setAttribute(Qt::WA_Hover);
    setFixedSize(72 + 8, 28 + 8);
}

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
    const bool active = window()->isActiveWindow() || hovered_;
    const QList<QRect> rects = buttonRects();
    for (int i = 0; i < rects.size(); ++i) {
        QRectF r = QRectF(rects[i]).translated(-pos()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        painter.setBrush(active ? colours[i] : QColor(205, 205, 205));
        painter.drawEllipse(r);
        if (!hovered_)
            continue;
        painter.setPen(QPen(QColor(0, 0, 0, 150), 1.2, Qt::SolidLine, Qt::RoundCap));
        QPointF c = r.center();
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
    const QPoint at = event->position().toPoint() + pos();
    QWidget* w = window();
    if (rects[0].contains(at))
        w->close();
    else if (rects[1].contains(at))
        w->showMinimized();
    else if (rects[2].contains(at))
        w->isMaximized() ? w->showNormal() : w->showMaximized();
}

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
    WindowMetrics::shared().offerInset(WindowMetrics::inset(fullScreen, std::nullopt, height, height));
    buttons_->setVisible(!fullScreen);
    buttons_->move(0, 0);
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
            buttons_->update();
            break;
        default:
            break;
        }
    }
    return false;
}

}  // namespace orvel

/*
 * Draws scroll bars as a slim rounded handle and leaves other controls to the base style.
 * subControlRect works out the handle and the page areas on either side, and drawComplexControl
 * paints the handle in the rectangle it returns, coloured from the widget's theme. pixelMetric
 * reports matching sizes, and polish sets the widget attributes that the hover effect and the
 * clear groove need.
 */
#include "OrvelBramil/Theme/AppStyle.h"

#include "OrvelBramil/Theme/AppTheme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace orvel {

namespace {

// Used for the handle's geometry and for the reported metric, so that the two agree.
constexpr int sliderMinimum = 28;
// Taken off each side: a bar 10 pixels wide shows a handle 6 pixels wide.
constexpr qreal handleInset = 2.0;

}  // namespace

// A proxy style owns its base, so without one a new style of the current kind is created by name
// instead of wrapping the application's own instance. That needs a running QApplication.
AppStyle::AppStyle(QStyle* base)
    : QProxyStyle(base ? base : QStyleFactory::create(QApplication::style()->name())) {}

// The new style reads the current style's name in its constructor, before setStyle replaces that
// style.
void AppStyle::install() { QApplication::setStyle(new AppStyle); }

QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                               const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect groove = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? groove.width() : groove.height();
    // Widened to 64 bits because maximum minus minimum can overflow an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int handle = length;
    if (range > 0) {
        // A page step of 0 counts as 1. With length 400, range 900 and page 100, the handle is 400
        // * 100 / 1000 = 40 pixels long.
        const qint64 page = std::max(1, bar->pageStep);
        handle = int(std::clamp<qint64>(length * page / (range + page), sliderMinimum, length));
    }
    // The handle travels over the length it does not fill: 400 - 40 = 360 pixels, so value 450 of
    // 0 to 900 puts it at 180. upsideDown reverses the direction.
    const int position =
        range > 0 ? sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle,
                                            bar->upsideDown)
                  : 0;
    // Turns a stretch along the bar into a rectangle across its full thickness, for either
    // orientation.
    const auto span = [&](int from, int size) {
        return horizontal ? QRect(groove.x() + from, groove.y(), size, groove.height())
                          : QRect(groove.x(), groove.y() + from, groove.width(), size);
    };
    switch (sub) {
    case SC_ScrollBarGroove: return groove;
    // Handle and page areas fill the groove without gaps; in the example above, 180 + 40 + 180 =
    // 400.
    case SC_ScrollBarSlider: return span(position, handle);
    case SC_ScrollBarSubPage: return span(0, position);
    case SC_ScrollBarAddPage: return span(position + handle, length - position - handle);
    // No arrow buttons: the handle and the wheel do it all.
    case SC_ScrollBarAddLine:
    case SC_ScrollBarSubLine:
    case SC_ScrollBarFirst:
    case SC_ScrollBarLast: return {};
    default: return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The groove stays clear: the scroll bar shows what its parent paints, in
    // that window's colours.
    if (bar->maximum <= bar->minimum)
        return;
    // Looked up at each paint, so a change of scheme needs no more than a repaint.
    const AppTheme theme = AppTheme::of(widget);
    qreal opacity = 0.35;
    // Pressed wins over hovered, and hovering counts only over the handle, not over the rest of
    // the bar.
    if (bar->state & State_Sunken)
        opacity = 0.7;
    else if ((bar->state & State_MouseOver) && (bar->activeSubControls & SC_ScrollBarSlider))
        opacity = 0.55;
    QColor handle = theme.secondaryForeground;
    // Scales the colour's own alpha instead of replacing it, so a translucent theme colour stays
    // lighter in proportion.
    handle.setAlphaF(float(handle.alphaF() * opacity));
    // Uses the same rectangle that mouse handling asks the style for, so the drawn handle sits
    // inside the area that can be grabbed.
    const QRectF r = QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget))
                         .adjusted(handleInset, handleInset, -handleInset, -handleInset);
    const qreal radius = std::min(r.width(), r.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    // Keeps the antialiasing hint from leaking into whatever is painted next with this painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, handle);
    painter->restore();
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent: return scrollBarExtent;
    case PM_ScrollBarSliderMin: return sliderMinimum;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void AppStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (qobject_cast<QScrollBar*>(widget)) {
        // Hover makes Qt repaint as the mouse enters and leaves. The bar must not count as opaque,
        // because its groove is left unpainted and the parent has to show through.
        widget->setAttribute(Qt::WA_Hover);
        widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
}

}  // namespace orvel

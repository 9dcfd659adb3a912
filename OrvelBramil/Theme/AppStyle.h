#pragma once

#include <QProxyStyle>

namespace orvel {

// The application's style: the platform's, with scroll bars drawn in the
// colours of the window they sit in (AppTheme::of), light or dark: a slim
// rounded handle over whatever the scroll bar's parent paints, no arrow
// buttons. Main thread, like every style.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int scrollBarExtent = 10;

    // Over `base` (null: the application's current style's kind).
    explicit AppStyle(QStyle* base = nullptr);

    // Makes it the application's style (the application takes it over).
    static void install();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
};

}  // namespace orvel

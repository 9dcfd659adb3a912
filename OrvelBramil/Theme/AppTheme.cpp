/*
 * Supplies the light and dark colours and finds the ones that apply to a widget. A ThemeRoot
 * stores itself as a property on its root widget; AppTheme::of and schemeOf walk up the parents to
 * that property and fall back to light. ThemeRoot::setScheme swaps the theme, then notifies and
 * repaints the root and the widgets under it.
 */
#include "OrvelBramil/Theme/AppTheme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace orvel {

namespace {

// The constructor writes this property and find reads it, so both must use the same name.
const char* const rootProperty = "orvelThemeRoot";

QColor rgb(int r, int g, int b) { return QColor(r, g, b); }
QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

AppTheme lightPalette() {
    // The values fill the fields of AppTheme by position. They all have the same type, so a
    // changed field order would still compile but mix up the colours, here and in the dark
    // palette.
    return AppTheme{
        rgb(249, 249, 249), rgb(255, 255, 255), rgb(255, 255, 255), rgb(26, 28, 31),  rgb(139, 140, 141),
        rgb(71, 72, 75),    black(0.06),        rgb(238, 240, 239), rgb(243, 243, 243), rgb(255, 255, 255),
        black(0.08),        rgb(255, 255, 255), rgb(244, 244, 244), rgb(13, 13, 13),    rgb(83, 133, 238),
    };
}

AppTheme darkPalette() {
    return AppTheme{
        rgb(23, 23, 23), rgb(33, 33, 33), rgb(33, 33, 33), rgb(236, 236, 236), rgb(139, 140, 141),
        rgb(160, 160, 160), white(0.08), rgb(47, 47, 47), rgb(42, 42, 42), rgb(48, 48, 48),
        white(0.10), rgb(33, 33, 33), rgb(47, 47, 47), rgb(255, 255, 255), rgb(83, 133, 238),
    };
}

}  // namespace

QString cssColour(const QColor& c) {
    // Red, green and blue are 0 to 255 but alpha is 0 to 1: opaque white gives
    // rgba(255,255,255,1).
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

AppTheme AppTheme::palette(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? darkPalette() : lightPalette();
}

const AppTheme& AppTheme::defaultTheme() {
    static const AppTheme theme = lightPalette();
    return theme;
}

AppTheme AppTheme::of(const QWidget* widget) {
    if (auto* root = ThemeRoot::find(widget))
        return root->theme();
    return defaultTheme();
}

ColorScheme AppTheme::schemeOf(const QWidget* widget) {
    if (auto* root = ThemeRoot::find(widget))
        return root->scheme();
    return ColorScheme::light;
}

ThemeRoot::ThemeRoot(QWidget* root) : QObject(root), root_(root), theme_(AppTheme::palette(ColorScheme::light)) {
    // Stored as a QObject pointer, the type that find takes out of the variant before casting it
    // back.
    root->setProperty(rootProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

void ThemeRoot::setScheme(ColorScheme scheme) {
    scheme_ = scheme;
    AppTheme theme = AppTheme::palette(scheme);
    // An identical theme leaves the views alone.
    if (theme == theme_)
        return;
    // Stored before the signal and the events, so a view that asks for the theme in response gets
    // the new one.
    theme_ = theme;
    emit themeChanged();
    // Guarded: a view may rebuild its children when told, deleting widgets
    // further down this list.
    QList<QPointer<QWidget>> widgets{root_};
    for (QWidget* widget : root_->findChildren<QWidget*>())
        widgets.append(widget);
    for (const QPointer<QWidget>& widget : widgets) {
        if (!widget)
            continue;
        // sendEvent delivers before it returns, so the event can live on the stack.
        QEvent event{static_cast<QEvent::Type>(themeChangeEventType())};
        QCoreApplication::sendEvent(widget, &event);
        widget->update();
    }
}

int ThemeRoot::themeChangeEventType() {
    // Registered once, on the first call; registering again would give a different number that
    // receivers would not match.
    static const int type = QEvent::registerEventType();
    return type;
}

ThemeRoot* ThemeRoot::find(const QWidget* widget) {
    // Starts at the widget itself, so the nearest root wins. Parent links also cross window
    // borders, so a dialog with a parent finds that parent's root. A null widget gives null.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant value = w->property(rootProperty);
        if (value.isValid())
            return qobject_cast<ThemeRoot*>(value.value<QObject*>());
    }
    return nullptr;
}

}  // namespace orvel

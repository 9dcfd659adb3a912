#pragma once

#include <QColor>
#include <QObject>

class QWidget;

namespace orvel {

enum class ColorScheme { light, dark };

// "rgba(r,g,b,a)" for style sheets.
QString cssColour(const QColor& colour);

// The application's own colours, one variant per appearance. Plain value.
struct AppTheme {
    QColor navigatorBackground;
    QColor chatBackground;
    QColor workspaceBackground;
    QColor headerForeground;
    QColor secondaryForeground;
    QColor inactiveForeground;
    QColor separator;
    QColor selectionFill;
    QColor rowHoverFill;
    QColor composerFill;
    QColor composerStroke;
    QColor composerBar;
    QColor userBubbleFill;
    QColor accent;
    QColor selectionIndicator;

    bool operator==(const AppTheme&) const = default;

    // The dark column for `dark`, the light column for anything else.
    static AppTheme palette(ColorScheme scheme);
    // Built once on first use; what a view outside any themed root gets.
    static const AppTheme& defaultTheme();

    // The theme of the themed root `widget` sits in, else the default theme.
    static AppTheme of(const QWidget* widget);
    // The scheme of that root, else light.
    static ColorScheme schemeOf(const QWidget* widget);
};

// Owned by each root window: holds the window's theme and tells the window's
// widgets to repaint when the appearance changes. Main thread only.
class ThemeRoot : public QObject {
    Q_OBJECT
public:
    // Marks `root` as a themed root; the object is parented to it.
    explicit ThemeRoot(QWidget* root);

    ColorScheme scheme() const { return scheme_; }
    const AppTheme& theme() const { return theme_; }
    // Rebuilds the theme; on a real change sends themeChangeEventType() to and
    // repaints every widget of the root.
    void setScheme(ColorScheme scheme);

    static ThemeRoot* find(const QWidget* widget);
    // Sent to the root and every widget under it after the theme changed, so
    // that views with colours beyond their own painting can re-apply them.
    static int themeChangeEventType();

signals:
    void themeChanged();

private:
    QWidget* root_;
    ColorScheme scheme_ = ColorScheme::light;
    AppTheme theme_;
};

}  // namespace orvel

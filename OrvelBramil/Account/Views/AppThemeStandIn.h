#pragma once

#include <QColor>

class QWidget;

namespace orvel {

// The colours the account views read from the application theme. This stands
// in for the shell's AppTheme until it exists; the shell will hand its own
// theme down instead. Value type, no ownership.
struct AppThemeStandIn {
    QColor chatBackground;       // page backgrounds
    QColor workspaceBackground;  // the sign-in card's fill
    QColor headerForeground;     // titles, the mark, the display name
    QColor secondaryForeground;  // notes, explanatory lines, the card's border
    QColor accent;               // links, "Forgot password?", the avatar

    // The fixed colour table of one appearance.
    static AppThemeStandIn palette(bool dark);
    // The appearance guessed from the widget's window colour.
    static AppThemeStandIn forWidget(const QWidget* widget);
};

}  // namespace orvel

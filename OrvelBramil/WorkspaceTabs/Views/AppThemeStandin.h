#pragma once

// Stand-in for the application's colour theme (OrvelBramil/AppShell/AppTheme.h)
// until the tab views move onto it: the colours they use, light and dark. Its own
// name keeps it from ever being mistaken for the shell's type at link time.

#include <QColor>

namespace orvel {

struct TabViewsTheme {
    QColor accent;
    QColor headerForeground;
    QColor secondaryForeground;
    QColor workspaceBackground;
    QColor rowHoverFill;
    QColor separator;
    QColor selectionFill;
    bool dark = false;

    static TabViewsTheme light();
    static TabViewsTheme darkTheme();
};

}  // namespace orvel

#pragma once

// Stand-in for the application's colour theme until the app shell provides
// it: the colours the tab views use, in a light and a dark set.

#include <QColor>

namespace orvel {

struct AppTheme {
    QColor accent;
    QColor headerForeground;
    QColor secondaryForeground;
    QColor workspaceBackground;
    QColor rowHoverFill;
    QColor separator;
    QColor selectionFill;
    bool dark = false;

    static AppTheme light();
    static AppTheme darkTheme();
};

}  // namespace orvel

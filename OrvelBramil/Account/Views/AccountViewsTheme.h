#pragma once

#include <QColor>

class QWidget;

namespace orvel {

// The colours the account views read, handed down by the shell from its
// AppTheme (OrvelBramil/AppShell/AppTheme.h). Value type, no ownership.
struct AccountViewsTheme {
    QColor chatBackground;       // page backgrounds
    QColor workspaceBackground;  // the sign-in card's fill
    QColor headerForeground;     // titles, the mark, the display name
    QColor secondaryForeground;  // notes, explanatory lines, the card's border
    QColor accent;               // links, "Forgot password?", the avatar

    // The fixed colour table of one appearance.
    static AccountViewsTheme palette(bool dark);
    // The appearance guessed from the widget's window colour.
    static AccountViewsTheme forWidget(const QWidget* widget);
};

}  // namespace orvel

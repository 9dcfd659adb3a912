/*
 * Supplies the tab views' colours as two fixed palettes, built anew and returned by value on each
 * call, so changing one copy affects no other.
 */
#include "OrvelBramil/WorkspaceTabs/Views/AppThemeStandin.h"

namespace orvel {

// Leaves dark at its default of false. A colour not set here would be an invalid QColor, so a new
// field needs a value in both functions.
TabViewsTheme TabViewsTheme::light() {
    TabViewsTheme theme;
    theme.accent = QColor(0x2F, 0x6F, 0xEB);
    theme.headerForeground = QColor(0x1D, 0x1D, 0x1F);
    theme.secondaryForeground = QColor(0x6E, 0x6E, 0x73);
    theme.workspaceBackground = QColor(0xFF, 0xFF, 0xFF);
    theme.rowHoverFill = QColor(0xF2, 0xF2, 0xF4);
    theme.separator = QColor(0xE0, 0xE0, 0xE3);
    theme.selectionFill = QColor(0xDC, 0xE7, 0xFB);
    return theme;
}

TabViewsTheme TabViewsTheme::darkTheme() {
    TabViewsTheme theme;
    theme.accent = QColor(0x5A, 0x8D, 0xF5);
    theme.headerForeground = QColor(0xEC, 0xEC, 0xEE);
    theme.secondaryForeground = QColor(0x9A, 0x9A, 0xA0);
    theme.workspaceBackground = QColor(0x1E, 0x1E, 0x20);
    theme.rowHoverFill = QColor(0x2A, 0x2A, 0x2D);
    theme.separator = QColor(0x38, 0x38, 0x3B);
    theme.selectionFill = QColor(0x2C, 0x3E, 0x63);
    theme.dark = true;
    return theme;
}

}  // namespace orvel

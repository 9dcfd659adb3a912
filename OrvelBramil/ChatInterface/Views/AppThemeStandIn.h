/*
 * Carries one set of chat colours as plain values: light() and dark() each fill a complete set,
 * and equality compares two sets colour by colour. Nothing is shared or cached, so each call
 * returns an independent copy that its holder may alter.
 */
#pragma once

// Stand-in for the app shell's colour theme, holding the fifteen colours the chat
// views read. It goes away when the app shell provides AppTheme; until then the
// views take this one by value from their owner.

#include <QColor>

namespace orvel {

// A default-constructed set holds only invalid colours, because QColor starts invalid and no field
// has an initializer. A field added here needs a value in both light() and dark(), or it stays
// invalid in one of them.
struct AppThemeStandIn {
    QColor navigatorBackground;
    QColor chatBackground;
    QColor headerForeground;
    QColor secondaryForeground;
    QColor inactiveForeground;
    QColor selectionFill;
    QColor rowHoverFill;
    QColor composerFill;
    QColor composerStroke;
    QColor composerBar;
    QColor userBubbleFill;
    QColor accent;
    QColor workspaceBackground;
    QColor selectionIndicator;

    static AppThemeStandIn light() {
        AppThemeStandIn t;
        t.navigatorBackground = QColor(0xF3, 0xF3, 0xF5);
        t.chatBackground = QColor(0xFF, 0xFF, 0xFF);
        t.headerForeground = QColor(0x1D, 0x1D, 0x1F);
        t.secondaryForeground = QColor(0x6E, 0x6E, 0x73);
        t.inactiveForeground = QColor(0x9A, 0x9A, 0xA0);
        t.selectionFill = QColor(0xEC, 0xEC, 0xF0);
        t.rowHoverFill = QColor(0xE8, 0xE8, 0xEC);
        // The same white as chatBackground, so in this set composerStroke is what marks the
        // composer's edge against the chat.
        t.composerFill = QColor(0xFF, 0xFF, 0xFF);
        t.composerStroke = QColor(0xD8, 0xD8, 0xDD);
        t.composerBar = QColor(0xFF, 0xFF, 0xFF);
        t.userBubbleFill = QColor(0xEF, 0xEF, 0xF3);
        t.accent = QColor(0x1F, 0x6F, 0xEB);
        t.workspaceBackground = QColor(0xF7, 0xF7, 0xF9);
        t.selectionIndicator = QColor(0x1F, 0x6F, 0xEB);
        return t;
    }

    static AppThemeStandIn dark() {
        AppThemeStandIn t;
        t.navigatorBackground = QColor(0x1E, 0x1E, 0x21);
        t.chatBackground = QColor(0x17, 0x17, 0x19);
        t.headerForeground = QColor(0xEE, 0xEE, 0xF0);
        t.secondaryForeground = QColor(0x98, 0x98, 0x9F);
        t.inactiveForeground = QColor(0x6A, 0x6A, 0x70);
        t.selectionFill = QColor(0x2C, 0x2C, 0x31);
        t.rowHoverFill = QColor(0x26, 0x26, 0x2A);
        t.composerFill = QColor(0x22, 0x22, 0x26);
        t.composerStroke = QColor(0x38, 0x38, 0x3E);
        // Equal to chatBackground, as in light(); changing one alone makes the two surfaces
        // differ.
        t.composerBar = QColor(0x17, 0x17, 0x19);
        t.userBubbleFill = QColor(0x2A, 0x2A, 0x30);
        t.accent = QColor(0x4C, 0x8D, 0xF6);
        t.workspaceBackground = QColor(0x1B, 0x1B, 0x1E);
        // Repeats accent, as light() does, but as its own value: a new accent does not carry over.
        t.selectionIndicator = QColor(0x4C, 0x8D, 0xF6);
        return t;
    }

    // Memberwise, so a field added above joins the comparison by itself.
    friend bool operator==(const AppThemeStandIn&, const AppThemeStandIn&) = default;
};

}  // namespace orvel

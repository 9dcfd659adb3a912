#pragma once

#include <QColor>
#include <QString>

namespace orvel {

// The six colours a slide is drawn with, chosen by the deck's theme id.
struct QDFThemeColors {
    QColor background;  // the slide
    QColor surface;     // areas drawn over the background (code, tables, placeholders)
    QColor title;
    QColor body;
    QColor accent;
    QColor muted;       // secondary text and the card's outline

    // The palette of `themeID`, lower-cased (nothing trimmed). Thirteen ids in
    // four families are known; any other id, the empty one included, gives
    // the palette of "classic". Pure.
    static QDFThemeColors forTheme(const QString& themeID);

    friend bool operator==(const QDFThemeColors&, const QDFThemeColors&) = default;
};

}  // namespace orvel

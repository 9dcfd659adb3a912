/*
 * Holds a dark and a light colour set and picks one by how bright a widget's window colour is.
 */
#include "OrvelBramil/Account/Views/AccountViewsTheme.h"

#include <QPalette>
#include <QWidget>

namespace orvel {

AccountViewsTheme AccountViewsTheme::palette(bool dark) {
    if (dark) {
        // The values are matched to the struct's fields by position, so reordering the fields
        // means reordering both tables.
        return AccountViewsTheme{QColor(0x1e, 0x1f, 0x22), QColor(0x2a, 0x2b, 0x2f), QColor(0xf2, 0xf2, 0xf4),
                               QColor(0xa0, 0xa3, 0xab), QColor(0x6c, 0x9d, 0xff)};
    }
    return AccountViewsTheme{QColor(0xf6, 0xf5, 0xf2), QColor(0xff, 0xff, 0xff), QColor(0x1d, 0x1d, 0x1f),
                           QColor(0x6e, 0x6e, 0x73), QColor(0x2f, 0x6f, 0xeb)};
}

AccountViewsTheme AccountViewsTheme::forWidget(const QWidget* widget) {
    const QPalette palette = widget ? widget->palette() : QPalette();
    // Lightness runs from 0 to 255 and is split in the middle: #1e1f22 has 32 and counts as dark,
    // #f6f5f2 has 244 and counts as light.
    return AccountViewsTheme::palette(palette.color(QPalette::Window).lightness() < 128);
}

}  // namespace orvel

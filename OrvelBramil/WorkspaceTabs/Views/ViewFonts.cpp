/*
 * Starts from the desktop's general or fixed-width font and overrides only its size, and for the
 * general font its weight, so the family follows the system settings.
 */
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"

#include <QFontDatabase>

namespace orvel {

QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

QFont captionFont() { return systemFont(10); }
QFont monospacedBodyFont() { return monospacedFont(13); }

}  // namespace orvel

/*
 * Decides code point by code point what counts as hidden, and rewrites text so each such character
 * shows as its code. Both text functions walk the text through one helper that joins surrogate
 * pairs, so they agree on what a character is.
 */
#include "OrvelBramil/Foundation/HiddenCharacters.h"

#include <QChar>

namespace orvel {

namespace {

// Default-ignorable code points that are not format characters (Unicode's
// DerivedCoreProperties.txt, Default_Ignorable_Code_Point), and fillers that
// draw as blank space in common fonts.
bool isIgnorable(char32_t c) {
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F) ||
           c == 0x2065 || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Per code point, in the order the text holds them; a lone surrogate comes
// as itself.
template <typename Visit>
void forEachCodePoint(QStringView text, Visit visit) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // The units are passed along with the code point so a visible pair can be copied
            // unchanged; the extra step then skips its low half.
            visit(QChar::surrogateToUcs4(unit, text.at(i + 1)), text.sliced(i, 2));
            ++i;
        } else {
            visit(char32_t(unit.unicode()), text.sliced(i, 1));
        }
    }
}

}  // namespace

bool isHiddenCharacter(char32_t c) {
    // Must come before the control range below, which would otherwise take both.
    if (c == u'\n' || c == u'\t')
        return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    // Only unpaired halves get here from the walk, as pairs arrive joined.
    if (c >= 0xD800 && c <= 0xDFFF)
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: break;
    }
    return isIgnorable(c);
}

QString showHiddenCharacters(QStringView text) {
    if (!hasHiddenCharacters(text))
        return text.toString();
    QString shown;
    shown.reserve(text.size() + 16);
    forEachCodePoint(text, [&shown](char32_t c, QStringView units) {
        if (!isHiddenCharacter(c)) {
            shown.append(units);
            return;
        }
        shown.append(QChar(0x27E8));
        // At least four hex digits, padded with zeros: 0x7 becomes U+0007, while 0xE0001 keeps its
        // five.
        shown.append(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
        shown.append(QChar(0x27E9));
    });
    return shown;
}

bool hasHiddenCharacters(QStringView text) {
    bool found = false;
    forEachCodePoint(text, [&found](char32_t c, QStringView) { found = found || isHiddenCharacter(c); });
    return found;
}

}  // namespace orvel

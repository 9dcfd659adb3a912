/*
 * Estimates how wide a cell's content is in pixels without loading a font. A value is reduced to
 * its display text or to a constant by kind, text is cut into lines, and each scalar is looked up
 * in an ASCII table or a list of wide ranges.
 */
#include "RazadUved/Model/TextWidth.h"

#include "RazadUved/Model/UnicodeText.h"

#include <algorithm>

namespace razad::TextWidth {
namespace {

// U+0020 to U+007E.
constexpr std::uint8_t kAscii[95] = {
    3, 5, 6, 7, 7, 11, 10, 3, 5, 5, 7, 7, 4, 5, 4, 6,    //
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 4, 4, 7, 7, 7, 7,      //
    13, 9, 8, 8, 9, 7, 7, 9, 9, 4, 5, 8, 6, 12, 10, 10,  //
    8, 10, 8, 7, 7, 9, 9, 13, 8, 7, 7, 5, 6, 5, 7, 7,    //
    4, 7, 8, 6, 8, 8, 5, 7, 8, 4, 4, 7, 4, 12, 8, 8,     //
    8, 8, 5, 6, 5, 8, 7, 11, 7, 7, 6, 5, 7, 5, 7,        //
};

struct Range {
    char32_t first, last;
};
// Both ends of a range are inclusive. The list is scanned from front to back until one matches, so
// it works in any order.
constexpr Range kWide[] = {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x4DBF}, {0x4E00, 0xA4CF},
                           {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
                           {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD}};

}  // namespace

std::int64_t scalarWidth(char32_t c) {
    if (c >= 0x20 && c <= 0x7E) return kAscii[c - 0x20];
    for (const auto& r : kWide)
        if (c >= r.first && c <= r.last) return 16;
    return 8;
}

// "ab\ncd" is 15 wide, the wider of 15 and 14. With CR LF between them it is a single line of 45,
// as the two control characters add 8 each. The last line has no break after it, so it is compared
// on return.
std::int64_t textWidth(std::string_view text) {
    std::int64_t widest = 0, line = 0;
    char32_t previous = 0;
    for (char32_t c : text::scalars(text)) {
        // CR LF is one character, not a line break: both scalars are measured.
        const bool breaks = c == U'\n' && previous != U'\r';
        previous = c;
        if (breaks) {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        line += scalarWidth(c);
    }
    return std::max(widest, line);
}

std::int64_t valueWidth(const CellValue& value) {
    switch (value.kind()) {
    case CellValue::Kind::text:
    case CellValue::Kind::error:
    case CellValue::Kind::richText: return textWidth(value.displayText());
    case CellValue::Kind::integer:
    // Counts user-perceived characters, so the point and the sign take 7 like a digit: a
    // three-character text gives 21.
    case CellValue::Kind::number: return 7 * text::graphemeCount(value.displayText());
    case CellValue::Kind::boolean: return *value.boolValue() ? 31 : 36;
    case CellValue::Kind::date:
    case CellValue::Kind::time:
    case CellValue::Kind::duration: return 68;
    case CellValue::Kind::formula: return value.cachedValue() ? valueWidth(*value.cachedValue()) : 0;
    }
    return 0;
}

}  // namespace razad::TextWidth

/*
 * Looks up an HTML entity name by binary search in a sorted compile-time table and returns its one
 * or two code points as a QString.
 */
#include "OrvelBramil/ChatInterface/HtmlEntities.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace orvel {

namespace {

struct Entity {
    const char* name;
    char32_t first;
    char32_t second;
};

// Sorted by the names' bytes.
constexpr Entity entities[] = {
#include "OrvelBramil/ChatInterface/HtmlEntityTable.inc"
};

}  // namespace

std::optional<QString> htmlNamedCharacter(QStringView name) {
    // Every name is ASCII and at most 31 characters long.
    if (name.isEmpty() || name.size() > 40)
        return std::nullopt;
    // Zero-filled, so even a 40-character name stays terminated for strcmp.
    char key[41] = {};
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        // Narrowing would otherwise alias: U+0161 would become 0x61, "a".
        if (c >= 128)
            return std::nullopt;
        key[i] = char(c);
    }
    const auto it = std::lower_bound(std::begin(entities), std::end(entities), key,
                                     [](const Entity& e, const char* k) { return std::strcmp(e.name, k) < 0; });
    // lower_bound gives the first name not below the key, which may be a different one.
    if (it == std::end(entities) || std::strcmp(it->name, key) != 0)
        return std::nullopt;
    const char32_t points[2] = {it->first, it->second};
    // A zero second code point marks a single-character entity.
    return QString::fromUcs4(points, it->second ? 2 : 1);
}

}  // namespace orvel

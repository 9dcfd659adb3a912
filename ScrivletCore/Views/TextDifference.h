#pragma once

// Where two versions of a text differ: the lengths of their common start and
// common end (which never overlap). Edits seen only as before and after (an undo,
// a reload, a writing assistant's change) are measured with it. Any thread.

#include <QStringView>

#include <algorithm>
#include <cstring>

namespace scrivlet {

struct ChangedStretch {
    qsizetype head = 0;  // characters equal at the start
    qsizetype tail = 0;  // characters equal at the end, after the head
    // The length of the changed stretch in `after`.
    qsizetype addedIn(QStringView after) const { return after.size() - head - tail; }
};

inline ChangedStretch changedStretch(QStringView before, QStringView after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    const char16_t* a = before.utf16();
    const char16_t* b = after.utf16();
    // Whole blocks first (memcmp runs wide), then the block that differs by character:
    // typing into a megabyte document measures it on every key.
    constexpr qsizetype block = 2048;
    const auto equalBlock = [](const char16_t* x, const char16_t* y, qsizetype n) {
        return std::memcmp(x, y, size_t(n) * sizeof(char16_t)) == 0;
    };
    ChangedStretch stretch;
    qsizetype& head = stretch.head;
    while (head + block <= shorter && equalBlock(a + head, b + head, block))
        head += block;
    while (head < shorter && a[head] == b[head])
        ++head;
    qsizetype& tail = stretch.tail;
    const qsizetype room = shorter - head;
    const char16_t* aEnd = a + before.size();
    const char16_t* bEnd = b + after.size();
    while (tail + block <= room && equalBlock(aEnd - tail - block, bEnd - tail - block, block))
        tail += block;
    while (tail < room && aEnd[-1 - tail] == bEnd[-1 - tail])
        ++tail;
    return stretch;
}

}  // namespace scrivlet

#pragma once

// Room for the lists a long line of constructs makes (hundreds of thousands of
// spans or tokens). Internal to the Markdown model.

#include <QtGlobal>

#include <cstddef>

namespace scrivlet::large_lists {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes)
// with huge pages, for a buffer of at least `threshold` bytes. Such a buffer
// lies above the allocator's mapping threshold, so it is mapped afresh on every
// parse and each of its 4 KiB pages would fault on first touch: on a virtual
// machine that touching costs more than the parse. A hint: nothing changes where
// the kernel declines.
void adviseHugePages(const void* data, std::size_t bytes);

inline constexpr std::size_t threshold = std::size_t(4) << 20;

// Reserves room for `count` elements of `list` (QList or QVarLengthArray),
// asking huge pages for it when it is large.
template <typename List>
void reserve(List& list, qsizetype count) {
    list.reserve(count);
    const std::size_t bytes = std::size_t(list.capacity()) * sizeof(*list.constData());
    if (bytes >= threshold)
        adviseHugePages(list.constData(), bytes);
}

}  // namespace scrivlet::large_lists

/*
 * Rounds a large buffer inward to whole 2 MiB pages before the call.
 */
#include "ScrivletCore/Document/LargeLists.h"

#include <sys/mman.h>

#include <cstdint>

namespace scrivlet::large_lists {

void adviseHugePages(const void* data, std::size_t bytes) {
    if (bytes < threshold)
        return;
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    // With 2 MiB pages, a buffer from 3 MiB to 9 MiB is advised from 4 to 8.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace scrivlet::large_lists

#pragma once

#include "RazadUved/Model/SharedHolder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace razad {

struct SharedStyle;

// The process-wide table by which a stored cell names its style and
// annotations in four bytes rather than a pointer's eight: a handle is an
// index into it, taken by a holder's node when a cell first stores it (see
// SharedHolder::handle) and given back when the node goes, so that turning a
// holder into a handle reads one field and needs no lookup. Holders are
// built once a distinct style (a pair once an annotated cell), not once a
// cell, so taking and giving back may lock; reading never does: the entries
// live in chunks that never move, whose pointers are published atomically.
// A handle stays valid as long as a holder of its node lives, which the
// cells holding it guarantee.
namespace holder_registry {

// One handle's entry: the word of its holder's node. With the lowest bit
// clear it is a style holder, kept as one so that a cell can hand out a
// reference to it; with the bit set, the node of a pair of holders. The
// entry owns no count: the cells holding the handle do.
struct Entry {
    union {
        SharedHolder<SharedStyle> style;
        std::uintptr_t word;
    };
    Entry() noexcept : word(0) {}
    ~Entry() {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // The word, read from the bytes: the bit tells which member is live.
    std::uintptr_t raw() const noexcept {
        std::uintptr_t value;
        std::memcpy(&value, static_cast<const void*>(this), sizeof value);
        return value;
    }
};
static_assert(sizeof(Entry) == sizeof(std::uintptr_t));

inline constexpr int chunkShift = 12;
inline constexpr std::uint32_t chunkSize = std::uint32_t(1) << chunkShift;
// Every index below the uncounted bit has its chunk's slot.
inline constexpr std::uint32_t chunkCount = uncounted >> chunkShift;
extern std::atomic<Entry*> chunks[chunkCount];

// The entry of a live handle (the uncounted bit ignored).
inline const Entry& entry(std::uint32_t handle) noexcept {
    const std::uint32_t index = handle & ~uncounted;
    return chunks[index >> chunkShift].load(std::memory_order_acquire)[index & (chunkSize - 1)];
}

// The handles taken and not given back.
std::size_t liveHandles();

}  // namespace holder_registry
}  // namespace razad

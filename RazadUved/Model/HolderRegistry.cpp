#include "RazadUved/Model/HolderRegistry.h"

#include "RazadUved/Model/Cell.h"

#include <mutex>
#include <new>
#include <stdexcept>

namespace razad::holder_registry {

std::atomic<Entry*> chunks[chunkCount];

namespace {

// A given-back entry holds the index of the next one given back.
struct Handles {
    std::mutex lock;
    std::uint32_t next = 1;  // 0 is no handle
    std::uint32_t freed = 0;
    std::size_t live = 0;
};

Handles& handles() {
    static Handles* const table = new Handles;  // outlives every cell, also the static ones
    return *table;
}

Entry& writable(std::uint32_t index) {
    return chunks[index >> chunkShift].load(std::memory_order_relaxed)[index & (chunkSize - 1)];
}

}  // namespace

std::uint32_t take(std::uintptr_t word) {
    Handles& table = handles();
    std::lock_guard guard(table.lock);
    std::uint32_t index = table.freed;
    if (index) {
        table.freed = std::uint32_t(writable(index).word);
    } else {
        // Each handle names a live node of its own, so memory runs out long
        // before the indexes do; the check keeps the bound all the same.
        if (table.next >= uncounted) throw std::length_error("too many distinct styles and annotations");
        index = table.next;
        if (!chunks[index >> chunkShift].load(std::memory_order_relaxed))
            chunks[index >> chunkShift].store(new Entry[chunkSize], std::memory_order_release);
        ++table.next;
    }
    Entry& slot = writable(index);
    if (word & 1) new (&slot.word) std::uintptr_t(word);
    else new (&slot.style) StyleRef(StyleRef::fromWord(word));  // a view: the entry owns no count
    ++table.live;
    return index;
}

void giveBack(std::uint32_t handle) noexcept {
    const std::uint32_t index = handle & ~uncounted;
    Handles& table = handles();
    std::lock_guard guard(table.lock);
    // The view in a style entry is left undestroyed: it owns no count.
    new (&writable(index).word) std::uintptr_t(table.freed);
    table.freed = index;
    --table.live;
}

std::size_t liveHandles() {
    Handles& table = handles();
    std::lock_guard guard(table.lock);
    return table.live;
}

}  // namespace razad::holder_registry

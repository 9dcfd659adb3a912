#pragma once

#include <cstddef>
#include <type_traits>

namespace razad {

// Memory for the cell lists of tiles. A reader stores a million cells in
// thousands of tiles; taken from the heap one list at a time, every list was
// a fresh growth of the heap (on a reading thread, a change of the mapping's
// protection that stalls every other thread's page faults) and a run of page
// faults, which together cost more than reading the cells. Lists are instead
// cut, one after another, from chunks of 2 MiB that each thread fills in
// turn; a chunk goes back to the system when the last list cut from it is
// released. Any thread
// may release what any thread took. Thread-safe.
namespace TileMemory {

// A block of at least `bytes`, aligned for any cell list; from the calling
// thread's chunk when `chunked` and the block is small beside a chunk, else
// from the heap. Fails with std::bad_alloc.
void* allocate(std::size_t bytes, bool chunked);
// Gives back a block from allocate(); null is ignored.
void release(void* block) noexcept;
// Chunks not yet given back to the system, over all threads.
std::size_t liveChunks() noexcept;

}  // namespace TileMemory

// The allocator of a tile's cell list. A new list takes chunk memory; the
// copy of a list (a tile copied away from the stores that share it, one at a
// time as cells are edited) takes heap memory, so that such copies, which
// come and go over a long session, never keep a whole chunk alive.
template <typename T>
struct TileAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::true_type;  // each block knows where it came from

    bool chunked = false;

    TileAllocator() noexcept = default;
    explicit TileAllocator(bool chunkedLists) noexcept : chunked(chunkedLists) {}
    template <typename U>
    TileAllocator(const TileAllocator<U>& other) noexcept : chunked(other.chunked) {}

    T* allocate(std::size_t n) { return static_cast<T*>(TileMemory::allocate(n * sizeof(T), chunked)); }
    void deallocate(T* block, std::size_t) noexcept { TileMemory::release(block); }
    TileAllocator select_on_container_copy_construction() const noexcept { return TileAllocator(); }

    template <typename U>
    bool operator==(const TileAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace razad

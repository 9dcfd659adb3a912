#include "RazadUved/Sheet/TileMemory.h"

#include <atomic>
#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

// Under the address sanitizer every list comes from the heap, where the
// sanitizer sees overruns and the leak checker sees what the lists point to.
#if defined(__SANITIZE_ADDRESS__)
#define RAZAD_TILE_CHUNKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RAZAD_TILE_CHUNKS 0
#endif
#endif
#ifndef RAZAD_TILE_CHUNKS
#define RAZAD_TILE_CHUNKS 1
#endif

namespace razad::TileMemory {

namespace {

constexpr std::size_t chunkSize = std::size_t(2) << 20;
// Every block starts with the chunk it came from (null for the heap), in a
// prefix that keeps the block aligned for any cell list.
constexpr std::size_t prefix = 16;
// Larger blocks come from the heap: a chunk should hold many lists.
constexpr std::size_t largestChunked = chunkSize / 8;

struct Chunk {
    // One for each block cut from it, and one while it is a thread's current chunk.
    std::atomic<std::size_t> holds{1};
};
constexpr std::size_t headerSize = (sizeof(Chunk) + prefix - 1) / prefix * prefix;

std::atomic<std::size_t> chunksAlive{0};

Chunk* newChunk() {
    // Twice the size, so that an aligned chunk lies inside; the rest goes back.
    // Small pages, as the system gives them: a huge page is dear to come by
    // when memory must be compacted for it, or when a virtual machine's host
    // took the guest's free memory back (about 20 ms each there).
    void* mapped = mmap(nullptr, 2 * chunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + chunkSize - 1) & ~(std::uintptr_t(chunkSize) - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const std::uintptr_t end = start + 2 * chunkSize;
    if (end > aligned + chunkSize) munmap(reinterpret_cast<void*>(aligned + chunkSize), end - aligned - chunkSize);
    ++chunksAlive;
    return new (reinterpret_cast<void*>(aligned)) Chunk();
}

void drop(Chunk* chunk) noexcept {
    if (chunk->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    chunk->~Chunk();
    munmap(chunk, chunkSize);
    --chunksAlive;
}

// The calling thread's chunk. Plain data, so that it stays readable while
// the thread's objects are destroyed; `Current` below gives the chunk back
// when the thread ends, and later blocks come from the heap.
struct Cursor {
    Chunk* chunk = nullptr;
    std::size_t used = 0;
    bool ended = false;
};
thread_local Cursor cursor;

// Gives the chunk's room past `used` back to the system. A reading thread
// ends with its chunk part filled, and the chunk lives on with the lists cut
// from it: a large read's helpers left a few megabytes so for as long as its
// cells lived.
void releaseRoom(Chunk* chunk, std::size_t used) noexcept {
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(chunk);
    const std::uintptr_t from = (start + used + page - 1) & ~(page - 1);
    if (from < start + chunkSize) madvise(reinterpret_cast<void*>(from), start + chunkSize - from, MADV_DONTNEED);
}

struct Current {
    bool registered = false;
    ~Current() {
        if (cursor.chunk) {
            releaseRoom(cursor.chunk, cursor.used);
            drop(cursor.chunk);
        }
        cursor.chunk = nullptr;
        cursor.ended = true;
    }
};
thread_local Current current;

void* fromHeap(std::size_t bytes) {
    auto* block = static_cast<unsigned char*>(::operator new(prefix + bytes));
    *reinterpret_cast<Chunk**>(block) = nullptr;
    return block + prefix;
}

}  // namespace

void* allocate(std::size_t bytes, bool chunked) {
    const std::size_t need = prefix + (bytes + prefix - 1) / prefix * prefix;
    if (!RAZAD_TILE_CHUNKS || !chunked || bytes > largestChunked || cursor.ended) return fromHeap(bytes);
    if (!cursor.chunk || cursor.used + need > chunkSize) {
        current.registered = true;  // its first use arranges the release at the thread's end
        Chunk* fresh = newChunk();
        if (cursor.chunk) drop(cursor.chunk);
        cursor.chunk = fresh;
        cursor.used = headerSize;
    }
    auto* block = reinterpret_cast<unsigned char*>(cursor.chunk) + cursor.used;
    cursor.used += need;
    cursor.chunk->holds.fetch_add(1, std::memory_order_relaxed);
    *reinterpret_cast<Chunk**>(block) = cursor.chunk;
    return block + prefix;
}

void release(void* block) noexcept {
    if (!block) return;
    auto* start = static_cast<unsigned char*>(block) - prefix;
    Chunk* chunk = *reinterpret_cast<Chunk**>(start);
    if (chunk) {
        drop(chunk);
    } else {
        ::operator delete(start);
    }
}

std::size_t liveChunks() noexcept { return chunksAlive.load(); }

}  // namespace razad::TileMemory

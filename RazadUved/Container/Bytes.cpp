/*
 * Backs the byte buffers with malloc and free.
 */
#include "RazadUved/Container/Bytes.h"

#include <cstdlib>
#include <new>

namespace razad::detail {

void* allocateBuffer(std::size_t bytes) {
    // malloc(0) may return null, which would pass for exhausted memory, so at least one byte is
    // asked for.
    void* p = std::malloc(bytes > 0 ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void releaseBuffer(void* pointer) noexcept { std::free(pointer); }

}  // namespace razad::detail

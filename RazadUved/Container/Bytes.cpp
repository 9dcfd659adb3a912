#include "RazadUved/Container/Bytes.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace razad::detail {

namespace {
constexpr std::size_t hugePage = std::size_t{2} << 20;
constexpr std::size_t hugeFrom = std::size_t{4} << 20;
}  // namespace

void* allocateBuffer(std::size_t bytes) {
    void* p;
    if (bytes >= hugeFrom) {
        const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
        p = std::aligned_alloc(hugePage, rounded);
        if (p) ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only; failure changes nothing
    } else {
        p = std::malloc(bytes > 0 ? bytes : 1);
    }
    if (!p) throw std::bad_alloc();
    return p;
}

void releaseBuffer(void* pointer) noexcept { std::free(pointer); }

}  // namespace razad::detail

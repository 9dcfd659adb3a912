#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <span>
#include <string_view>
#include <vector>

namespace razad {

namespace detail {
// Plain pages, not transparent huge ones: a buffer is written once from its
// start, where huge pages spare little, and a huge page is dear to come by
// when the system must compact memory for it, or when a virtual machine's
// host took the guest's free memory back (about 20 ms each there, where the
// same two megabytes in small pages took about 1 ms).
void* allocateBuffer(std::size_t bytes);
void releaseBuffer(void* pointer) noexcept;
}  // namespace detail

// Leaves new elements uninitialised on resize: buffers that inflate or read
// into are written before they are read, and zero-filling them first costs
// as much as a fast inflate.
template <typename T>
class UninitialisedAllocator : public std::allocator<T> {
public:
    using value_type = T;
    T* allocate(std::size_t n) { return static_cast<T*>(detail::allocateBuffer(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { detail::releaseBuffer(p); }
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() noexcept = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The byte buffer of the container layer.
using Bytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;
using ByteView = std::span<const std::uint8_t>;

// Appends at memcpy speed (element-wise construction would copy byte by byte).
inline void appendBytes(Bytes& to, const void* bytes, std::size_t size) {
    if (size == 0) return;
    const std::size_t at = to.size();
    to.resize(at + size);
    std::memcpy(to.data() + at, bytes, size);
}
inline void appendBytes(Bytes& to, std::span<const std::uint8_t> bytes) { appendBytes(to, bytes.data(), bytes.size()); }
inline Bytes copyBytes(std::span<const std::uint8_t> bytes) {
    Bytes out;
    appendBytes(out, bytes);
    return out;
}

inline ByteView asBytes(std::string_view text) noexcept {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
inline std::string_view asText(ByteView bytes) noexcept {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace razad

#include "RazadUved/Container/CRC32.h"

#include <algorithm>

#include <zlib.h>

namespace razad::CRC32 {

namespace {
std::uint32_t fold(std::uint32_t state, ByteView data) noexcept {
    // zlib takes a 32-bit length.
    constexpr std::size_t largest = 0xFFFFFFFFu;
    const std::uint8_t* at = data.data();
    std::size_t left = data.size();
    unsigned long crc = state;
    while (left > 0) {
        const std::size_t step = std::min(left, largest);
        crc = ::crc32(crc, at, static_cast<uInt>(step));
        at += step;
        left -= step;
    }
    return static_cast<std::uint32_t>(crc);
}
}  // namespace

std::uint32_t checksum(ByteView data) noexcept { return fold(0, data); }

void Running::update(ByteView chunk) noexcept { state = fold(state, chunk); }

}  // namespace razad::CRC32

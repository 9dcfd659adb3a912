#pragma once

#include "RazadUved/Container/Bytes.h"

#include <cstdint>

namespace razad::CRC32 {

// The CRC-32 of ZIP (reflected 0xEDB88320, zlib's crc32). Never fails.
std::uint32_t checksum(ByteView data) noexcept;

// A checksum folded in chunk by chunk; state 0 is the CRC-32 of no bytes.
struct Running {
    std::uint32_t state = 0;
    void update(ByteView chunk) noexcept;
};

}  // namespace razad::CRC32

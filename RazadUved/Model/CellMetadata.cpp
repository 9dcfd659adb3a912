/*
 * Makes random 16-byte identifiers from one process-wide generator, which all threads share under
 * a lock.
 */
#include "RazadUved/Model/CellMetadata.h"

#include <mutex>
#include <random>

namespace razad {

MetadataSourceIdentity MetadataSourceIdentity::fresh() {
    // One engine for the process, seeded once from the system's entropy.
    static std::mutex lock;
    static std::mt19937_64 engine{[] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }()};
    UUID id;
    {
        std::lock_guard guard(lock);
        const std::uint64_t a = engine(), b = engine();
        for (int i = 0; i < 8; ++i) {
            id[std::size_t(i)] = std::uint8_t(a >> (8 * i));
            id[std::size_t(i + 8)] = std::uint8_t(b >> (8 * i));
        }
    }
    // Sets the version 4 and variant bits and keeps the rest random: 0xF7 becomes 0x47 in byte 6
    // and 0xB7 in byte 8.
    id[6] = std::uint8_t((id[6] & 0x0F) | 0x40);
    id[8] = std::uint8_t((id[8] & 0x3F) | 0x80);
    MetadataSourceIdentity out;
    out.identifier_ = id;
    return out;
}

}  // namespace razad

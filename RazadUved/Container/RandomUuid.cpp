/*
 * Builds random version 4 UUID text from kernel randomness, unless a scope has installed another
 * source, which it saves and restores on exit so that scopes can nest.
 */
#include "RazadUved/Container/RandomUuid.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include <sys/random.h>

namespace razad {

namespace {
std::string randomUuid() {
    std::uint8_t b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
        else {
            std::random_device device;  // getrandom unavailable: the kernel's pool through the library
            // Refills all 16 bytes, including those getrandom had already delivered.
            for (auto& x : b) x = static_cast<std::uint8_t>(device());
            break;
        }
    }
    // Version and variant take fixed bits: 0xA7 in b[6] becomes 0x47, and b[8] ends up between
    // 0x80 and 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}
ScopedUuidSourceForTesting::Source source = nullptr;
}  // namespace

std::string makeUpperUuidText() { return source ? source() : randomUuid(); }

ScopedUuidSourceForTesting::ScopedUuidSourceForTesting(Source s) noexcept : previous_(source) { source = s; }
ScopedUuidSourceForTesting::~ScopedUuidSourceForTesting() { source = previous_; }

}  // namespace razad

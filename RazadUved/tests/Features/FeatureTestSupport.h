/*
 * Turns bytes into hex text and back, wraps C strings as byte views and builds repeatable input,
 * so that tests can compare digests as readable strings.
 */
#pragma once

#include "RazadUved/Container/Bytes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace featuretest {

inline std::string hex(razad::ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline razad::Bytes fromHex(std::string_view text) {
    razad::Bytes out;
    // Setting bit 0x20 folds upper case onto lower, so 'f' gives 15 and 'B' gives 11, and "fB"
    // becomes 0xFB. Characters that are not hex digits are not detected.
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    // The bound i + 1 drops an unpaired last digit instead of reading past the end.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(std::uint8_t(nibble(text[i]) << 4 | nibble(text[i + 1])));
    return out;
}

// The explicit length lets a message contain zero bytes; the view borrows the memory and copies
// nothing.
inline razad::ByteView view(const char* bytes, std::size_t length) {
    return razad::ByteView(reinterpret_cast<const std::uint8_t*>(bytes), length);
}

// The byte generator of oracles/make_hash_oracles.py: a 64-bit LCG, top byte.
inline razad::Bytes generated(std::uint64_t seed, std::size_t length) {
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    razad::Bytes out;
    for (std::size_t i = 0; i < length; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of an LCG modulo 2^64 repeat after short periods, so the top byte is used.
        out.push_back(std::uint8_t(state >> 56));
    }
    return out;
}

// The first 24 bytes of a PNG file: signature and IHDR size, big-endian.
inline razad::Bytes pngHeader(std::uint32_t width, std::uint32_t height) {
    razad::Bytes d{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height})
        for (int shift : {24, 16, 8, 0}) d.push_back(std::uint8_t(v >> shift));
    return d;
}

}  // namespace featuretest

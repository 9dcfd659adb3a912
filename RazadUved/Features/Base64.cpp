/*
 * Converts bytes to Base64 text and back. The encoding alphabet is also the source of the decoding
 * table, so the two directions cannot disagree on a digit. Encoding takes three bytes at a time,
 * while decoding shifts in six bits per digit and gives out a byte whenever eight have gathered.
 */
#include "RazadUved/Features/Base64.h"

#include <array>

namespace razad::Base64 {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time; -1 marks the characters that are not digits, "=" among them.
constexpr std::array<std::int8_t, 256> decodingTable = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = std::int8_t(i);
    return table;
}();

}  // namespace

std::string encode(ByteView bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left over gives two digits and two fills: 0x4D becomes "TQ==".
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        if (rest == 2) v |= std::uint32_t(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Bytes> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t fill = 0;
    if (!text.empty() && text.back() == '=') fill = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    // Only the final fill is cut off, so an earlier "=" reaches the table and fails there.
    const std::size_t digits = text.size() - fill;
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const std::int8_t value = decodingTable[static_cast<unsigned char>(text[i])];
        if (value < 0) return std::nullopt;
        // At most six bits wait between digits, so the mask drops only bits already given out.
        accumulator = (accumulator << 6 | std::uint32_t(value)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(accumulator >> bits));
        }
    }
    // What is left over must be the zero fill bits of the last digit.
    if ((accumulator & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace razad::Base64

/*
 * Computes CRC-32 over a whole buffer or over chunks as they come. Both ways lead to one update
 * step, which folds the bulk of a long input with carry-less multiplication where the processor
 * has it and leaves the rest to zlib. The state between steps is in zlib's form, so either path
 * can carry on from the other and the cuts between chunks do not change the result.
 */
#include "RazadUved/Container/CRC32.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <zlib.h>

namespace razad::CRC32 {

namespace {

#if defined(__x86_64__)
// Carry-less multiplication folding (the method of Intel's "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ"), about three times
// zlib's table speed here, so that verifying every entry costs little. Works
// on the bit-reflected register without zlib's inversions; `length` is at
// least 64 and a multiple of 16. Constants for the polynomial 0x04C11DB7.
__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Carries x forward over the distance its constants stand for: each 64-bit half is multiplied by
// its own constant, and both products are XORed into the data found there.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t foldWithCarrylessMultiply(std::uint32_t crc,
                                                                                 const std::uint8_t* p,
                                                                                 std::size_t length) noexcept {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i polyMu = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    // The checksum so far enters by XOR into the first four bytes; everything after is folding.
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    length -= 64;
    // Four registers advance side by side, each over 64 bytes. Of 160 bytes, 64 are loaded above,
    // one pass takes 64, and the last 32 go through the 16-byte loop below.
    while (length >= 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
        p += 64;
        length -= 64;
    }
    // The four registers stand for neighbouring 16-byte pieces, so they are merged oldest first
    // with the constants for a 16-byte step.
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    while (length >= 16) {
        x1 = fold(x1, k3k4, load(p));
        p += 16;
        length -= 16;
    }
    // 128 bits to 64, 96 to 64, then Barrett reduction to 32.
    __m128i high = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x10), high);
    __m128i low = _mm_and_si128(x1, mask32);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(low, k5, 0x00));
    const __m128i kept = x1;
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_clmulepi64_si128(x1, polyMu, 0x10);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_clmulepi64_si128(x1, polyMu, 0x00);
    x1 = _mm_xor_si128(x1, kept);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// The processor is asked once and the answer kept; the folding functions are compiled for
// instructions that other x86-64 processors may lack, so they must not run without this check.
bool haveCarrylessMultiply() noexcept {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have;
}
#endif

std::uint32_t update(std::uint32_t state, ByteView data) noexcept {
#if defined(__x86_64__)
    if (data.size() >= 64 && haveCarrylessMultiply()) {
        // Rounds down to a multiple of 16, as the folding requires: of 100 bytes, 96 are folded
        // and 4 are left for zlib.
        const std::size_t bulk = data.size() & ~std::size_t{15};
        // zlib inverts the state on entry and exit and the folding does not, so both inversions
        // are made here; without them the zlib call below would go on from a wrong state.
        state = ~foldWithCarrylessMultiply(~state, data.data(), bulk);
        data = data.subspan(bulk);
    }
#endif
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

std::uint32_t checksum(ByteView data) noexcept { return update(0, data); }

// The qualifier is needed because the member's name hides the free function.
void Running::update(ByteView chunk) noexcept { state = CRC32::update(state, chunk); }

}  // namespace razad::CRC32

/*
 * Supplies the block compression behind the header's streaming hash state, plus the key derivation
 * and random byte routines. The state's update() and finalize() cut the input into whole blocks
 * and pass each to a compress(), which folds it into the chaining words. SHA-256 and SHA-512 share
 * one template that differs in word type, round count and rotations, while SHA-1 has its own
 * rounds. Key derivation runs on the HMAC template, which in turn drives the same states. Random
 * bytes use none of this.
 */
#include "RazadUved/Features/HashPrimitives.h"

#include <bit>
#include <cerrno>
#include <random>
#include <stdexcept>

#include <sys/random.h>

namespace razad {

namespace {

// Reads sizeof(W) bytes with the most significant first, so 01 02 03 04 gives 0x01020304 on any
// host byte order. Going byte by byte also lets a block start at an unaligned address in the
// caller's data.
template <typename W>
W loadWord(const std::uint8_t* p) noexcept {
    W word = 0;
    for (std::size_t i = 0; i < sizeof(W); ++i) word = W(word << 8) | p[i];
    return word;
}

// The state lives for this one call, because finalize() leaves it finished.
template <typename H>
Bytes oneShot(ByteView bytes) {
    typename H::State state;
    state.update(bytes);
    return state.finalize();
}

constexpr std::array<std::uint32_t, 64> sha256Constants{
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

constexpr std::array<std::uint64_t, 80> sha512Constants{
    0x428A2F98D728AE22, 0x7137449123EF65CD, 0xB5C0FBCFEC4D3B2F, 0xE9B5DBA58189DBBC, 0x3956C25BF348B538,
    0x59F111F1B605D019, 0x923F82A4AF194F9B, 0xAB1C5ED5DA6D8118, 0xD807AA98A3030242, 0x12835B0145706FBE,
    0x243185BE4EE4B28C, 0x550C7DC3D5FFB4E2, 0x72BE5D74F27B896F, 0x80DEB1FE3B1696B1, 0x9BDC06A725C71235,
    0xC19BF174CF692694, 0xE49B69C19EF14AD2, 0xEFBE4786384F25E3, 0x0FC19DC68B8CD5B5, 0x240CA1CC77AC9C65,
    0x2DE92C6F592B0275, 0x4A7484AA6EA6E483, 0x5CB0A9DCBD41FBD4, 0x76F988DA831153B5, 0x983E5152EE66DFAB,
    0xA831C66D2DB43210, 0xB00327C898FB213F, 0xBF597FC7BEEF0EE4, 0xC6E00BF33DA88FC2, 0xD5A79147930AA725,
    0x06CA6351E003826F, 0x142929670A0E6E70, 0x27B70A8546D22FFC, 0x2E1B21385C26C926, 0x4D2C6DFC5AC42AED,
    0x53380D139D95B3DF, 0x650A73548BAF63DE, 0x766A0ABB3C77B2A8, 0x81C2C92E47EDAEE6, 0x92722C851482353B,
    0xA2BFE8A14CF10364, 0xA81A664BBC423001, 0xC24B8B70D0F89791, 0xC76C51A30654BE30, 0xD192E819D6EF5218,
    0xD69906245565A910, 0xF40E35855771202A, 0x106AA07032BBD1B8, 0x19A4C116B8D2D0C8, 0x1E376C085141AB53,
    0x2748774CDF8EEB99, 0x34B0BCB5E19B48A8, 0x391C0CB3C5C95A63, 0x4ED8AA4AE3418ACB, 0x5B9CCA4F7763E373,
    0x682E6FF3D6B2B8A3, 0x748F82EE5DEFB2FC, 0x78A5636F43172F60, 0x84C87814A1F0AB72, 0x8CC702081A6439EC,
    0x90BEFFFA23631E28, 0xA4506CEBDE82BDE9, 0xBEF9A3F7B2C67915, 0xC67178F2E372532B, 0xCA273ECEEA26619C,
    0xD186B8C721C0C207, 0xEADA7DD6CDE0EB1E, 0xF57D4F7FEE6ED178, 0x06F067AA72176FBA, 0x0A637DC5A2C898A6,
    0x113F9804BEF90DAE, 0x1B710B35131C471B, 0x28DB77F523047D84, 0x32CAAB7B40C72493, 0x3C9EBE0A15C9BEBC,
    0x431D67C49C100D4C, 0x4CC5D4BECB3E42B6, 0x597F299CFC657E2A, 0x5FCB6FAB3AD6FAEC, 0x6C44198C4A475817};

// The rotation and shift amounts that tell SHA-256 from SHA-512: of the
// schedule's sigma0 and sigma1 (two rotations and a shift each) and of the
// rounds' Sigma0 and Sigma1 (three rotations each).
struct Rotations {
    // Members are filled by position in the lists below, so reordering them changes the digests
    // without a compile error.
    int s0a, s0b, s0shift, s1a, s1b, s1shift;
    int S0a, S0b, S0c, S1a, S1b, S1c;
};

// R is a template argument, so every rotation amount is a compile-time constant. The block must
// hold 16 words (64 or 128 bytes) and w must have room for Rounds words. What w held before does
// not matter, since each entry is written before it is read.
template <typename W, std::size_t Rounds, Rotations R>
void compressSHA2(std::array<W, 8>& h, const std::uint8_t* block, W* w, const std::array<W, Rounds>& k) noexcept {
    using std::rotr;
    for (std::size_t t = 0; t < 16; ++t) w[t] = loadWord<W>(block + sizeof(W) * t);
    for (std::size_t t = 16; t < Rounds; ++t) {
        const W s0 = rotr(w[t - 15], R.s0a) ^ rotr(w[t - 15], R.s0b) ^ (w[t - 15] >> R.s0shift);
        const W s1 = rotr(w[t - 2], R.s1a) ^ rotr(w[t - 2], R.s1b) ^ (w[t - 2] >> R.s1shift);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // The eighth working word is x because h already names the chaining state.
    W a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], x = h[7];
    for (std::size_t t = 0; t < Rounds; ++t) {
        // The choice term takes the bit of f where e has a 1 and the bit of g where it has a 0.
        const W t1 = x + (rotr(e, R.S1a) ^ rotr(e, R.S1b) ^ rotr(e, R.S1c)) + ((e & f) ^ (~e & g)) + k[t] + w[t];
        // The majority term gives each bit the value that at least two of a, b and c share.
        const W t2 = (rotr(a, R.S0a) ^ rotr(a, R.S0b) ^ rotr(a, R.S0c)) + ((a & b) ^ (a & c) ^ (b & c));
        // The words shift from the last to the first, so each is copied before it is overwritten;
        // e must take the old d before d becomes c.
        x = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding the words from before the rounds makes this block's result depend on all blocks
    // before it.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += x;
}

}  // namespace

void SHA1::compress(std::array<std::uint32_t, 5>& h, const std::uint8_t* block, std::uint32_t* w) noexcept {
    using std::rotl;
    for (int t = 0; t < 16; ++t) w[t] = loadWord<std::uint32_t>(block + 4 * t);
    // The rotation by 1 reaches back 16 words, so the first expanded word, w[16], mixes w[13],
    // w[8], w[2] and w[0].
    for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        // Both are set by whichever 20-round range t falls in; the last branch covers 60 to 79.
        std::uint32_t f, k;
        if (t < 20) f = (b & c) | (~b & d), k = 0x5A827999;
        else if (t < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
        else if (t < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else f = b ^ c ^ d, k = 0xCA62C1D6;
        const std::uint32_t temp = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

void SHA256::compress(std::array<std::uint32_t, 8>& h, const std::uint8_t* block, std::uint32_t* w) noexcept {
    compressSHA2<std::uint32_t, 64, Rotations{7, 18, 3, 17, 19, 10, 2, 13, 22, 6, 11, 25}>(h, block, w, sha256Constants);
}

void SHA512::compress(std::array<std::uint64_t, 8>& h, const std::uint8_t* block, std::uint64_t* w) noexcept {
    compressSHA2<std::uint64_t, 80, Rotations{1, 8, 7, 19, 61, 6, 28, 34, 39, 14, 18, 41}>(h, block, w, sha512Constants);
}

Bytes SHA1::hash(ByteView bytes) { return oneShot<SHA1>(bytes); }
Bytes SHA256::hash(ByteView bytes) { return oneShot<SHA256>(bytes); }
Bytes SHA512::hash(ByteView bytes) { return oneShot<SHA512>(bytes); }

namespace PBKDF2 {

// Each pass of the outer loop yields one digest of output. For SHA-1 and 25 bytes, two blocks give
// 40 bytes and the last 15 are cut off. A key length of 0 skips the loop and returns no bytes.
template <typename H>
Bytes deriveKey(ByteView password, ByteView salt, std::int64_t iterations, std::int64_t keyLength) {
    if (keyLength < 0) throw std::invalid_argument("PBKDF2 key length below 0");
    // Block indices are 32-bit: at most 2^32 - 1 blocks.
    if (std::uint64_t(keyLength) > std::uint64_t(0xFFFFFFFF) * H::digestSize)
        throw std::invalid_argument("PBKDF2 key length beyond 2^32 - 1 blocks");
    // Keyed once here; each call below copies the primed states, so the password is not processed
    // again per iteration.
    const HMAC<H> prf(password);
    Bytes output;
    // The extra digest leaves room for the overshoot of the last block, so appending does not
    // reallocate.
    output.reserve(std::size_t(keyLength) + H::digestSize);
    Bytes message;
    for (std::uint32_t block = 1; output.size() < std::size_t(keyLength); ++block) {
        message.clear();
        appendBytes(message, salt);
        // The block number follows the salt as four big-endian bytes, counting from 1, which makes
        // each block's chain start from a different message.
        const std::uint8_t index[4] = {std::uint8_t(block >> 24), std::uint8_t(block >> 16), std::uint8_t(block >> 8),
                                       std::uint8_t(block)};
        appendBytes(message, index, 4);
        Bytes u = prf.authenticationCode(message);
        Bytes t = u;
        // The first code is already in t, so the count starts at 2: with 3 iterations the loop
        // runs twice and t is the XOR of three codes.
        for (std::int64_t j = 2; j <= iterations; ++j) {
            u = prf.authenticationCode(u);
            for (std::size_t i = 0; i < t.size(); ++i) t[i] ^= u[i];
        }
        appendBytes(output, t);
    }
    output.resize(std::size_t(keyLength));
    return output;
}

// The template body is visible only here, so a further hash type needs its own line or its callers
// fail to link.
template Bytes deriveKey<SHA1>(ByteView, ByteView, std::int64_t, std::int64_t);
template Bytes deriveKey<SHA256>(ByteView, ByteView, std::int64_t, std::int64_t);
template Bytes deriveKey<SHA512>(ByteView, ByteView, std::int64_t, std::int64_t);

}  // namespace PBKDF2

namespace RandomBytes {

Bytes generate(std::int64_t count) {
    if (count < 0) throw std::invalid_argument("random byte count below 0");
    Bytes out(static_cast<std::size_t>(count));
    std::size_t got = 0;
    while (got < out.size()) {
        // The kernel may hand over fewer bytes than asked, so each call continues at got; a signal
        // before any byte arrives just repeats the call.
        const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // No getrandom (a very old kernel): the library's device reads the same kernel pool.
            std::random_device device;
            // Fills only what is still outstanding, keeping the low 8 bits of each draw, and so
            // also ends the outer loop.
            for (; got < out.size(); ++got) out[got] = static_cast<std::uint8_t>(device());
        }
    }
    return out;
}

}  // namespace RandomBytes

}  // namespace razad

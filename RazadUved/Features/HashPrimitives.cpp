#include "RazadUved/Features/HashPrimitives.h"

#include <bit>
#include <cerrno>
#include <random>
#include <stdexcept>

#include <sys/random.h>

namespace razad {

namespace {

std::uint32_t load32(const std::uint8_t* p) noexcept {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

std::uint64_t load64(const std::uint8_t* p) noexcept {
    return std::uint64_t(load32(p)) << 32 | load32(p + 4);
}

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

constexpr std::array<std::uint64_t, 8> sha512Initial{0x6A09E667F3BCC908, 0xBB67AE8584CAA73B, 0x3C6EF372FE94F82B,
                                                     0xA54FF53A5F1D36F1, 0x510E527FADE682D1, 0x9B05688C2B3E6C1F,
                                                     0x1F83D9ABFB41BD6B, 0x5BE0CD19137E2179};

void compress512(std::array<std::uint64_t, 8>& h, const std::uint8_t* block, std::uint64_t* w) noexcept {
    using std::rotr;
    for (int t = 0; t < 16; ++t) w[t] = load64(block + 8 * t);
    for (int t = 16; t < 80; ++t) {
        const std::uint64_t s0 = rotr(w[t - 15], 1) ^ rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
        const std::uint64_t s1 = rotr(w[t - 2], 19) ^ rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int t = 0; t < 80; ++t) {
        const std::uint64_t t1 = k + (rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41)) + ((e & f) ^ (~e & g)) +
                                 sha512Constants[std::size_t(t)] + w[t];
        const std::uint64_t t2 = (rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

}  // namespace

void SHA1::compress(std::array<std::uint32_t, 5>& h, const std::uint8_t* block, std::uint32_t* w) noexcept {
    using std::rotl;
    for (int t = 0; t < 16; ++t) w[t] = load32(block + 4 * t);
    for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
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
    using std::rotr;
    for (int t = 0; t < 16; ++t) w[t] = load32(block + 4 * t);
    for (int t = 16; t < 64; ++t) {
        const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int t = 0; t < 64; ++t) {
        const std::uint32_t t1 =
            k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + sha256Constants[std::size_t(t)] + w[t];
        const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

Bytes SHA1::hash(ByteView bytes) { return oneShot<SHA1>(bytes); }
Bytes SHA256::hash(ByteView bytes) { return oneShot<SHA256>(bytes); }
Bytes SHA512::hash(ByteView bytes) { return oneShot<SHA512>(bytes); }

SHA512::State::State() : h_(sha512Initial) {}

void SHA512::State::update(ByteView bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    length_ += n;
    if (buffered_ > 0) {
        const std::size_t take = n < 128 - buffered_ ? n : 128 - buffered_;
        std::memcpy(buffer_.data() + buffered_, p, take);
        buffered_ += take;
        p += take;
        n -= take;
        if (buffered_ < 128) return;
        compress512(h_, buffer_.data(), w_.data());
        buffered_ = 0;
    }
    for (; n >= 128; p += 128, n -= 128) compress512(h_, p, w_.data());
    if (n > 0) std::memcpy(buffer_.data(), p, n);
    buffered_ = n;
}

Bytes SHA512::State::finalize() {
    std::array<std::uint8_t, 256> tail{};
    std::memcpy(tail.data(), buffer_.data(), buffered_);
    tail[buffered_] = 0x80;
    const std::size_t total = buffered_ + 1 + 16 <= 128 ? 128 : 256;
    const std::uint64_t bits = length_ * 8;
    for (int i = 0; i < 8; ++i) tail[total - 1 - std::size_t(i)] = std::uint8_t(bits >> (8 * i));
    // Lengths of 2^61 bytes and more carry into the upper word.
    const std::uint64_t high = length_ >> 61;
    for (int i = 0; i < 8; ++i) tail[total - 9 - std::size_t(i)] = std::uint8_t(high >> (8 * i));
    for (std::size_t at = 0; at < total; at += 128) compress512(h_, tail.data() + at, w_.data());
    Bytes digest(64);
    for (std::size_t i = 0; i < 8; ++i)
        for (int b = 0; b < 8; ++b) digest[i * 8 + std::size_t(b)] = std::uint8_t(h_[i] >> (56 - 8 * b));
    buffered_ = 0;
    return digest;
}

namespace PBKDF2 {

template <typename H>
Bytes deriveKey(ByteView password, ByteView salt, std::int64_t iterations, std::int64_t keyLength) {
    if (keyLength < 0) throw std::invalid_argument("PBKDF2 key length below 0");
    // Block indices are 32-bit: at most 2^32 - 1 blocks.
    if (std::uint64_t(keyLength) > std::uint64_t(0xFFFFFFFF) * H::digestSize)
        throw std::invalid_argument("PBKDF2 key length beyond 2^32 - 1 blocks");
    const HMAC<H> prf(password);
    Bytes output;
    output.reserve(std::size_t(keyLength) + H::digestSize);
    Bytes message;
    for (std::uint32_t block = 1; output.size() < std::size_t(keyLength); ++block) {
        message.clear();
        appendBytes(message, salt);
        const std::uint8_t index[4] = {std::uint8_t(block >> 24), std::uint8_t(block >> 16), std::uint8_t(block >> 8),
                                       std::uint8_t(block)};
        appendBytes(message, index, 4);
        Bytes u = prf.authenticationCode(message);
        Bytes t = u;
        for (std::int64_t j = 2; j <= iterations; ++j) {
            u = prf.authenticationCode(u);
            for (std::size_t i = 0; i < t.size(); ++i) t[i] ^= u[i];
        }
        appendBytes(output, t);
    }
    output.resize(std::size_t(keyLength));
    return output;
}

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
        const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // No getrandom (a very old kernel): the library's device reads the same kernel pool.
            std::random_device device;
            for (; got < out.size(); ++got) out[got] = static_cast<std::uint8_t>(device());
        }
    }
    return out;
}

}  // namespace RandomBytes

}  // namespace razad

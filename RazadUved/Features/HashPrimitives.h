#pragma once

#include "RazadUved/Container/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// SHA-1, SHA-256 and SHA-512 (FIPS 180-4), HMAC (RFC 2104) and PBKDF2 with an
// HMAC of a chosen hash (RFC 8018), and random bytes from the operating
// system. A hash is a type with static members (blockSize, digestSize,
// hash()) and a State: State() is fresh, update() absorbs bytes, finalize()
// pads and gives the digest and leaves the state finished (copy a primed
// state to finalize it twice, as HMAC does). Pure functions of their
// arguments; a state belongs to one caller at a time. Hashing allocates
// nothing per block: the schedule scratch lives in the state and whole
// blocks are compressed straight from the caller's bytes.
namespace razad {

// The running state of the Merkle-Damgard hashes of FIPS 180-4, generic over
// a core that names its word type, block size, initial words, schedule
// length, digest words and compression. Big-endian words; the final block
// ends with the message length in bits in (blockSize / 8) bytes.
template <typename Core>
class BlockHasher {
public:
    using Word = typename Core::Word;
    static constexpr std::size_t blockSize = Core::blockSize;

    BlockHasher() : h_(Core::initialState) {}

    void update(ByteView bytes) {
        const std::uint8_t* p = bytes.data();
        std::size_t n = bytes.size();
        length_ += n;
        if (buffered_ > 0) {
            const std::size_t take = n < blockSize - buffered_ ? n : blockSize - buffered_;
            std::memcpy(buffer_.data() + buffered_, p, take);
            buffered_ += take;
            p += take;
            n -= take;
            if (buffered_ < blockSize) return;
            Core::compress(h_, buffer_.data(), w_.data());
            buffered_ = 0;
        }
        for (; n >= blockSize; p += blockSize, n -= blockSize) Core::compress(h_, p, w_.data());
        if (n > 0) std::memcpy(buffer_.data(), p, n);
        buffered_ = n;
    }

    Bytes finalize() {
        Bytes digest(Core::digestWords * sizeof(Word));
        finalize(digest.data());
        return digest;
    }

    // The same into `digest` (Core::digestWords words' worth of bytes), allocating nothing.
    void finalize(std::uint8_t* digest) {
        constexpr std::size_t lengthBytes = blockSize / 8;
        std::array<std::uint8_t, 2 * blockSize> tail{};
        std::memcpy(tail.data(), buffer_.data(), buffered_);
        tail[buffered_] = 0x80;
        const std::size_t total = buffered_ + 1 + lengthBytes <= blockSize ? blockSize : 2 * blockSize;
        // The bit count is length x 8: its low 64 bits, and in a 16-byte field what carried out of them.
        const std::uint64_t bits = length_ * 8, carry = length_ >> 61;
        for (std::size_t i = 0; i < 8; ++i) {
            tail[total - 1 - i] = std::uint8_t(bits >> (8 * i));
            if constexpr (lengthBytes == 16) tail[total - 9 - i] = std::uint8_t(carry >> (8 * i));
        }
        for (std::size_t at = 0; at < total; at += blockSize) Core::compress(h_, tail.data() + at, w_.data());
        for (std::size_t i = 0; i < Core::digestWords; ++i)
            for (std::size_t b = 0; b < sizeof(Word); ++b)
                digest[i * sizeof(Word) + b] = std::uint8_t(h_[i] >> (8 * (sizeof(Word) - 1 - b)));
        buffered_ = 0;
    }

private:
    std::remove_const_t<decltype(Core::initialState)> h_;
    std::array<std::uint8_t, blockSize> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;  // bytes absorbed
    std::array<Word, Core::scheduleLength> w_{};
};

// SHA-1 and SHA-256 share the 32-bit-word form.
template <typename Core>
using Block32Hasher = BlockHasher<Core>;

struct SHA1 {
    using State = Block32Hasher<SHA1>;
    using Word = std::uint32_t;
    static constexpr std::size_t blockSize = 64;
    static constexpr std::size_t digestSize = 20;
    static Bytes hash(ByteView bytes);

    static constexpr std::array<std::uint32_t, 5> initialState{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                                               0xC3D2E1F0};
    static constexpr std::size_t scheduleLength = 80;
    static constexpr std::size_t digestWords = 5;
    static void compress(std::array<std::uint32_t, 5>& h, const std::uint8_t* block, std::uint32_t* w) noexcept;
};

struct SHA256 {
    using State = Block32Hasher<SHA256>;
    using Word = std::uint32_t;
    static constexpr std::size_t blockSize = 64;
    static constexpr std::size_t digestSize = 32;
    static Bytes hash(ByteView bytes);

    static constexpr std::array<std::uint32_t, 8> initialState{0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                                               0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
    static constexpr std::size_t scheduleLength = 64;
    static constexpr std::size_t digestWords = 8;
    static void compress(std::array<std::uint32_t, 8>& h, const std::uint8_t* block, std::uint32_t* w) noexcept;
};

struct SHA512 {
    using State = BlockHasher<SHA512>;
    using Word = std::uint64_t;
    static constexpr std::size_t blockSize = 128;
    static constexpr std::size_t digestSize = 64;
    static Bytes hash(ByteView bytes);

    static constexpr std::array<std::uint64_t, 8> initialState{
        0x6A09E667F3BCC908, 0xBB67AE8584CAA73B, 0x3C6EF372FE94F82B, 0xA54FF53A5F1D36F1,
        0x510E527FADE682D1, 0x9B05688C2B3E6C1F, 0x1F83D9ABFB41BD6B, 0x5BE0CD19137E2179};
    static constexpr std::size_t scheduleLength = 80;
    static constexpr std::size_t digestWords = 8;
    static void compress(std::array<std::uint64_t, 8>& h, const std::uint8_t* block, std::uint64_t* w) noexcept;
};

// An HMAC of hash H primed with a key. authenticationCode() leaves the value
// unchanged, so one value can authenticate any number of messages.
template <typename H>
class HMAC {
public:
    explicit HMAC(ByteView key) {
        std::array<std::uint8_t, H::blockSize> block{};
        if (key.size() > H::blockSize) {
            const Bytes digest = H::hash(key);
            std::memcpy(block.data(), digest.data(), digest.size());
        } else if (!key.empty()) {
            std::memcpy(block.data(), key.data(), key.size());
        }
        std::array<std::uint8_t, H::blockSize> pad;
        for (std::size_t i = 0; i < H::blockSize; ++i) pad[i] = block[i] ^ 0x36;
        inner_.update(pad);
        for (std::size_t i = 0; i < H::blockSize; ++i) pad[i] = block[i] ^ 0x5C;
        outer_.update(pad);
    }

    Bytes authenticationCode(ByteView message) const {
        typename H::State inner = inner_;
        inner.update(message);
        const Bytes innerDigest = inner.finalize();
        typename H::State outer = outer_;
        outer.update(innerDigest);
        return outer.finalize();
    }

    static Bytes authenticationCode(ByteView message, ByteView key) { return HMAC(key).authenticationCode(message); }

private:
    typename H::State inner_;
    typename H::State outer_;
};

namespace PBKDF2 {

// Exactly keyLength bytes; iterations below 2 (0 and negatives too) run one.
// A negative key length is a caller error (std::invalid_argument).
template <typename H>
Bytes deriveKey(ByteView password, ByteView salt, std::int64_t iterations, std::int64_t keyLength);

}  // namespace PBKDF2

namespace RandomBytes {

// `count` bytes from the kernel's cryptographically secure source
// (getrandom(2)). A negative count is a caller error (std::invalid_argument).
Bytes generate(std::int64_t count);

}  // namespace RandomBytes

}  // namespace razad

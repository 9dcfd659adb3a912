/*
 * Checks the SHA digests, HMAC, PBKDF2 and the random byte source. Expected values come from the
 * oracle tables, whose messages are either stored literally or rebuilt from a seed and length by
 * the shared generator, and results are compared as hex text. Other tests compare the code with
 * itself: piecewise against one-shot hashing, and a reused HMAC against a fresh one. The file also
 * replaces malloc for the whole test program, and one test reads that counter around its update
 * calls.
 */
#include "RazadUved/Features/HashPrimitives.h"

#include "FeatureTestSupport.h"
#include "HashOracles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>

using namespace razad;
using featuretest::generated;
using featuretest::hex;
using featuretest::view;

// Counts heap allocations so that a test can show that hashing a block
// allocates nothing: malloc is interposed over glibc's (operator new and the
// byte buffers both end in it).
namespace {
// Atomic because the replaced malloc serves whichever thread allocates.
std::atomic<long> allocations{0};
}  // namespace

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* malloc(std::size_t size) {
    ++allocations;
    // Forwarding to glibc's own entry point avoids the endless recursion that a call to malloc
    // would cause here.
    return __libc_malloc(size);
}

namespace {

// Hashes the message through successive updates of at most piece bytes, the last one taking what
// is left: 300 bytes in pieces of 128 arrive as 128, 128 and 44. An empty message reaches finalize
// without any update. The piece size must not be zero, or the loop would not advance.
template <typename H>
std::string chunked(ByteView message, std::size_t piece) {
    typename H::State state;
    for (std::size_t at = 0; at < message.size(); at += piece)
        state.update(message.subspan(at, std::min(piece, message.size() - at)));
    return hex(state.finalize());
}

}  // namespace

TEST(HashDigests, PublishedMessagesAgreeWithHashlib) {
    for (const auto& c : oracle::digests) {
        const ByteView m = view(c.message, c.length);
        EXPECT_EQ(hex(SHA1::hash(m)), c.sha1) << c.length;
        EXPECT_EQ(hex(SHA256::hash(m)), c.sha256) << c.length;
        EXPECT_EQ(hex(SHA512::hash(m)), c.sha512) << c.length;
    }
    const std::string million(1000000, 'a');
    EXPECT_EQ(hex(SHA1::hash(asBytes(million))), oracle::millionA[0]);
    EXPECT_EQ(hex(SHA256::hash(asBytes(million))), oracle::millionA[1]);
    EXPECT_EQ(hex(SHA512::hash(asBytes(million))), oracle::millionA[2]);
}

TEST(HashDigests, PaddingBoundariesAndRandomLengthsAgreeWithHashlib) {
    // ASSERT stops at the first mismatch, and the length printed with it tells which padding case
    // broke.
    for (const auto& c : oracle::generatedDigests) {
        const Bytes m = generated(c.seed, c.length);
        ASSERT_EQ(hex(SHA1::hash(m)), c.sha1) << "length " << c.length;
        ASSERT_EQ(hex(SHA256::hash(m)), c.sha256) << "length " << c.length;
        ASSERT_EQ(hex(SHA512::hash(m)), c.sha512) << "length " << c.length;
    }
}

TEST(HashDigests, FeedingInPiecesGivesTheOneShotDigest) {
    // The lengths and pieces sit on and beside 64 and 128, the two block sizes, so updates end
    // just before, at and just after a block boundary.
    for (std::size_t length : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 300u, 1000u}) {
        const Bytes m = generated(7, length);
        const std::string sha1 = hex(SHA1::hash(m)), sha256 = hex(SHA256::hash(m)), sha512 = hex(SHA512::hash(m));
        for (std::size_t piece : {1u, 63u, 64u, 65u, 127u, 128u, 129u}) {
            EXPECT_EQ(chunked<SHA1>(m, piece), sha1) << length << " in pieces of " << piece;
            EXPECT_EQ(chunked<SHA256>(m, piece), sha256) << length << " in pieces of " << piece;
            EXPECT_EQ(chunked<SHA512>(m, piece), sha512) << length << " in pieces of " << piece;
        }
    }
}

TEST(HashDigests, SizesAreThoseOfTheStandard) {
    EXPECT_EQ(SHA1::blockSize, 64u);
    EXPECT_EQ(SHA1::digestSize, 20u);
    EXPECT_EQ(SHA256::blockSize, 64u);
    EXPECT_EQ(SHA256::digestSize, 32u);
    EXPECT_EQ(SHA512::blockSize, 128u);
    EXPECT_EQ(SHA512::digestSize, 64u);
}

TEST(HashDigests, CompressingWholeBlocksAllocatesNothing) {
    const Bytes m = generated(3, 128 * 16 + 5);
    SHA512::State sha512;
    SHA256::State sha256;
    SHA1::State sha1;
    // Read after the message and the three states exist, so that building them is not counted.
    const long before = allocations.load();
    sha512.update(m);
    sha256.update(m);
    sha1.update(m);
    // The first update leaves 5 bytes over, since 2053 = 16 * 128 + 5. Adding 68 gives 73, then
    // 141, which completes a block and leaves 13, so the later updates meet the 128-byte boundary
    // at shifting offsets.
    for (int i = 0; i < 100; ++i) sha512.update(ByteView(m).first(68));
    EXPECT_EQ(allocations.load(), before);
    // The counter does count: the digest is the one buffer made.
    sha512.finalize();
    EXPECT_GT(allocations.load(), before);
}

TEST(HashMacs, RfcAndBlockSizeKeysAgreeWithHmac) {
    for (const auto& c : oracle::macs) {
        // The message is passed before the key in the calls below. Both are byte views, so
        // swapping them would still compile.
        const ByteView key = view(c.key, c.keyLength), message = view(c.message, c.messageLength);
        EXPECT_EQ(hex(HMAC<SHA1>::authenticationCode(message, key)), c.sha1) << "key length " << c.keyLength;
        EXPECT_EQ(hex(HMAC<SHA256>::authenticationCode(message, key)), c.sha256) << "key length " << c.keyLength;
        EXPECT_EQ(hex(HMAC<SHA512>::authenticationCode(message, key)), c.sha512) << "key length " << c.keyLength;
    }
}

TEST(HashMacs, OnePrimedValueAuthenticatesManyMessages) {
    const Bytes key = generated(11, 40);
    const HMAC<SHA256> mac(key);
    const Bytes first = generated(12, 10), second = generated(13, 500);
    EXPECT_EQ(mac.authenticationCode(first), HMAC<SHA256>::authenticationCode(first, key));
    EXPECT_EQ(mac.authenticationCode(second), HMAC<SHA256>::authenticationCode(second, key));
    // Repeating the first message after the second shows that authenticating does not alter the
    // primed state.
    EXPECT_EQ(mac.authenticationCode(first), HMAC<SHA256>::authenticationCode(first, key));
}

TEST(HashKeys, Pbkdf2AgreesWithHashlib) {
    for (const auto& c : oracle::keys) {
        const ByteView password = view(c.password, c.passwordLength), salt = view(c.salt, c.saltLength);
        const std::string_view hash = c.hash;
        // A hash name other than "sha1" or "sha256" falls through to SHA-512.
        const Bytes key = hash == "sha1"     ? PBKDF2::deriveKey<SHA1>(password, salt, c.iterations, c.keyLength)
                          : hash == "sha256" ? PBKDF2::deriveKey<SHA256>(password, salt, c.iterations, c.keyLength)
                                             : PBKDF2::deriveKey<SHA512>(password, salt, c.iterations, c.keyLength);
        EXPECT_EQ(hex(key), c.key) << c.hash << " " << c.iterations << " " << c.keyLength;
    }
}

TEST(HashKeys, IterationsBelowTwoRunOnceAndLengthZeroIsEmpty) {
    const auto password = asBytes("password"), salt = asBytes("salt");
    // Forty bytes exceed one 32-byte SHA-256 digest, so the key needs a second PBKDF2 block, cut
    // to 8 bytes.
    const Bytes once = PBKDF2::deriveKey<SHA256>(password, salt, 1, 40);
    EXPECT_EQ(PBKDF2::deriveKey<SHA256>(password, salt, 0, 40), once);
    EXPECT_EQ(PBKDF2::deriveKey<SHA256>(password, salt, -5, 40), once);
    EXPECT_EQ(once.size(), 40u);
    EXPECT_TRUE(PBKDF2::deriveKey<SHA256>(password, salt, 1, 0).empty());
    EXPECT_THROW(PBKDF2::deriveKey<SHA256>(password, salt, 1, -1), std::invalid_argument);
}

TEST(HashRandomBytes, ComeFromTheSystemAndDiffer) {
    EXPECT_TRUE(RandomBytes::generate(0).empty());
    EXPECT_EQ(RandomBytes::generate(1000).size(), 1000u);
    std::set<Bytes> drawn;
    // The set drops duplicates, so a size of 20 means that no draw was repeated.
    for (int i = 0; i < 20; ++i) drawn.insert(RandomBytes::generate(16));
    EXPECT_EQ(drawn.size(), 20u);
    // 64 KiB cannot all fall in a few byte values unless the source is broken.
    const Bytes many = RandomBytes::generate(65536);
    std::set<std::uint8_t> values(many.begin(), many.end());
    // Each value is expected about 256 times in 65536 uniform bytes, so a missing one is
    // practically impossible.
    EXPECT_EQ(values.size(), 256u);
    EXPECT_THROW(RandomBytes::generate(-1), std::invalid_argument);
}

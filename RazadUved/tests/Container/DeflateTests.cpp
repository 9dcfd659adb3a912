/*
 * Checks CRC-32 and raw deflate in both directions, against zlib, stored compressed data and a
 * Python process as well as against each other. Encoders are fed in pieces and then finished, and
 * the bytes finish returns must be appended or the stream is incomplete. The streaming decoder is
 * given the expected size first, then fed and drained, and its finish confirms that the stream
 * ended at that size. The failure tests fix the exact error texts, which carry the claimed size.
 */
#include "RazadUved/Container/CRC32.h"
#include "RazadUved/Container/Deflate.h"

#include "ContainerTestSupport.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace razad {
namespace {

using namespace razad::testing;

const std::filesystem::path dataDir = OB_TEST_DATA_DIR;

TEST(Deflate, CRC32MatchesTheStandardCheckValueInAnyChunking) {
    EXPECT_EQ(0xCBF43926u, CRC32::checksum(asBytes("123456789")));
    EXPECT_EQ(0u, CRC32::checksum(ByteView()));
    const Bytes data = randomBytes(100'000, 3);
    const std::uint32_t whole = CRC32::checksum(data);
    std::mt19937 rng(9);
    for (int round = 0; round < 20; ++round) {
        CRC32::Running running;
        std::size_t at = 0;
        while (at < data.size()) {
            // A step can be 0, so empty updates occur as well and must leave the state unchanged.
            const std::size_t step = std::min<std::size_t>(rng() % 5000, data.size() - at);
            running.update(ByteView(data).subspan(at, step));
            at += step;
        }
        // The running state is the finished checksum after each update; no closing step is needed.
        EXPECT_EQ(whole, running.state);
    }
}

TEST(Deflate, InflatesRawDeflateMadeByPython) {
    const Bytes compressed = readFile(dataDir / "sheet.xml.deflate");
    const Bytes expected = readFile(dataDir / "src" / "sheet.xml");
    ASSERT_FALSE(compressed.empty());
    EXPECT_EQ(expected, Deflate::inflate(compressed, static_cast<std::int64_t>(expected.size())));
    DeflateDecoder decoder(static_cast<std::int64_t>(expected.size()));
    Bytes streamed;
    std::size_t at = 0;
    while (at < compressed.size()) {
        const std::size_t step = std::min<std::size_t>(777, compressed.size() - at);
        // At most 1,000 bytes come out per call, so a piece may not be used up. The position
        // therefore moves by what was consumed, not by the step, and the rest is offered again.
        auto piece = decoder.decode(ByteView(compressed).subspan(at, step), 1000);
        streamed.insert(streamed.end(), piece.bytes.begin(), piece.bytes.end());
        EXPECT_LE(piece.bytes.size(), 1000u);
        at += static_cast<std::size_t>(piece.consumed);
        if (decoder.finished()) break;
    }
    // Output can still be pending once the input is used up. An empty piece ends the loop, so a
    // stream cut short reaches finish instead of looping forever.
    while (!decoder.finished()) {
        const Bytes rest = decoder.drain(1000);
        if (rest.empty()) break;
        streamed.insert(streamed.end(), rest.begin(), rest.end());
    }
    decoder.finish();
    EXPECT_EQ(expected, streamed);
}

TEST(Deflate, PythonInflatesOurDeflate) {
    OB_REQUIRE_PEER(haveTool(OB_PYTHON), OB_PYTHON);
    const Bytes text = sheetLikeBytes(200'000, 4);
    const auto dir = scratchFolder("deflate");
    const auto oneShot = Deflate::deflate(text);
    ASSERT_TRUE(oneShot);
    DeflateEncoder encoder;
    Bytes streamed;
    for (std::size_t at = 0; at < text.size(); at += 10'000) {
        const Bytes part = encoder.encode(ByteView(text).subspan(at, std::min<std::size_t>(10'000, text.size() - at)));
        streamed.insert(streamed.end(), part.begin(), part.end());
    }
    const Bytes tail = encoder.finish();
    streamed.insert(streamed.end(), tail.begin(), tail.end());
    // A second finish adds nothing, so the end of the stream is written once.
    EXPECT_TRUE(encoder.finish().empty());
    // 200,000 bytes make twelve full blocks of 16,384 and a last one of 3,392, which finish has to
    // bring out.
    BlockDeflateEncoder blockEncoder(6, 16'384);
    Bytes blocks;
    blockEncoder.encodeInto(text, blocks);
    const Bytes blockTail = blockEncoder.finish();
    appendBytes(blocks, blockTail.data(), blockTail.size());
    writeFile(dir / "text", text);
    writeFile(dir / "one.deflate", *oneShot);
    writeFile(dir / "streamed.deflate", streamed);
    writeFile(dir / "blocks.deflate", blocks);
    // The -15 tells zlib to expect raw deflate, without header or checksum, with a 32 KB window. A
    // failed assert gives Python a non-zero exit status, which is what the test looks at.
    const std::string check = OB_PYTHON " -c \"import zlib,sys; d=sys.argv[1]; t=open(d+'/text','rb').read(); "
                              "assert zlib.decompress(open(d+'/one.deflate','rb').read(), -15) == t; "
                              "assert zlib.decompress(open(d+'/streamed.deflate','rb').read(), -15) == t; "
                              "assert zlib.decompress(open(d+'/blocks.deflate','rb').read(), -15) == t\" " +
                              dir.string();
    EXPECT_EQ(0, run(check));
}

// The block encoder against the plain streaming one: the same input comes
// back whatever the block size, the cut of the input into calls and the
// kind of data, including back references that reach over a block edge
// (long repeats) and data that does not compress.
TEST(Deflate, BlockEncoderReadsBackAsThePlainEncoderDoes) {
    Bytes repeats;  // a 3,000-byte phrase over and over: most matches cross block edges
    // Seventeen copies take the input past 50,000, to 51,000 bytes. With blocks of 1,000, a match
    // 3,000 bytes back points three blocks earlier.
    const Bytes phrase = randomBytes(3000, 21, 26);
    while (repeats.size() < 50'000) appendBytes(repeats, phrase.data(), phrase.size());
    struct Case {
        const char* name;
        Bytes input;
        std::size_t blockSize;
    };
    // The sizes sit on, just below and just above a block edge, where a last block could be lost
    // or an empty one added. Blocks of 500 are far smaller than deflate's 32 KB window, so matches
    // can reach over many of them.
    const Case cases[] = {
        {"empty", {}, 4096},
        {"one byte", Bytes{'x'}, 4096},
        {"one byte short of a block", sheetLikeBytes(4095, 1), 4096},
        {"exactly one block", sheetLikeBytes(4096, 2), 4096},
        {"one byte past a block", sheetLikeBytes(4097, 3), 4096},
        {"many blocks and a part", sheetLikeBytes(5 * 4096 + 7, 4), 4096},
        {"exactly many blocks", sheetLikeBytes(6 * 4096, 5), 4096},
        {"repeats across edges", repeats, 1000},
        {"blocks smaller than the window", sheetLikeBytes(100'000, 6), 500},
        {"incompressible", randomBytes(70'000, 7), 8192},
        {"one block, long enough for a helper", sheetLikeBytes(100'000, 8), std::size_t(1) << 20},
    };
    // One generator serves all the encodings, so even two runs with the same largest call cut the
    // input differently.
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With `endEarly` the last block is handed on before finish waits for it.
        const auto encode = [&](std::size_t largestCall, bool endEarly = false) {
            BlockDeflateEncoder encoder(6, c.blockSize, 3);
            Bytes out;
            for (std::size_t at = 0; at < c.input.size();) {
                // Adding 1 keeps the step above zero, so the loop always advances.
                const std::size_t step = std::min<std::size_t>(1 + rng() % largestCall, c.input.size() - at);
                encoder.encodeInto(ByteView(c.input).subspan(at, step), out);
                at += step;
            }
            // Ending the input early does not replace finish, whose tail must still be appended.
            if (endEarly) encoder.endInput(out);
            const Bytes tail = encoder.finish();
            appendBytes(out, tail.data(), tail.size());
            EXPECT_TRUE(encoder.finish().empty());
            return out;
        };
        // Calls of up to three blocks can complete several at once, while calls of up to 7 bytes
        // fill a block bit by bit. Both must give identical bytes, not merely bytes that inflate
        // to the same content.
        const Bytes blocks = encode(3 * c.blockSize);
        EXPECT_EQ(blocks, encode(7)) << "the output depends on how the input was cut into calls";
        EXPECT_EQ(blocks, encode(3 * c.blockSize, true)) << "the output depends on when the input was ended";
        const auto size = static_cast<std::int64_t>(c.input.size());
        EXPECT_EQ(c.input, Deflate::inflate(blocks, size));

        DeflateEncoder plain;
        Bytes single = plain.encode(c.input);
        const Bytes plainTail = plain.finish();
        appendBytes(single, plainTail.data(), plainTail.size());
        EXPECT_EQ(c.input, Deflate::inflate(single, size));
        // Each cut costs its flush marker and a fresh code table, no more.
        const std::size_t cuts = c.input.size() / c.blockSize;
        // The allowance is 2% over the plain size plus 300 bytes per cut. For the repeats, 51,000
        // bytes in blocks of 1,000 give 51 cuts and so 15,300 bytes.
        EXPECT_LE(blocks.size(), single.size() + single.size() / 50 + cuts * 300) << "plain " << single.size();
    }
}

TEST(Deflate, OneShotSizeRules) {
    const Bytes text = sheetLikeBytes(5000, 5);
    const Bytes compressed = *Deflate::deflate(text);
    const std::int64_t size = static_cast<std::int64_t>(text.size());
    // With a declared size of 0 the result is empty whatever the input holds, so even garbage is
    // accepted.
    EXPECT_TRUE(Deflate::inflate(asBytes("garbage"), 0).empty());
    // The result is an optional, left empty here for no input and below for data that does not
    // shrink. Callers must test it before using the bytes.
    EXPECT_FALSE(Deflate::deflate(ByteView()));
    EXPECT_FALSE(Deflate::deflate(randomBytes(1'000'000, 6))) << "incompressible data needs more than size + 64";

    struct Case {
        const char* name;
        Bytes input;
        std::int64_t size;
        std::string message;
    };
    // The one-shot call reports too many bytes, too few and invalid data with the same message,
    // which names the claimed size: 4999 and 5001 for a text of 5,000.
    const Case cases[] = {
        {"negative size", compressed, -1, "corrupted container: negative uncompressed size"},
        {"no input", {}, 10, "corrupted container: no compressed bytes for 10 bytes of content"},
        {"one byte more than declared", compressed, size - 1,
         "corrupted container: inflate did not produce the 4999 bytes the entry claims"},
        {"fewer than declared", compressed, size + 1,
         "corrupted container: inflate did not produce the 5001 bytes the entry claims"},
        {"garbage", Bytes{0xFF, 0xFF, 0xFF, 0xFF}, 10,
         "corrupted container: inflate did not produce the 10 bytes the entry claims"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message, errorOf([&] { Deflate::inflate(c.input, c.size); }).message());
    }
}

TEST(Deflate, StreamingDecoderFailures) {
    const Bytes text = sheetLikeBytes(5000, 7);
    const Bytes compressed = *Deflate::deflate(text);
    EXPECT_EQ("corrupted container: negative uncompressed size", errorOf([] { DeflateDecoder d(-1); }).message());
    {
        // The 5,000 bytes pass the claimed 4,000 during decode, which throws there and does not
        // leave it to finish.
        DeflateDecoder d(4000);
        EXPECT_EQ("corrupted container: inflate produced more than the 4000 bytes the entry claims",
                  errorOf([&] { d.decode(compressed); }).message());
    }
    {
        // The stream ends after 5,000 bytes, so finished is true although 6,000 were claimed: it
        // tells of the stream's end, not of the size. After that an empty decode is harmless, but
        // one further byte is refused, with the text for too much output. The shortage itself is
        // reported only by finish.
        DeflateDecoder d(6000);
        d.decode(compressed);
        EXPECT_TRUE(d.finished());
        EXPECT_TRUE(d.decode(ByteView()).bytes.empty());
        EXPECT_EQ("corrupted container: inflate produced more than the 6000 bytes the entry claims",
                  errorOf([&] { d.decode(asBytes("x")); }).message());
        EXPECT_EQ("corrupted container: inflate produced 5000 of the 6000 bytes the entry claims",
                  errorOf([&] { d.finish(); }).message());
    }
    {
        // The claimed size is right but half the input is absent. Only the kind of error is
        // compared, since how many bytes come out depends on where the compressed data is cut.
        DeflateDecoder d(5000);
        d.decode(ByteView(compressed).first(compressed.size() / 2));
        EXPECT_FALSE(d.finished());
        d.drain();
        EXPECT_EQ(SheetError::Kind::corruptedContainer, errorOf([&] { d.finish(); }).kind());
    }
    {
        // A deflate block opens with a final flag and a two-bit type. All ones select type 3,
        // which the format reserves, so decoding fails at once.
        DeflateDecoder d(10);
        EXPECT_EQ("corrupted container: inflate failed", errorOf([&] { d.decode(Bytes{0xFF, 0xFF, 0xFF}); }).message());
    }
}

}  // namespace
}  // namespace razad

namespace razad {
namespace {

// Takes zlib's crc32 as the reference. The lengths lie around multiples of 16 and 64 and the
// offsets shift the start through 17 positions, so code that works on wide blocks meets unaligned
// starts and leftover bytes.
TEST(Deflate, CRC32AgreesWithZlibAtEveryLengthAndAlignment) {
    const Bytes data = razad::testing::randomBytes(5000, 77);
    for (std::size_t offset = 0; offset < 17; ++offset) {
        for (std::size_t length : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 1000u, 4096u, 4983u}) {
            // The furthest case ends at 16 + 4,983 = 4,999, within the 5,000 bytes. A longer
            // length needs more data too, or its cases are passed over silently.
            if (offset + length > data.size()) continue;
            const ByteView part = ByteView(data).subspan(offset, length);
            // The non-zero seed stands for a checksum being continued: zlib and Running must both
            // take an earlier result as their starting point.
            for (std::uint32_t seed : {0u, 0xCBF43926u}) {
                const std::uint32_t expected = static_cast<std::uint32_t>(::crc32(seed, part.data(), static_cast<uInt>(part.size())));
                CRC32::Running running{seed};
                running.update(part);
                ASSERT_EQ(expected, running.state) << "offset " << offset << " length " << length;
            }
        }
    }
}

}  // namespace
}  // namespace razad

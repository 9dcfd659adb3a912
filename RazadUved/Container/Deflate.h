#pragma once

#include "RazadUved/Container/Bytes.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace razad {

// Raw DEFLATE (RFC 1951, no zlib or gzip wrapper), the form of ZIP method 8.
namespace Deflate {

// Inflates to exactly `uncompressedSize` bytes (size 0 gives empty without
// reading the input). Fails with SheetError::corruptedContainer.
Bytes inflate(ByteView compressed, std::int64_t uncompressedSize);

// Compresses at `level` (zlib 1-9); none for empty input or when the result
// would exceed the input size + 64 bytes (the caller then stores). Never fails.
std::optional<Bytes> deflate(ByteView data, int level = 6);

}  // namespace Deflate

// Streaming compression. One thread at a time; not copyable.
class DeflateEncoder {
public:
    // Fails with SheetError::ioFailure("cannot start the compressor").
    explicit DeflateEncoder(int level = 6);
    ~DeflateEncoder();
    DeflateEncoder(const DeflateEncoder&) = delete;
    DeflateEncoder& operator=(const DeflateEncoder&) = delete;

    // Compressed bytes produced so far (possibly none); empty after finish.
    // Fails with SheetError::ioFailure("compression failed").
    Bytes encode(ByteView chunk);
    // Appends the compressed bytes to `out` instead of returning them.
    void encodeInto(ByteView chunk, Bytes& out);
    // The remaining compressed bytes; the encoder is spent afterwards (also on failure).
    Bytes finish();
    // Releases the stream without producing its end.
    void release() noexcept;

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

// Streaming compression that spreads a long input over the library's
// background threads: the input is cut into blocks of `blockSize` bytes, each
// compressed on its own with the 32 KiB before it as its dictionary and
// ended on a byte boundary (a sync flush), so the blocks join into one
// deflate stream that any inflater reads. The output depends only on the
// input, the level and the block size, never on thread timing; it is a few
// bytes per block larger than DeflateEncoder's. A short input is compressed
// on the calling thread alone. One calling thread at a time; not copyable.
// Failures are SheetError::ioFailure("compression failed").
class BlockDeflateEncoder {
public:
    static constexpr std::size_t defaultBlockSize = std::size_t(1) << 20;

    // At most `inFlight` blocks are compressed at once (and held in memory).
    explicit BlockDeflateEncoder(int level = 6, std::size_t blockSize = defaultBlockSize, std::size_t inFlight = 4);
    // Blocks still in flight finish on their own; nothing waits for them.
    ~BlockDeflateEncoder();
    BlockDeflateEncoder(const BlockDeflateEncoder&) = delete;
    BlockDeflateEncoder& operator=(const BlockDeflateEncoder&) = delete;

    // Appends the compressed bytes ready so far (possibly none) to `out`.
    void encodeInto(ByteView chunk, Bytes& out);
    // Ends the input without waiting: the last block goes to the helper
    // threads like the others (one under 64 KiB with none before it is done
    // here), so the caller can go on to other work while it is compressed.
    // The same bytes as without it; encodeInto must not follow.
    void endInput(Bytes& out);
    // The remaining compressed bytes, waiting for the blocks still in flight;
    // the encoder is spent afterwards (also on failure).
    Bytes finish();
    // Gives up the stream without producing its end.
    void release() noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Streaming decompression to a declared size, with a cap per call.
class DeflateDecoder {
public:
    struct Piece {
        Bytes bytes;
        std::int64_t consumed = 0;
    };
    static constexpr std::int64_t noLimit = std::numeric_limits<std::int64_t>::max();

    // Fails with corruptedContainer("negative uncompressed size") or
    // ioFailure("cannot start the decompressor").
    explicit DeflateDecoder(std::int64_t expectedSize);
    ~DeflateDecoder();
    DeflateDecoder(const DeflateDecoder&) = delete;
    DeflateDecoder& operator=(const DeflateDecoder&) = delete;

    // Inflates from `span`, at most `limit` bytes out. After the declared size
    // was reached, a non-empty span fails ("inflate produced more than ...").
    // `reuse` (emptied) becomes the piece's buffer, so a caller that hands its
    // spent pieces back saves allocating and faulting in fresh memory.
    Piece decode(ByteView span, std::int64_t limit = noLimit, Bytes reuse = {});
    // decode with no new input: flushes what the stream still holds.
    Bytes drain(std::int64_t limit = noLimit) { return decode(ByteView(), limit).bytes; }
    // Releases the stream; fails when fewer than the declared bytes came out.
    void finish();

    bool finished() const noexcept { return finished_; }
    bool hasStream() const noexcept { return stream_ != nullptr; }
    std::int64_t produced() const noexcept { return produced_; }
    std::int64_t expectedSize() const noexcept { return expectedSize_; }

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    std::int64_t expectedSize_;
    std::int64_t produced_ = 0;
    bool finished_ = false;
};

}  // namespace razad

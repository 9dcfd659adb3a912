/*
 * Compresses and expands raw deflate data, either a whole buffer in one call or piece by piece
 * through an encoder and a decoder that keep zlib's state between calls. The encoder takes chunks,
 * may hold output back, and hands out the remainder in finish, which also gives up its stream. The
 * decoder reports how much of each span it used and counts its output against the declared size:
 * decode refuses too much, finish refuses too little. Raw deflate carries no checksum, so content
 * is not verified here beyond its form and length.
 */
#include "RazadUved/Container/Deflate.h"

#include "RazadUved/IO/SheetError.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include <zlib.h>

namespace razad {

namespace {

// Negative window bits make zlib use raw deflate, without its header and trailer; 15 stands for a
// window of 2^15 bytes, 32 KiB.
constexpr int rawWindowBits = -15;
constexpr std::size_t encodeStaging = 64 * 1024;
constexpr std::size_t decodeStaging = 256 * 1024;
// The most the decoder reserves ahead, however large the caller's cap; past it, memory grows only
// as output arrives.
constexpr std::int64_t reserveCeiling = 1024 * 1024;

// zlib counts in 32-bit units; feed larger spans in slices.
uInt clampToUInt(std::size_t size) { return static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX)); }

}  // namespace

namespace Deflate {

// Returns exactly the declared number of bytes or throws. A declared size of 0 gives an empty
// result without looking at the compressed bytes.
Bytes inflate(ByteView compressed, std::int64_t uncompressedSize) {
    if (uncompressedSize < 0) throw SheetError::corruptedContainer("negative uncompressed size");
    if (uncompressedSize == 0) return {};
    if (compressed.empty()) {
        throw SheetError::corruptedContainer("no compressed bytes for " + std::to_string(uncompressedSize) +
                                             " bytes of content");
    }
    const auto failure = [&] {
        return SheetError::corruptedContainer("inflate did not produce the " + std::to_string(uncompressedSize) +
                                              " bytes the entry claims");
    };
    z_stream z{};
    if (const int started = inflateInit2(&z, rawWindowBits); started != Z_OK) {
        if (started == Z_MEM_ERROR) throw std::bad_alloc();
        throw SheetError::ioFailure("cannot start the decompressor");
    }
    // Ends the stream however this function is left: a buffer that cannot
    // grow throws from inside the loop.
    struct Ending {
        z_stream& z;
        ~Ending() { inflateEnd(&z); }
    } ending{z};
    // One byte of headroom shows a stream that carries more than it declares.
    // The buffer grows with what the data really yields: a hostile entry that
    // declares gigabytes it does not hold never gets them allocated.
    const std::size_t ceiling = static_cast<std::size_t>(uncompressedSize) + 1;
    // With 1,000 compressed bytes, an entry declaring 4 GiB starts at 1,056,576 bytes and doubles
    // only when that is full, while one declaring 500 starts at 501.
    const std::size_t firstGuess = compressed.size() * 8 + 1024 * 1024;
    Bytes out(std::min(ceiling, firstGuess));
    std::size_t inAt = 0;
    std::size_t outAt = 0;
    int status = Z_OK;
    for (;;) {
        if (outAt == out.size()) {
            // Full at the ceiling means the headroom byte was written too, so outAt is one above
            // the declared size and the check after the loop fails.
            if (out.size() == ceiling) break;
            out.resize(std::min(ceiling, out.size() * 2));
        }
        // The pointers are set anew on each pass because the output buffer may have moved when it
        // grew, and because the input may exceed what one 32-bit count can hold.
        z.next_in = const_cast<Bytef*>(compressed.data() + inAt);
        z.avail_in = clampToUInt(compressed.size() - inAt);
        // Steps of the staging size keep the freshly touched pages warm.
        const std::size_t room = std::min(out.size() - outAt, decodeStaging);
        z.next_out = out.data() + outAt;
        z.avail_out = static_cast<uInt>(room);
        const uInt inBefore = z.avail_in;
        status = ::inflate(&z, Z_NO_FLUSH);
        inAt += inBefore - z.avail_in;
        outAt += room - z.avail_out;
        if (status != Z_OK) break;
        // A pass that neither reads nor writes would repeat for ever.
        if (inBefore == z.avail_in && room == z.avail_out) break;
        if (z.avail_out != 0 && inAt == compressed.size()) break;  // input used up, room left
    }
    // Memory that ran out is no fault of the file, and an error built now
    // could not be sure of memory for its sentence.
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    // Z_BUF_ERROR says only that zlib could not go on, not that the data is broken, so the byte
    // count decides in that case.
    if ((status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) ||
        outAt != static_cast<std::size_t>(uncompressedSize)) {
        throw failure();
    }
    out.resize(outAt);
    return out;
}

// Returns nullopt for empty data, when zlib cannot start, and when the result does not fit the
// buffer, which is never grown.
std::optional<Bytes> deflate(ByteView data, int level) {
    if (data.empty()) return std::nullopt;
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, rawWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    // The 64 spare bytes cover small inputs that do not shrink. A megabyte (2^20 bytes) of noise
    // needs at least 17 stored blocks with 5 bytes of overhead each, 85 in all, and so ends as
    // nullopt.
    Bytes out(data.size() + 64);
    std::size_t inAt = 0;
    std::size_t outAt = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        const std::size_t inLeft = data.size() - inAt;
        z.next_in = const_cast<Bytef*>(data.data() + inAt);
        z.avail_in = clampToUInt(inLeft);
        z.next_out = out.data() + outAt;
        z.avail_out = clampToUInt(out.size() - outAt);
        // No room left: status is still Z_OK here, which the check after the loop turns into
        // nullopt.
        if (z.avail_out == 0) break;
        const uInt inBefore = z.avail_in;
        const uInt outBefore = z.avail_out;
        // Z_FINISH may be given only once the slice holds all the remaining input; sooner, it
        // would end the stream before the data does.
        status = ::deflate(&z, z.avail_in == inLeft ? Z_FINISH : Z_NO_FLUSH);
        inAt += inBefore - z.avail_in;
        outAt += outBefore - z.avail_out;
    }
    deflateEnd(&z);
    if (status != Z_STREAM_END || outAt < 1) return std::nullopt;
    out.resize(outAt);
    return out;
}

}  // namespace Deflate

// ---- Encoder -------------------------------------------------------------

struct DeflateEncoder::Stream {
    // zlib's internal state points back at this struct, so it must keep its address. It lives on
    // the heap, and finish moves only the pointer to it.
    z_stream z{};
    // Set only after zlib's setup succeeded, so that the destructor does not end a stream that
    // never began.
    bool live = false;
    Bytes buffer = Bytes(encodeStaging);
    ~Stream() {
        if (live) deflateEnd(&z);
    }
};

DeflateEncoder::DeflateEncoder(int level) : stream_(std::make_unique<Stream>()) {
    if (deflateInit2(&stream_->z, level, Z_DEFLATED, rawWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        stream_.reset();
        throw SheetError::ioFailure("cannot start the compressor");
    }
    stream_->live = true;
}

DeflateEncoder::~DeflateEncoder() = default;

void DeflateEncoder::release() noexcept { stream_.reset(); }

Bytes DeflateEncoder::encode(ByteView chunk) {
    Bytes out;
    encodeInto(chunk, out);
    return out;
}

// Appends to `out` and leaves what is there. Nothing may be appended at all, since zlib gathers
// input before it writes. After release or finish the call does nothing.
void DeflateEncoder::encodeInto(ByteView chunk, Bytes& out) {
    if (!stream_ || !stream_->live || chunk.empty()) return;
    z_stream& z = stream_->z;
    std::size_t inAt = 0;
    while (inAt < chunk.size()) {
        z.next_in = const_cast<Bytef*>(chunk.data() + inAt);
        z.avail_in = clampToUInt(chunk.size() - inAt);
        const uInt inBefore = z.avail_in;
        // A completely filled staging buffer may mean that more output is waiting, so the call is
        // repeated until some room stays free. When the output ended exactly at the buffer's end,
        // the extra call returns Z_BUF_ERROR, which is harmless; hence only Z_STREAM_ERROR counts
        // as a failure.
        do {
            z.next_out = stream_->buffer.data();
            z.avail_out = static_cast<uInt>(stream_->buffer.size());
            if (::deflate(&z, Z_NO_FLUSH) == Z_STREAM_ERROR) throw SheetError::ioFailure("compression failed");
            appendBytes(out, stream_->buffer.data(), stream_->buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
        inAt += inBefore - z.avail_in;
    }
}

Bytes DeflateEncoder::finish() {
    // Taking the stream out first makes a second finish return nothing, and frees zlib's memory on
    // every way out, throws included.
    std::unique_ptr<Stream> stream = std::move(stream_);
    Bytes out;
    if (!stream || !stream->live) return out;
    z_stream& z = stream->z;
    z.next_in = nullptr;
    z.avail_in = 0;
    int status = Z_OK;
    // Runs until Z_STREAM_END, one staging buffer at a time. An encoder that was given no bytes
    // still writes a final block here, so the result is a complete, empty stream.
    while (status == Z_OK || status == Z_BUF_ERROR) {
        z.next_out = stream->buffer.data();
        z.avail_out = static_cast<uInt>(stream->buffer.size());
        status = ::deflate(&z, Z_FINISH);
        if (status == Z_STREAM_ERROR) throw SheetError::ioFailure("compression failed");
        appendBytes(out, stream->buffer.data(), stream->buffer.size() - z.avail_out);
        // With room left over, Z_BUF_ERROR means zlib can make no progress, and another pass would
        // change nothing.
        if (status == Z_BUF_ERROR && z.avail_out != 0) throw SheetError::ioFailure("compression failed");
    }
    return out;
}

// ---- Decoder -------------------------------------------------------------

struct DeflateDecoder::Stream {
    z_stream z{};
    bool live = false;
    ~Stream() {
        if (live) inflateEnd(&z);
    }
    // Frees zlib's memory as soon as the stream ends; clearing `live` keeps the destructor from
    // freeing it twice.
    void end() {
        if (live) inflateEnd(&z);
        live = false;
    }

    // `more` means that input or room ran out before the final block, `end` that the final block
    // was read, `error` that the data is not valid deflate.
    enum class Outcome { more, end, error };

    // Inflates straight into `out` (at most `cap` bytes), in steps no larger
    // than the decode staging size so that memory follows the caller's cap.
    Outcome process(ByteView span, std::int64_t cap, Bytes& out, std::int64_t& consumed) {
        consumed = 0;
        if (!live) {
            consumed = static_cast<std::int64_t>(span.size());
            return Outcome::end;
        }
        out.reserve(static_cast<std::size_t>(std::min(cap, reserveCeiling)));
        std::size_t inAt = 0;
        for (;;) {
            const std::int64_t room =
                std::min<std::int64_t>(cap - static_cast<std::int64_t>(out.size()), decodeStaging);
            if (room < 1) break;
            const std::size_t before = out.size();
            // Grows by the whole step, then is cut back to what was really written. A cap of
            // 300,000 bytes allows a first step of 262,144 and a second of 37,856.
            out.resize(before + static_cast<std::size_t>(room));
            z.next_in = const_cast<Bytef*>(span.data() + inAt);
            z.avail_in = clampToUInt(span.size() - inAt);
            z.next_out = out.data() + before;
            z.avail_out = static_cast<uInt>(room);
            const uInt inBefore = z.avail_in;
            // An empty span is a request for output that zlib still holds from earlier input.
            const int status = ::inflate(&z, span.empty() ? Z_FINISH : Z_NO_FLUSH);
            inAt += inBefore - z.avail_in;
            const bool filled = z.avail_out == 0;
            out.resize(before + (static_cast<std::size_t>(room) - z.avail_out));
            if (status == Z_STREAM_END) {
                end();
                consumed = static_cast<std::int64_t>(inAt);
                return Outcome::end;
            }
            if (status == Z_MEM_ERROR) throw std::bad_alloc();  // no fault of the file
            if (status != Z_OK && status != Z_BUF_ERROR) {
                consumed = static_cast<std::int64_t>(inAt);
                return Outcome::error;
            }
            // Under Z_FINISH zlib can report Z_BUF_ERROR even though it filled the room; only when
            // room is left is it truly stuck.
            if (status == Z_BUF_ERROR && !filled) break;  // no progress possible without input
            // Input left over goes round again until the cap is reached; what is then unread stays
            // out of `consumed`.
            if (inAt < span.size()) continue;
            // The input is used up, but a full step suggests that zlib has more to give.
            if (static_cast<std::int64_t>(out.size()) < cap && filled) continue;
            break;
        }
        consumed = static_cast<std::int64_t>(inAt);
        return Outcome::more;
    }
};

DeflateDecoder::DeflateDecoder(std::int64_t expectedSize) : expectedSize_(expectedSize) {
    if (expectedSize < 0) throw SheetError::corruptedContainer("negative uncompressed size");
    stream_ = std::make_unique<Stream>();
    if (const int started = inflateInit2(&stream_->z, rawWindowBits); started != Z_OK) {
        stream_.reset();
        if (started == Z_MEM_ERROR) throw std::bad_alloc();
        throw SheetError::ioFailure("cannot start the decompressor");
    }
    stream_->live = true;
}

DeflateDecoder::~DeflateDecoder() = default;

// Yields at most `limit` bytes, in the memory of `reuse`. Only the first `consumed` bytes of the
// span were read; while the stream has not ended, the caller must offer the rest again.
DeflateDecoder::Piece DeflateDecoder::decode(ByteView span, std::int64_t limit, Bytes reuse) {
    Piece piece;
    piece.bytes = std::move(reuse);
    piece.bytes.clear();
    if (!finished_) {
        // After finish has dropped the stream, the span is reported as used, so a caller looping
        // over its input still moves on.
        if (!stream_) {
            piece.consumed = static_cast<std::int64_t>(span.size());
            return piece;
        }
        // One byte beyond the declared size is let through so that a stream
        // carrying more than it claims is caught here rather than cut silently.
        const std::int64_t remaining = expectedSize_ - produced_;
        // With 100 bytes declared and 90 produced, remaining is 10 and the cap at most 11: an
        // eleventh byte makes the check below throw, while a limit of 4 yields no more than 4.
        const std::int64_t cap = std::min(limit, remaining + 1);
        const Stream::Outcome outcome = stream_->process(span, cap, piece.bytes, piece.consumed);
        if (outcome == Stream::Outcome::error) throw SheetError::corruptedContainer("inflate failed");
        if (static_cast<std::int64_t>(piece.bytes.size()) > remaining) {
            throw SheetError::corruptedContainer("inflate produced more than the " + std::to_string(expectedSize_) +
                                                 " bytes the entry claims");
        }
        produced_ += static_cast<std::int64_t>(piece.bytes.size());
        if (outcome == Stream::Outcome::end) finished_ = true;
        return piece;
    }
    // The stream has ended, so further input counts as excess even though nothing is inflated from
    // it; an empty span is still accepted and gives an empty piece.
    if (!span.empty()) {
        throw SheetError::corruptedContainer("inflate produced more than the " + std::to_string(expectedSize_) +
                                             " bytes the entry claims");
    }
    return piece;
}

// Must be called after the last decode, since only here does output that fell short of the
// declared size show. The stream is freed first, so its memory is returned even when this throws.
void DeflateDecoder::finish() {
    stream_.reset();
    if (produced_ != expectedSize_) {
        throw SheetError::corruptedContainer("inflate produced " + std::to_string(produced_) + " of the " +
                                             std::to_string(expectedSize_) + " bytes the entry claims");
    }
}

}  // namespace razad

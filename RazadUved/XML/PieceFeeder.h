#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/XMLTranscoder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace razad {

class XMLScanner;
class ZipEntryStream;

// Where a piece-fed parse gets its bytes: an entry stream, or a test's pieces.
class XMLPieceSource {
public:
    virtual ~XMLPieceSource() = default;
    // The next non-empty piece, or none at the end. May fail.
    virtual std::optional<Bytes> nextPiece() = 0;
    // Takes back a piece the reader is done with, to reuse its memory.
    virtual void recycle(Bytes spent) noexcept {}
    // The part's text read so far takes `bytes` once transcoded to UTF-8: a
    // source with size limits fails when that passes them. Called from the
    // reading thread while a helper may be inside nextPiece().
    virtual void admitTranscoded(std::int64_t bytes) {}
};

// An entry stream as a piece source (does not own the stream).
class EntryStreamPieces final : public XMLPieceSource {
public:
    explicit EntryStreamPieces(ZipEntryStream& stream) : stream_(stream) {}
    std::optional<Bytes> nextPiece() override;
    void recycle(Bytes spent) noexcept override;
    // Under the archive's limits, as if the entry declared that size.
    void admitTranscoded(std::int64_t bytes) override;

private:
    ZipEntryStream& stream_;
};

// Reads the pieces of another source on a helper thread, one piece ahead, so
// that inflating the next piece overlaps scanning the current one. Failures
// of the inner source are handed over in order, as its own. The inner source
// must not be used by anyone else until this object is destroyed, which stops
// and joins the helper.
class PrefetchingPieces final : public XMLPieceSource {
public:
    explicit PrefetchingPieces(XMLPieceSource& inner);
    ~PrefetchingPieces() override;
    PrefetchingPieces(const PrefetchingPieces&) = delete;
    PrefetchingPieces& operator=(const PrefetchingPieces&) = delete;

    std::optional<Bytes> nextPiece() override;
    // Spent pieces go back to the helper, which hands them to the inner source.
    void recycle(Bytes spent) noexcept override;
    void admitTranscoded(std::int64_t bytes) override;

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

// One piece-fed parse: reads a piece at a time, checks UTF-8 across piece
// boundaries, scans what is complete and drops it, so the handler sees the
// same events as from a whole-part parse while memory stays bounded (only the
// unconsumed tail, or a running capture, is kept). Parts in other encodings
// stream the same way, each piece transcoded to UTF-8 on arrival, with the
// source's limits applied to the transcoded size. One thread at a time.
class PieceFeeder {
public:
    // Reads the first 256 bytes (however many pieces they take, so that the
    // choice never depends on how the first piece is cut) and chooses the
    // engine: `automatic` by the part's mark and declaration, `foundation`
    // always transcoding. Fails with the source's errors, or malformedPart
    // for an encoding this library cannot decode.
    PieceFeeder(SAXDriver& driver, XMLPieceSource& source, std::string partPath,
                SAXDriver::Engine engine = SAXDriver::Engine::automatic);
    ~PieceFeeder();
    PieceFeeder(const PieceFeeder&) = delete;
    PieceFeeder& operator=(const PieceFeeder&) = delete;

    // One step; true while more remains. A handler's fail() ends the parse
    // quietly (the driver holds the failure). Fails with SheetError, the
    // source's errors or CancellationError.
    bool advance();
    // The scanner's bytesExamined() so far (of the transcoded text for a transcoded part).
    std::int64_t bytesExamined() const noexcept;

    // Runs the whole parse on `handler`; returns the largest carry held.
    static std::int64_t parse(XMLPieceSource& source, const std::string& partPath, class SAXHandler& handler);

private:
    // Appends bytes read from the source to the carry, transcoded when needed.
    void take(ByteView bytes, bool final);
    // Hands the carry's bytes from `position` up to `limit` to a handler
    // reading raw content and scans what it gives back and what follows, as
    // long as some element's content is read raw and the handler needs no
    // more bytes. `last`: nothing follows `limit` for the handler; `finalScan`
    // is the scanner's. Returns how far all is consumed; `limit` grows by
    // the bytes given back.
    std::int64_t readRawContent(std::int64_t position, std::int64_t& limit, bool last, bool finalScan);
    // Before a failure of the source or of the UTF-8 check: a handler reading
    // raw content finishes what it took, and the scanner reads the checked
    // bytes up to `validTo` as it would have before the failure, so that a
    // failure of theirs comes first, as without raw content.
    void settleRawContent(std::int64_t validTo);

    SAXDriver& driver_;
    XMLPieceSource& source_;
    std::string part_;
    std::unique_ptr<XMLScanner> scanner_;
    // Events rebuild captures (a part not read as UTF-8 as written).
    bool foundation_ = false;
    // Converts the part to UTF-8; none when it is UTF-8 (checked on arrival).
    std::unique_ptr<XMLTranscoder::Stream> transcoder_;
    std::string encoding_;
    Bytes carry_;
    std::int64_t scanned_ = 0;
    std::int64_t offset_ = 0;
    bool final_ = false;
    std::int64_t checkedUpTo_ = 0;
    bool done_ = false;
};

}  // namespace razad

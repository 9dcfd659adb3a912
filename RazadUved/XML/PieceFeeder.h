#pragma once

#include "RazadUved/Container/Bytes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace razad {

class SAXDriver;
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
};

// An entry stream as a piece source (does not own the stream).
class EntryStreamPieces final : public XMLPieceSource {
public:
    explicit EntryStreamPieces(ZipEntryStream& stream) : stream_(stream) {}
    std::optional<Bytes> nextPiece() override;
    void recycle(Bytes spent) noexcept override;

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

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

// One piece-fed parse: reads a piece at a time, checks UTF-8 across piece
// boundaries, scans what is complete and drops it, so the handler sees the
// same events as from a whole-part parse while memory stays bounded (only the
// unconsumed tail, or a running capture, is kept). Parts not in UTF-8 are
// collected whole and transcoded. One thread at a time.
class PieceFeeder {
public:
    // Reads the first piece and chooses the engine; fails with the source's errors.
    PieceFeeder(SAXDriver& driver, XMLPieceSource& source, std::string partPath);
    ~PieceFeeder();
    PieceFeeder(const PieceFeeder&) = delete;
    PieceFeeder& operator=(const PieceFeeder&) = delete;

    // One step; true while more remains. A handler's fail() ends the parse
    // quietly (the driver holds the failure). Fails with SheetError, the
    // source's errors or CancellationError.
    bool advance();
    // The scanner's bytesExamined() so far (0 for a transcoded part).
    std::int64_t bytesExamined() const noexcept;

    // Runs the whole parse on `handler`; returns the largest carry held.
    static std::int64_t parse(XMLPieceSource& source, const std::string& partPath, class SAXHandler& handler);

private:
    bool advanceFoundation();

    SAXDriver& driver_;
    XMLPieceSource& source_;
    std::string part_;
    std::unique_ptr<XMLScanner> scanner_;
    Bytes carry_;
    std::int64_t scanned_ = 0;
    std::int64_t offset_ = 0;
    bool final_ = false;
    std::int64_t checkedUpTo_ = 0;
    bool done_ = false;
};

}  // namespace razad

#pragma once

#include "RazadUved/Container/CRC32.h"
#include "RazadUved/Container/Deflate.h"
#include "RazadUved/Container/ZipArchive.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace razad {

// Hands out one entry of an archive as bounded pieces of uncompressed bytes
// (never empty, at most 1 MiB each, or the limit set), reading at most 256 KiB
// of compressed data at a time. The CRC-32 and the declared size are verified
// when the entry ends. One reader at a time; holds a copy of the archive (and
// so its source).
class ZipEntryStream {
public:
    static constexpr std::int64_t pieceSize = 1'048'576;
    static constexpr std::int64_t compressedChunkSize = 262'144;

    ZipEntryStream(ZipEntryStream&&) noexcept;
    ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
    ~ZipEntryStream();

    // The next piece, or none once the entry is exhausted (and verified).
    // Checks cancellation first. Fails with the source's and the inflater's
    // errors, or corruptedContainer on a CRC-32 mismatch.
    std::optional<Bytes> nextPiece();
    // Hands a spent piece back; its memory holds a later piece of a deflated entry.
    void recycle(Bytes spent) noexcept { spare_ = std::move(spent); }

    // Pieces of at most `bytes` (1 to pieceSize) from the next one on.
    void limitPieces(std::int64_t bytes) noexcept { pieceLimit_ = std::clamp<std::int64_t>(bytes, 1, pieceSize); }

    std::int64_t largestPiece() const noexcept { return largestPiece_; }
    // The archive's limits applied to the entry as if it declared `size`
    // bytes (ZipArchive::checkExpandedSize). Reads nothing nextPiece() changes.
    void admitExpandedSize(std::int64_t size) const { archive_.checkExpandedSize(entry_, size); }
    const ZipArchive::Entry& entry() const noexcept { return entry_; }

private:
    friend class ZipArchive;
    ZipEntryStream(ZipArchive archive, ZipArchive::Entry entry, ZipArchive::DataRange range);
    std::optional<Bytes> deliver(Bytes piece);
    std::optional<Bytes> end();

    ZipArchive archive_;
    ZipArchive::Entry entry_;
    ZipArchive::DataRange range_;
    std::int64_t position_;
    std::unique_ptr<DeflateDecoder> decoder_;
    Bytes pending_;
    Bytes spare_;
    std::size_t pendingOffset_ = 0;
    bool done_ = false;
    std::int64_t largestPiece_ = 0;
    std::int64_t pieceLimit_ = pieceSize;
    CRC32::Running crc_;
};

// A small read-only view of an in-memory package (default limits).
class ZipInspection {
public:
    static ZipInspection open(Bytes data) { return ZipInspection(ZipArchive::open(std::move(data))); }
    static bool isZip(ByteView data) noexcept { return ZipArchive::hasZipSignature(data); }

    bool hasEntry(const std::string& name) const noexcept { return archive_.entry(name); }
    // The entry's bytes, or none when extraction fails for any reason.
    std::optional<Bytes> data(const std::string& name) const;
    // Entry names in ascending byte order.
    std::vector<std::string> entryNames() const;
    const ZipArchive& archive() const noexcept { return archive_; }

private:
    explicit ZipInspection(ZipArchive archive) : archive_(std::move(archive)) {}
    ZipArchive archive_;
};

}  // namespace razad

/*
 * Reads one archive entry piece by piece, either slicing stored data straight from the source or
 * feeding compressed chunks to a decoder. nextPiece() drives both paths and passes each piece
 * through deliver(), which extends the running checksum, until end() verifies the entry and marks
 * it done. A second small class answers lookups on an open archive, turning failed extractions
 * into an empty result and sorting the entry names.
 */
#include "RazadUved/Container/ZipEntryStream.h"

#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/IO/SheetError.h"

#include <algorithm>

namespace razad {

ZipEntryStream::ZipEntryStream(ZipArchive archive, ZipArchive::Entry entry, ZipArchive::DataRange range)
    : archive_(std::move(archive)), entry_(std::move(entry)), range_(range), position_(range.lo) {
    // Without a decoder nextPiece() copies the bytes out unchanged, so its absence is what marks a
    // stored entry.
    if (entry_.method == 8) decoder_ = std::make_unique<DeflateDecoder>(entry_.uncompressedSize);
}

ZipEntryStream::ZipEntryStream(ZipEntryStream&&) noexcept = default;
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&&) noexcept = default;
ZipEntryStream::~ZipEntryStream() = default;

std::optional<Bytes> ZipEntryStream::deliver(Bytes piece) {
    largestPiece_ = std::max(largestPiece_, static_cast<std::int64_t>(piece.size()));
    crc_.update(piece);
    return piece;
}

std::optional<Bytes> ZipEntryStream::end() {
    if (decoder_) decoder_->finish();
    // A stored entry, or deflate data that still inflates to the declared
    // size, may be corrupt: the checksum is the only witness.
    if (crc_.state != entry_.crc32) {
        throw SheetError::corruptedContainer("entry " + entry_.name + " fails its CRC-32 check");
    }
    decoder_.reset();
    pending_ = Bytes();
    done_ = true;
    return std::nullopt;
}

std::optional<Bytes> ZipEntryStream::nextPiece() {
    OperationCancellation::check();
    if (done_) return std::nullopt;
    const ByteSource& source = archive_.source();
    if (!decoder_) {
        if (position_ >= range_.hi) return end();
        const std::int64_t length = std::min(range_.hi - position_, pieceLimit_);
        Bytes piece = source.data(position_, position_ + length);
        position_ += length;
        return deliver(std::move(piece));
    }
    for (;;) {
        if (decoder_->finished()) return end();
        // Refilled only once the last chunk is fully consumed, because the buffer is reused. One
        // chunk can inflate to several pieces, so pending_ and pendingOffset_ carry over between
        // calls.
        if (pendingOffset_ >= pending_.size() && position_ < range_.hi) {
            const std::int64_t length = std::min(range_.hi - position_, compressedChunkSize);
            // Into the same buffer each time: a fresh one per chunk was new
            // pages per chunk in a fresh process.
            source.dataInto(position_, position_ + length, pending_);
            pendingOffset_ = 0;
            position_ += length;
        }
        if (pendingOffset_ >= pending_.size()) {
            // The compressed input is used up, but the piece limit can leave output inside the
            // decoder; it is drained before the entry may end.
            if (decoder_->hasStream() && decoder_->produced() < decoder_->expectedSize()) {
                Bytes piece = decoder_->drain(pieceLimit_);
                if (!piece.empty()) return deliver(std::move(piece));
            }
            return end();
        }
        const ByteView rest(pending_.data() + pendingOffset_, pending_.size() - pendingOffset_);
        DeflateDecoder::Piece piece = decoder_->decode(rest, pieceLimit_, std::move(spare_));
        pendingOffset_ += static_cast<std::size_t>(piece.consumed);
        if (!piece.bytes.empty()) return deliver(std::move(piece.bytes));
        spare_ = std::move(piece.bytes);
        // Nothing consumed and nothing produced: another round would repeat the same bytes
        // forever, so end() decides the outcome.
        if (piece.consumed == 0 && !decoder_->finished()) return end();
    }
}

std::optional<Bytes> ZipInspection::data(const std::string& name) const {
    try {
        return archive_.extract(name);
    } catch (const SheetError&) {
        return std::nullopt;
    }
}

std::vector<std::string> ZipInspection::entryNames() const {
    std::vector<std::string> names;
    names.reserve(archive_.entries().size());
    for (const auto& [name, entry] : archive_.entries()) names.push_back(name);
    // The map's iteration order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace razad

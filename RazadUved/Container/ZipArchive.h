#pragma once

#include "RazadUved/Container/ByteSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace razad {

class ZipEntryStream;

// Safety limits applied from the central directory alone, before anything is inflated.
struct ZipLimits {
    std::int64_t maxEntries = 100'000;
    std::int64_t maxExpandedBytes = 17'179'869'184;  // 16 GiB
    std::int64_t maxCompressionRatio = 1'000;
    std::int64_t ratioFloor = 16'777'216;  // the ratio is only tested from 16 MiB up
    bool operator==(const ZipLimits&) const = default;
};

// An opened ZIP archive (with ZIP64): an immutable table of entries over a
// byte source. Copies share the source; every operation may run on several
// threads at once. Failures are SheetError::corruptedContainer unless noted.
class ZipArchive {
public:
    struct Entry {
        std::string name;  // UTF-8, invalid sequences replaced by U+FFFD
        std::uint16_t method = 0;
        std::uint32_t crc32 = 0;
        std::int64_t compressedSize = 0;
        std::int64_t uncompressedSize = 0;
        std::int64_t localHeaderOffset = 0;  // in the source: behind a stub, the stored offset moved by its length
        std::int64_t nameLength = 0;
        bool isDirectory() const noexcept { return !name.empty() && name.back() == '/'; }
        bool operator==(const Entry&) const = default;
    };
    struct DataRange {
        std::int64_t lo = 0;
        std::int64_t hi = 0;
    };

    // Reads the central directory and checks limits, bounds and overlaps. An
    // archive behind other bytes (a self-extracting stub) opens too: its
    // stored offsets are moved by the distance its central directory moved.
    // Fails with corruptedContainer, the source's failures or CancellationError.
    static ZipArchive open(std::shared_ptr<const ByteSource> source, const ZipLimits& limits = {});
    static ZipArchive open(Bytes data, const ZipLimits& limits = {});

    // At least 4 bytes starting with the local header signature 50 4B 03 04.
    static bool hasZipSignature(ByteView data) noexcept;

    const ByteSource& source() const noexcept { return *source_; }
    const std::unordered_map<std::string, Entry>& entries() const noexcept { return state_->entries; }
    // Names in central-directory order, each once (at its first occurrence).
    const std::vector<std::string>& names() const noexcept { return state_->names; }
    const ZipLimits& limits() const noexcept { return state_->limits; }

    bool entry(const std::string& name) const noexcept { return state_->entries.count(name) != 0; }
    const Entry* find(const std::string& name) const noexcept;

    // The entry's uncompressed bytes, CRC-32 verified. Checks cancellation first.
    Bytes extract(const std::string& name) const;
    // The bytes as stored (methods 0 and 8) with their entry; no CRC or size check.
    std::pair<Bytes, Entry> rawEntry(const std::string& name) const;
    // Where the entry's data lies in the source (reads its local header).
    DataRange dataRange(const Entry& entry) const;
    // A piecewise reader of one entry (see ZipEntryStream).
    ZipEntryStream entryStream(const std::string& name) const;
    // Applies the limits to the entry as if it declared `size` uncompressed
    // bytes (its text once transcoded, say): fails with corruptedContainer
    // when its ratio or the package's total would then pass them.
    void checkExpandedSize(const Entry& entry, std::int64_t size) const;

private:
    struct State {
        std::unordered_map<std::string, Entry> entries;
        std::vector<std::string> names;
        ZipLimits limits;
        std::int64_t expandedBytes = 0;  // the uncompressed sizes of all records
    };
    ZipArchive(std::shared_ptr<const ByteSource> source, std::shared_ptr<const State> state)
        : source_(std::move(source)), state_(std::move(state)) {}
    const Entry& require(const std::string& name) const;

    std::shared_ptr<const ByteSource> source_;
    std::shared_ptr<const State> state_;

    friend class ZipEntryStream;
};

}  // namespace razad

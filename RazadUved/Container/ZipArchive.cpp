/*
 * Reads a ZIP package from a byte source. open finds the end record, follows it to the central
 * directory and turns the records there into entries, refusing a package that breaks the limits,
 * points outside the file or has overlapping entries. Only then does a ZipArchive exist, holding
 * the source and the entry table that its methods read. Lookups go by name; dataRange then reads
 * the entry's local header to learn where its data begins, and extract, rawEntry and entryStream
 * build on both steps.
 */
#include "RazadUved/Container/ZipArchive.h"

#include "RazadUved/Container/CRC32.h"
#include "RazadUved/Container/Deflate.h"
#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/UTF8Text.h"

#include <algorithm>
#include <cstring>

namespace razad {

namespace {

constexpr std::int64_t endRecordSize = 22;
constexpr std::int64_t probeSize = 1024;
constexpr std::int64_t windowSize = 65'557;  // largest comment plus the record
constexpr std::int64_t zip64RecordSize = 56;
constexpr std::int64_t centralHeaderSize = 46;
constexpr std::int64_t localHeaderSize = 30;
// Values from 2^63 up do not fit std::int64_t. Refusing them first keeps the later casts from
// turning negative.
constexpr std::uint64_t outOfRange = std::uint64_t{1} << 63;

// These readers assemble little-endian values byte by byte, so neither alignment nor host byte
// order matters. They check no length; the caller must have made sure the bytes exist.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const std::uint8_t* p) { return u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32); }

// Needs four readable bytes. The last two tell the records apart: 03 04 local header, 01 02
// central entry, 05 06 end record, 06 06 ZIP64 end record, 06 07 ZIP64 locator.
bool signatureAt(const std::uint8_t* p, std::uint8_t a, std::uint8_t b) {
    return p[0] == 0x50 && p[1] == 0x4B && p[2] == a && p[3] == b;
}

SheetError corrupt(std::string detail) { return SheetError::corruptedContainer(std::move(detail)); }

// The last end-record signature in the buffer, or -1.
std::int64_t findEndRecord(ByteView buffer) {
    if (buffer.size() < static_cast<std::size_t>(endRecordSize)) return -1;
    // Searches backwards because a comment of unknown length may follow the record; the first
    // possible position leaves just room for its 22 fixed bytes.
    for (std::int64_t i = static_cast<std::int64_t>(buffer.size()) - endRecordSize; i >= 0; --i) {
        if (signatureAt(buffer.data() + i, 0x05, 0x06)) return i;
    }
    return -1;
}

// start and end are positions in the source with shift already added. count is what the archive
// declares, not yet compared with the records present.
struct DirectoryLocation {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::uint64_t count = 0;
    // Bytes before the archive proper (a self-extracting stub): the stored
    // offsets count from its start, so each is moved by this much.
    std::int64_t shift = 0;
};

bool signatureInSource(const ByteSource& source, std::int64_t at, std::uint8_t a, std::uint8_t b) {
    // A position outside the source counts as no match, so callers can probe offsets they have not
    // validated.
    if (at < 0 || source.count() - at < 4) return false;
    bool found = false;
    source.withBytes(at, at + 4, [&](ByteView view) { found = signatureAt(view.data(), a, b); });
    return found;
}

// `windowStart` is where the window lies in the source.
DirectoryLocation locateDirectory(const ByteSource& source, ByteView window, std::int64_t windowStart) {
    const std::int64_t total = source.count();
    const std::int64_t i = findEndRecord(window);
    if (i < 0) throw corrupt("end of central directory not found");
    const std::uint8_t* record = window.data() + i;
    std::uint64_t n = u16(record + 10);
    std::uint64_t size = u32(record + 12);
    std::uint64_t offset = u32(record + 16);
    // Where the central directory must end: at the record that follows it.
    std::int64_t directoryEnd = windowStart + i;
    std::int64_t shift = 0;
    // The ZIP64 locator is 20 bytes long and sits directly before the end record; its bytes 8 to
    // 15, at record - 12, hold the offset of the ZIP64 record.
    if (i >= 20 && signatureAt(record - 20, 0x06, 0x07)) {
        const std::uint64_t t = u64(record - 12);
        if (t >= outOfRange || static_cast<std::int64_t>(t) > total ||
            total - static_cast<std::int64_t>(t) < zip64RecordSize) {
            throw corrupt("ZIP64 end of central directory lies outside the file");
        }
        std::int64_t at = static_cast<std::int64_t>(t);
        // Behind a stub the locator's offset falls short: the record then
        // lies right before the locator.
        const std::int64_t beforeLocator = windowStart + i - 20 - zip64RecordSize;
        if (!signatureInSource(source, at, 0x06, 0x06) && beforeLocator > at &&
            signatureInSource(source, beforeLocator, 0x06, 0x06)) {
            shift = beforeLocator - at;
            at = beforeLocator;
        }
        const Bytes z = source.data(at, at + zip64RecordSize);
        if (!signatureAt(z.data(), 0x06, 0x06)) throw corrupt("bad ZIP64 end of central directory");
        n = u64(z.data() + 32);
        size = u64(z.data() + 40);
        offset = u64(z.data() + 48);
        if (n >= outOfRange || size >= outOfRange || offset >= outOfRange) {
            throw corrupt("ZIP64 central directory value out of range");
        }
        // With ZIP64 the directory is followed by the ZIP64 record rather than the end record, so
        // the stub test below must measure from there.
        directoryEnd = at;
    } else if (n == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
        throw corrupt("ZIP64 markers without a ZIP64 record");
    }
    // No directory at the stored offset, but one right before the end
    // records: the archive follows a stub, every offset moved by the same distance.
    if (shift == 0 && n > 0 && !signatureInSource(source, static_cast<std::int64_t>(offset), 0x01, 0x02) &&
        size <= static_cast<std::uint64_t>(directoryEnd) &&
        static_cast<std::int64_t>(directoryEnd - size) > static_cast<std::int64_t>(offset) &&
        signatureInSource(source, directoryEnd - static_cast<std::int64_t>(size), 0x01, 0x02)) {
        shift = directoryEnd - static_cast<std::int64_t>(size) - static_cast<std::int64_t>(offset);
    }
    // Compared before the shift is added, so the sum cannot pass the end of the source.
    if (offset > static_cast<std::uint64_t>(total - shift)) throw corrupt("corrupt central directory");
    offset += static_cast<std::uint64_t>(shift);
    if (static_cast<std::int64_t>(offset) > total || static_cast<std::uint64_t>(total - offset) < size) {
        throw corrupt("corrupt central directory");
    }
    return {static_cast<std::int64_t>(offset), static_cast<std::int64_t>(offset + size), n, shift};
}

}  // namespace

// Looks only for a local header at the start. An archive without entries begins with its end
// record and gives false, as does one behind a stub.
bool ZipArchive::hasZipSignature(ByteView data) noexcept {
    return data.size() >= 4 && signatureAt(data.data(), 0x03, 0x04);
}

ZipArchive ZipArchive::open(Bytes data, const ZipLimits& limits) {
    return open(std::make_shared<DataByteSource>(std::move(data)), limits);
}

ZipArchive ZipArchive::open(std::shared_ptr<const ByteSource> source, const ZipLimits& limits) {
    const ByteSource& src = *source;
    const std::int64_t total = src.count();
    if (total < endRecordSize) throw corrupt("file too small");

    // Tries the last 1024 bytes first, since a short or absent comment leaves the end record
    // there; the full 65,557-byte window is read only when that finds nothing. A smaller source is
    // taken whole.
    const std::int64_t tail = total < probeSize ? 0 : total - probeSize;
    bool inProbe = false;
    src.withBytes(tail, total, [&](ByteView view) { inProbe = findEndRecord(view) >= 0; });
    const std::int64_t windowStart = inProbe ? tail : (total < windowSize ? 0 : total - windowSize);
    DirectoryLocation where;
    src.withBytes(windowStart, total, [&](ByteView view) { where = locateDirectory(src, view, windowStart); });

    // Must come before the reserve calls below, so that a huge declared count is refused rather
    // than allocated. A negative limit refuses even an empty archive.
    if (where.count > static_cast<std::uint64_t>(std::max<std::int64_t>(limits.maxEntries, 0)) ||
        limits.maxEntries < 0) {
        throw corrupt("the package declares " + std::to_string(where.count) + " entries, above the limit of " +
                      std::to_string(limits.maxEntries));
    }

    auto state = std::make_shared<State>();
    state->limits = limits;
    state->entries.reserve(static_cast<std::size_t>(where.count));
    state->names.reserve(static_cast<std::size_t>(where.count));

    src.withBytes(where.start, where.end, [&](ByteView directory) {
        const std::uint8_t* base = directory.data();
        const std::int64_t size = static_cast<std::int64_t>(directory.size());
        std::int64_t c = 0;
        std::int64_t expanded = 0;
        // Walks exactly the declared number of records, with c at the start of the current one.
        // Bytes left over after the last are not looked at.
        for (std::uint64_t record = 0; record < where.count; ++record) {
            OperationCancellation::check();
            if (size - c < centralHeaderSize || !signatureAt(base + c, 0x01, 0x02)) {
                throw corrupt("bad central directory entry");
            }
            const std::uint8_t* h = base + c;
            const std::int64_t nameLength = u16(h + 28);
            const std::int64_t extraLength = u16(h + 30);
            const std::int64_t commentLength = u16(h + 32);
            // The three variable parts follow the 46 fixed bytes: a name of 20, an extra field of
            // 36 and no comment make 102, which is where the next record starts.
            const std::int64_t length = centralHeaderSize + nameLength + extraLength + commentLength;
            if (length > size - c) throw corrupt("central directory entry runs past the end of the file");

            Entry entry;
            // Lookups use the repaired text. Repair can change the length, so nameLength keeps the
            // raw byte count, which the position checks need.
            entry.name = repairingUTF8Text(std::string_view(reinterpret_cast<const char*>(h + 46), nameLength));
            entry.method = u16(h + 10);
            entry.crc32 = u32(h + 16);
            std::uint64_t compressed = u32(h + 20);
            std::uint64_t uncompressed = u32(h + 24);
            std::uint64_t offset = u32(h + 42);
            entry.nameLength = nameLength;

            // A field of all ones says the real value is in the extra field with id 1. Entries
            // without such a field skip the search, so their extra data is not parsed.
            if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
                const std::uint8_t* extra = h + 46 + nameLength;
                std::int64_t at = 0;
                const std::uint8_t* block = nullptr;
                std::int64_t blockSize = 0;
                // Each block is a 2-byte id, a 2-byte size and its data. Fewer than 4 bytes left
                // cannot hold another block and end the search.
                while (extraLength - at >= 4) {
                    const std::uint16_t id = u16(extra + at);
                    const std::int64_t dataSize = u16(extra + at + 2);
                    if (dataSize > extraLength - at - 4) throw corrupt("extra field runs past its entry");
                    if (id == 0x0001) {
                        block = extra + at + 4;
                        blockSize = dataSize;
                        break;
                    }
                    at += 4 + dataSize;
                }
                if (!block) throw corrupt("ZIP64 placeholder without a ZIP64 extra field");
                std::int64_t used = 0;
                const auto take = [&](std::uint64_t& field) {
                    if (field != 0xFFFFFFFF) return;
                    if (blockSize - used < 8) throw corrupt("ZIP64 extra field too short");
                    field = u64(block + used);
                    used += 8;
                    if (field >= outOfRange) throw corrupt("ZIP64 value out of range");
                };
                // The order is fixed by the format, and only fields holding the placeholder occupy
                // 8 bytes. If just the offset is a placeholder, it is read from the first 8 bytes
                // of the block.
                take(uncompressed);
                take(compressed);
                take(offset);
            }
            entry.compressedSize = static_cast<std::int64_t>(compressed);
            entry.uncompressedSize = static_cast<std::int64_t>(uncompressed);
            // (An offset past the end stays as it is, to be refused below.)
            entry.localHeaderOffset = static_cast<std::int64_t>(offset) +
                                      (offset > static_cast<std::uint64_t>(total) ? 0 : where.shift);

            if (entry.localHeaderOffset > total - localHeaderSize) {
                throw corrupt("local header offset past the end of the file");
            }
            // Uses the name length from the directory, as the local header has not been read;
            // dataRange repeats the test with the local lengths. Subtracting from total avoids
            // overflow with a very large compressedSize.
            if (total - entry.localHeaderOffset < localHeaderSize + nameLength ||
                entry.compressedSize > total - (entry.localHeaderOffset + localHeaderSize + nameLength)) {
                throw corrupt("entry " + entry.name + " runs past the end of the file");
            }
            if (entry.compressedSize == 0 && entry.uncompressedSize != 0) {
                throw corrupt("entry " + entry.name + " declares data with no compressed bytes");
            }
            // Small entries are exempt, since ratioFloor is the size where the test begins.
            // Division rounds down: with a limit of 100, 1009 bytes from 10 pass as 100, while
            // 1010 give 101 and fail.
            if (entry.compressedSize != 0 && entry.uncompressedSize >= limits.ratioFloor) {
                const std::int64_t ratio = entry.uncompressedSize / entry.compressedSize;
                if (ratio > limits.maxCompressionRatio) {
                    throw corrupt("entry " + entry.name + " claims to expand " + std::to_string(ratio) +
                                  "-fold, above the limit of " + std::to_string(limits.maxCompressionRatio));
                }
            }
            // expanded never passes the limit, so the subtraction stays at or above zero and the
            // later addition cannot overflow. With a limit of 100 and 70 used, an entry of 30
            // passes and one of 31 fails.
            if (limits.maxExpandedBytes < 0 || entry.uncompressedSize > limits.maxExpandedBytes - expanded) {
                throw corrupt("the package would expand to more than " + std::to_string(limits.maxExpandedBytes) +
                              " bytes");
            }
            expanded += entry.uncompressedSize;

            // For a repeated name the last record wins, while names keeps the place of the first
            // and lists it once. Both records have counted towards expanded.
            auto [it, inserted] = state->entries.try_emplace(entry.name, entry);
            if (inserted) {
                state->names.push_back(entry.name);
            } else {
                it->second = std::move(entry);
            }
            c += length;
        }
        state->expandedBytes = expanded;
    });

    // Overlap is tested on the entries that remain after duplicates were replaced. The pointers
    // refer into the map, which must not change while they are in use.
    std::vector<const Entry*> ordered;
    ordered.reserve(state->entries.size());
    for (const auto& [name, entry] : state->entries) ordered.push_back(&entry);
    std::sort(ordered.begin(), ordered.end(), [](const Entry* a, const Entry* b) {
        // The name breaks ties, so the error names the same pair whatever order the map yields.
        if (a->localHeaderOffset != b->localHeaderOffset) return a->localHeaderOffset < b->localHeaderOffset;
        return a->name < b->name;
    });
    for (std::size_t k = 1; k < ordered.size(); ++k) {
        const Entry& a = *ordered[k - 1];
        const Entry& b = *ordered[k];
        // Comparing neighbours is enough, because each entry must end before the next begins. An
        // entry at 0 with a 5-byte name and 100 compressed bytes needs the next at 135 or later;
        // two entries sharing a header always fail.
        if (b.localHeaderOffset < a.localHeaderOffset + localHeaderSize + a.nameLength + a.compressedSize) {
            throw corrupt("entries " + a.name + " and " + b.name + " overlap");
        }
    }
    return ZipArchive(std::move(source), std::move(state));
}

const ZipArchive::Entry* ZipArchive::find(const std::string& name) const noexcept {
    // The returned pointer refers into the shared table and is valid only as long as that table
    // lives.
    const auto it = state_->entries.find(name);
    return it == state_->entries.end() ? nullptr : &it->second;
}

const ZipArchive::Entry& ZipArchive::require(const std::string& name) const {
    const Entry* entry = find(name);
    if (!entry) throw corrupt("missing part " + name);
    return *entry;
}

// Finds the entry's compressed bytes as a half-open range. The sizes come from the directory; the
// local header supplies only its signature and the lengths of its name and extra field.
ZipArchive::DataRange ZipArchive::dataRange(const Entry& entry) const {
    const std::int64_t total = source_->count();
    const std::int64_t offset = entry.localHeaderOffset;
    if (offset < 0 || offset > total || total - offset < localHeaderSize) {
        throw corrupt("local header of " + entry.name + " lies outside the file");
    }
    std::uint8_t header[localHeaderSize];
    source_->withBytes(offset, offset + localHeaderSize,
                       [&](ByteView view) { std::memcpy(header, view.data(), localHeaderSize); });
    if (!signatureAt(header, 0x03, 0x04)) throw corrupt("bad local header for " + entry.name);
    // The local extra field may differ in length from the one in the directory, so the start has
    // to be computed here. A header at 100 with a name of 8 and an extra field of 20 puts the data
    // at 158.
    const std::int64_t variable = std::int64_t{u16(header + 26)} + u16(header + 28);
    if (total - offset < localHeaderSize + variable) throw corrupt("truncated local header for " + entry.name);
    const std::int64_t dataStart = offset + localHeaderSize + variable;
    if (entry.compressedSize < 0 || dataStart > total || total - dataStart < entry.compressedSize) {
        throw corrupt("truncated data for " + entry.name);
    }
    return {dataStart, dataStart + entry.compressedSize};
}

namespace {
// The CRC covers the expanded bytes, so it can be checked only after inflating.
void verifyChecksum(const ZipArchive::Entry& entry, ByteView data) {
    if (CRC32::checksum(data) != entry.crc32) throw corrupt("entry " + entry.name + " fails its CRC-32 check");
}
SheetError unsupported(const ZipArchive::Entry& entry) {
    return corrupt("unsupported compression method " + std::to_string(entry.method) + " for " + entry.name);
}
}  // namespace

// Returns the whole expanded entry, and only after its checksum matched. An empty deflated entry
// is not inflated, yet its stored CRC must still be that of no data, which is 0.
Bytes ZipArchive::extract(const std::string& name) const {
    OperationCancellation::check();
    const Entry& entry = require(name);
    const DataRange range = dataRange(entry);
    Bytes data;
    if (entry.method == 8) {
        source_->withBytes(range.lo, range.hi,
                           [&](ByteView view) { data = Deflate::inflate(view, entry.uncompressedSize); });
    } else if (entry.method == 0) {
        // Stored data is copied unchanged, so two different sizes contradict each other.
        if (entry.uncompressedSize != entry.compressedSize) {
            throw corrupt("stored entry " + entry.name + " declares two different sizes");
        }
        data = source_->data(range.lo, range.hi);
    } else {
        throw unsupported(entry);
    }
    verifyChecksum(entry, data);
    return data;
}

// Hands over the bytes as they are stored, without inflating them or checking the CRC, together
// with a copy of the entry, whose method and sizes are needed to interpret them.
std::pair<Bytes, ZipArchive::Entry> ZipArchive::rawEntry(const std::string& name) const {
    const Entry& entry = require(name);
    if (entry.method != 0 && entry.method != 8) throw unsupported(entry);
    const DataRange range = dataRange(entry);
    return {source_->data(range.lo, range.hi), entry};
}

// Repeats the limits of open for text whose size changed in transcoding, which the declared sizes
// could not show.
void ZipArchive::checkExpandedSize(const Entry& entry, std::int64_t size) const {
    const ZipLimits& limits = state_->limits;
    if (entry.compressedSize != 0 && size >= limits.ratioFloor) {
        const std::int64_t ratio = size / entry.compressedSize;
        if (ratio > limits.maxCompressionRatio) {
            throw corrupt("entry " + entry.name + " expands " + std::to_string(ratio) +
                          "-fold once transcoded to UTF-8, above the limit of " +
                          std::to_string(limits.maxCompressionRatio));
        }
    }
    // The entry's declared size already counts in the total; only what it grows by is new.
    const std::int64_t growth = size - entry.uncompressedSize;
    // With a limit of 1000 and a declared total of 900, an entry declared as 200 bytes may become
    // 300; at 301 the growth of 101 exceeds the 100 left. Shrinking always passes this test.
    if (growth > 0 && (limits.maxExpandedBytes < 0 || growth > limits.maxExpandedBytes - state_->expandedBytes)) {
        throw corrupt("the package would expand to more than " + std::to_string(limits.maxExpandedBytes) +
                      " bytes once transcoded to UTF-8");
    }
}

// Name, local header, method and stored sizes are checked before the stream is built, so these
// failures surface at this call and not during reading.
ZipEntryStream ZipArchive::entryStream(const std::string& name) const {
    const Entry& entry = require(name);
    const DataRange range = dataRange(entry);
    if (entry.method == 0) {
        if (entry.uncompressedSize != entry.compressedSize) {
            throw corrupt("stored entry " + entry.name + " declares two different sizes");
        }
    } else if (entry.method != 8) {
        throw unsupported(entry);
    }
    return ZipEntryStream(*this, entry, range);
}

}  // namespace razad

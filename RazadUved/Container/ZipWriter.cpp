/*
 * Writes a ZIP archive to a sink, switching to ZIP64 fields where sizes, offsets or counts need
 * them. Entries arrive whole or as a stream; a streamed entry gets a header with zeroed sizes, and
 * after endEntry() it stays in closing_ until settle() writes its last block and patches that
 * header. Small whole entries queue in waiting_ meanwhile, while a large one, or the next stream's
 * first output, forces the settling. finish() settles what is left and writes the central
 * directory from entries_. The file variant then closes its temporary file and commits it to the
 * target path.
 */
#include "RazadUved/Container/ZipWriter.h"

#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/IO/SheetError.h"

namespace razad {

namespace {

constexpr std::uint16_t dosTime = 0x0000;
// Year since 1980 in the top 7 bits, then 4 bits of month and 5 of day: 46, 1, 1. A fixed stamp
// keeps the clock out of the output.
constexpr std::uint16_t dosDate = 0x5C21;  // 2026-01-01
constexpr std::uint16_t utf8Flag = 0x0800;
// One below 0xFFFFFFFF, which in a 32-bit field means that the real value is in the ZIP64 data.
constexpr std::int64_t largest32 = 0xFFFFFFFE;
constexpr std::size_t entryLimit16 = 0xFFFF;
// Data up to this many bytes is stored without trying to compress it.
constexpr std::int64_t storedAtMost = 64;

void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, as ZIP is little-endian: 0x04034B50 comes out as 50 4B 03 04.
void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(Bytes& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Builds the 30 fixed bytes, the name and, with zip64, a 20-byte extra field (4 of id and length,
// 16 of sizes). The caller must set zip64 when either size exceeds largest32, since the markers
// written then refer to that field. Small sizes may have it too, and then both places hold the
// real values.
Bytes localHeader(std::string_view name, std::uint16_t method, std::uint32_t crc, std::int64_t compressed,
                  std::int64_t uncompressed, bool zip64) {
    Bytes h;
    h.reserve(30 + name.size() + 20);
    put32(h, 0x04034B50);
    put16(h, zip64 ? 45 : 20);
    put16(h, utf8Flag);
    put16(h, method);
    put16(h, dosTime);
    put16(h, dosDate);
    put32(h, crc);
    if (compressed > largest32 || uncompressed > largest32) {
        put32(h, 0xFFFFFFFF);
        put32(h, 0xFFFFFFFF);
    } else {
        put32(h, static_cast<std::uint32_t>(compressed));
        put32(h, static_cast<std::uint32_t>(uncompressed));
    }
    put16(h, static_cast<std::uint32_t>(name.size()));
    put16(h, zip64 ? 20 : 0);
    appendBytes(h, name.data(), name.size());
    if (zip64) {
        put16(h, 0x0001);
        put16(h, 16);
        // The extra field puts the uncompressed size first, the reverse of the 32-bit fields
        // above.
        put64(h, static_cast<std::uint64_t>(uncompressed));
        put64(h, static_cast<std::uint64_t>(compressed));
    }
    return h;
}

}  // namespace

void ZipPackager::checkName(std::string_view name) const {
    // The headers hold the name's length in 16 bits.
    if (name.size() > 0xFFFF) {
        throw SheetError::invalidWorkbook("the entry name " + std::string(name.substr(0, 64)) +
                                          "... is longer than 65,535 bytes");
    }
}

void ZipPackager::requireNoOpenEntry(const char* operation) const {
    // Mixing entries into an open streamed entry would corrupt the archive.
    if (current_) {
        throw SheetError::invalidWorkbook(std::string(operation) + " while the entry " + current_->name +
                                          " is still being written");
    }
}

void ZipPackager::writeWhole(std::string_view name, std::uint16_t method, std::uint32_t crc, ByteView payload,
                             std::int64_t uncompressedSize) {
    // Taken before the header is written, because the directory must point at the header and not
    // at the data.
    const std::int64_t offset = output_.count();
    const std::int64_t size = static_cast<std::int64_t>(payload.size());
    const bool zip64 = forceZip64 || size > largest32 || uncompressedSize > largest32;
    output_.write(localHeader(name, method, crc, size, uncompressedSize, zip64));
    output_.write(payload);
    entries_.push_back(Entry{std::string(name), method, crc, size, uncompressedSize, offset});
}

void ZipPackager::add(std::string_view name, ByteView data, bool stored) {
    OperationCancellation::check();
    requireNoOpenEntry("cannot add an entry");
    checkName(name);
    const std::uint32_t crc = CRC32::checksum(data);
    std::optional<Bytes> deflated;
    if (!stored && static_cast<std::int64_t>(data.size()) > storedAtMost) {
        deflated = Deflate::deflate(data, compressionLevel);
        // Compression that gains nothing is dropped: 1,000 bytes that deflate to 1,005 are stored
        // as they are, with method 0.
        if (deflated && deflated->size() >= data.size()) deflated.reset();
    }
    const ByteView payload = deflated ? ByteView(*deflated) : data;
    placeWhole(name, deflated ? 8 : 0, crc, payload, static_cast<std::int64_t>(data.size()));
}

// The method, checksum and size go into the headers as given; nothing here is recomputed from the
// compressed bytes.
void ZipPackager::addRaw(std::string_view name, ByteView compressed, std::uint16_t method, std::uint32_t crc,
                         std::int64_t uncompressedSize) {
    requireNoOpenEntry("cannot add an entry");
    checkName(name);
    placeWhole(name, method, crc, compressed, uncompressedSize);
}

void ZipPackager::placeWhole(std::string_view name, std::uint16_t method, std::uint32_t crc, ByteView compressed,
                             std::int64_t uncompressedSize) {
    // A small entry (a sheet's relationships) waits in a copy rather than
    // holding up the caller; a large one waits for the closing entry.
    constexpr std::size_t copiedAtMost = 64 * 1024;
    if (closing_ && compressed.size() <= copiedAtMost) {
        waiting_.push_back(Waiting{std::string(name), method, crc, Bytes(compressed.begin(), compressed.end()),
                                   uncompressedSize});
        return;
    }
    // Writes the closing entry and then the queued ones, so entries keep the order in which they
    // were added. Does nothing when no entry is closing.
    settle();
    writeWhole(name, method, crc, compressed, uncompressedSize);
}

void ZipPackager::beginEntry(std::string_view name) {
    OperationCancellation::check();
    requireNoOpenEntry("cannot begin an entry");
    checkName(name);
    Streamed streamed;
    streamed.name = std::string(name);
    streamed.encoder = std::make_unique<BlockDeflateEncoder>(compressionLevel);
    current_ = std::move(streamed);
    // With an entry still closing, the end of the output is not final, so the header waits and the
    // offset stays negative until writeCompressed() or endEntry() places it.
    if (!closing_) writeLocalHeader(*current_);
}

void ZipPackager::writeLocalHeader(Streamed& streamed) {
    streamed.offset = output_.count();
    // Sizes are unknown at this point, so the ZIP64 field is always included: settle() can fill it
    // in place but could not insert it later.
    output_.write(localHeader(streamed.name, 8, 0, 0, 0, true));
}

void ZipPackager::writeCompressed(Streamed& streamed, const Bytes& bytes) {
    // A chunk that yields no output yet places no header either, and so does not force the closing
    // entry to settle.
    if (bytes.empty()) return;
    if (streamed.offset < 0) {
        settle();
        writeLocalHeader(streamed);
    }
    streamed.compressed += static_cast<std::int64_t>(bytes.size());
    output_.write(bytes);
}

void ZipPackager::write(ByteView chunk) {
    OperationCancellation::check();
    if (!current_ || !current_->encoder || chunk.empty()) return;
    // Size and checksum cover the uncompressed bytes, so both are taken before encoding.
    current_->uncompressed += static_cast<std::int64_t>(chunk.size());
    current_->crc.update(chunk);
    scratch_.clear();
    current_->encoder->encodeInto(chunk, scratch_);
    writeCompressed(*current_, scratch_);
}

void ZipPackager::endEntry() {
    if (!current_ || !current_->encoder) return;
    scratch_.clear();
    current_->encoder->endInput(scratch_);
    // Its header goes out now, so that nothing of it waits behind anything
    // but its own last block.
    if (current_->offset < 0) {
        settle();
        writeLocalHeader(*current_);
    }
    writeCompressed(*current_, scratch_);
    // closing_ is empty here: the header is placed by now, which happens only when nothing was
    // closing or after settle().
    closing_ = std::move(current_);
    // A moved-from optional still holds a value, and requireNoOpenEntry() would take it for an
    // open entry.
    current_.reset();
}

void ZipPackager::settle() {
    if (!closing_) return;
    // Cleared first, so that a failure leaves nothing to write twice.
    Streamed s = std::move(*closing_);
    closing_.reset();
    std::vector<Waiting> waiting = std::move(waiting_);
    waiting_.clear();
    // The header of s was placed by endEntry(), so this appends directly and does not come back
    // into settle().
    writeCompressed(s, s.encoder->finish());
    s.encoder.reset();
    Bytes patch;
    put32(patch, s.crc.state);
    if (s.compressed > largest32 || s.uncompressed > largest32) {
        put32(patch, 0xFFFFFFFF);
        put32(patch, 0xFFFFFFFF);
    } else {
        put32(patch, static_cast<std::uint32_t>(s.compressed));
        put32(patch, static_cast<std::uint32_t>(s.uncompressed));
    }
    // The checksum sits 14 bytes into the header, after the signature and five 16-bit fields; the
    // compressed and uncompressed sizes follow it, 12 bytes in all.
    output_.overwrite(s.offset + 14, patch);
    Bytes sizes;
    put64(sizes, static_cast<std::uint64_t>(s.uncompressed));
    put64(sizes, static_cast<std::uint64_t>(s.compressed));
    // Skips the fixed part, the name and the extra field's id and length: for a 5-byte name that
    // is 30 + 5 + 4 = 39 bytes past the header's start.
    output_.overwrite(s.offset + 30 + static_cast<std::int64_t>(s.name.size()) + 4, sizes);
    entries_.push_back(Entry{std::move(s.name), 8, s.crc.state, s.compressed, s.uncompressed, s.offset});
    // Only now is the output's end known, so the queued entries get their offsets here.
    for (const Waiting& w : waiting) writeWhole(w.name, w.method, w.crc, w.payload, w.uncompressedSize);
}

void ZipPackager::abandonEntry() noexcept {
    if (current_ && current_->encoder) {
        current_->encoder->release();
        // current_ itself stays set, so write() and endEntry() do nothing from here on, while
        // add() and finish() keep refusing.
        current_->encoder.reset();
    }
    if (closing_ && closing_->encoder) closing_->encoder->release();
    closing_.reset();
    waiting_.clear();
}

void ZipPackager::finish() {
    OperationCancellation::check();
    requireNoOpenEntry("cannot finish the archive");
    settle();
    const std::int64_t directoryOffset = output_.count();
    bool zip64 = forceZip64 || entries_.size() >= entryLimit16 || directoryOffset > largest32;
    Bytes directory;
    for (const Entry& e : entries_) {
        // One value too large moves all three into the extra field: a 1 KiB entry at offset 5 GiB
        // gets markers for its sizes as well. A single such entry also makes the whole archive
        // ZIP64.
        const bool wide = forceZip64 || e.compressedSize > largest32 || e.uncompressedSize > largest32 ||
                          e.offset > largest32;
        zip64 = zip64 || wide;
        put32(directory, 0x02014B50);
        put16(directory, wide ? 45 : 20);
        put16(directory, wide ? 45 : 20);
        put16(directory, utf8Flag);
        put16(directory, e.method);
        put16(directory, dosTime);
        put16(directory, dosDate);
        put32(directory, e.crc);
        put32(directory, wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.compressedSize));
        put32(directory, wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.uncompressedSize));
        put16(directory, static_cast<std::uint32_t>(e.name.size()));
        // 4 bytes of id and length plus three 64-bit values.
        put16(directory, wide ? 28 : 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.offset));
        appendBytes(directory, e.name.data(), e.name.size());
        if (wide) {
            put16(directory, 0x0001);
            put16(directory, 24);
            put64(directory, static_cast<std::uint64_t>(e.uncompressedSize));
            put64(directory, static_cast<std::uint64_t>(e.compressedSize));
            put64(directory, static_cast<std::uint64_t>(e.offset));
        }
    }
    const std::int64_t directorySize = static_cast<std::int64_t>(directory.size());
    // Known only once the directory is built, as its own size can pass the limit too.
    zip64 = zip64 || directorySize > largest32;
    output_.write(directory);
    if (zip64) {
        const std::int64_t recordOffset = output_.count();
        Bytes record;
        put32(record, 0x06064B50);
        // The record's length without its signature and this field: 56 - 12 = 44.
        put64(record, 44);
        put16(record, 45);
        put16(record, 45);
        put32(record, 0);
        put32(record, 0);
        put64(record, entries_.size());
        put64(record, entries_.size());
        put64(record, static_cast<std::uint64_t>(directorySize));
        put64(record, static_cast<std::uint64_t>(directoryOffset));
        output_.write(record);
        Bytes locator;
        put32(locator, 0x07064B50);
        put32(locator, 0);
        // Readers find the ZIP64 record through this locator, which has to stand directly before
        // the end record.
        put64(locator, static_cast<std::uint64_t>(recordOffset));
        put32(locator, 1);
        output_.write(locator);
    }
    // With 70,000 entries this field holds the marker 65,535, and the ZIP64 record has the true
    // count.
    const std::uint32_t count16 = static_cast<std::uint32_t>(std::min(entries_.size(), entryLimit16));
    Bytes end;
    put32(end, 0x06054B50);
    put16(end, 0);
    put16(end, 0);
    put16(end, count16);
    put16(end, count16);
    put32(end, directorySize > largest32 ? 0xFFFFFFFF : static_cast<std::uint32_t>(directorySize));
    put32(end, directoryOffset > largest32 ? 0xFFFFFFFF : static_cast<std::uint32_t>(directoryOffset));
    put16(end, 0);
    output_.write(end);
}

Bytes ZipWriter::finish() {
    packager_.finish();
    // Moves the archive out, so the bytes can be taken only once.
    return std::move(sink.buffer());
}

namespace detail {

namespace {
// The temporary file of a target, open for writing; the target is discarded
// when it cannot be opened.
int openTemporary(AtomicFileTarget& target) {
    try {
        return target.openForWriting();
    } catch (...) {
        // A constructor that throws never gets its destructor run, so ~FileSink() could not
        // discard the target in this case.
        target.discardQuietly();
        throw;
    }
}
}  // namespace

FileSink::FileSink(const std::filesystem::path& path)
    : target(std::make_unique<AtomicFileTarget>(path)), sink(openTemporary(*target), path.filename().string()) {}

FileSink::~FileSink() {
    if (target) target->discardQuietly();
}

}  // namespace detail

// The order matters: the directory is written first, then the file is flushed and closed, and only
// then committed. A failure in an earlier step leaves the target uncommitted.
void ZipFileWriter::finish() {
    OperationCancellation::check();
    packager_.finish();
    sink.close();
    if (!target) return;
    try {
        target->commit();
    } catch (...) {
        target->discardQuietly();
        throw;
    }
}

void ZipFileWriter::close() noexcept {
    // Drops unfinished and queued entries without writing them, so the sink can be closed right
    // after.
    packager_.abandonEntry();
    sink.closeQuietly();
    if (target) target->discardQuietly();
}

}  // namespace razad

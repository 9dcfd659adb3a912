#pragma once

#include "RazadUved/Container/AtomicFileTarget.h"
#include "RazadUved/Container/CRC32.h"
#include "RazadUved/Container/Deflate.h"
#include "RazadUved/Container/ZipOutput.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razad {

// Writes a ZIP archive (with ZIP64 where needed) entry after entry into a
// ZipOutput: whole entries, raw entries (bytes compressed elsewhere) and
// streamed entries whose CRC and sizes are patched into the local header (no
// data descriptors). Every header carries time 00:00 and date 2026-01-01, flag
// 0x0800. A streamed entry's last block is still being compressed on a helper
// thread when endEntry returns, so the caller can make the next entry
// meanwhile; what follows it reaches the output once it is done, and the
// bytes are the same as if endEntry had waited. One thread at a time.
// Cancellation is checked by add, beginEntry, write and finish. Output and
// compression failures pass through as SheetError::ioFailure, from the call
// that writes the bytes concerned.
class ZipPackager {
public:
    struct Entry {
        std::string name;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::int64_t compressedSize = 0;
        std::int64_t uncompressedSize = 0;
        std::int64_t offset = 0;
    };

    explicit ZipPackager(ZipOutput& output) : output_(output) {}

    bool forceZip64 = false;
    // zlib level of deflated entries (1 fastest ... 9 smallest). On sheet
    // XML, 5 comes within 2% of 6's size in half its time, and compressing
    // the sheets is most of the time a workbook takes to write.
    int compressionLevel = 5;

    // A whole entry: stored when asked, when 64 bytes or fewer, or when deflate saves nothing.
    void add(std::string_view name, ByteView data, bool stored = false);
    void addRaw(std::string_view name, ByteView compressed, std::uint16_t method, std::uint32_t crc,
                std::int64_t uncompressedSize);
    // A streamed entry: always deflated, with a ZIP64 local extra field.
    // Misuse (an entry already open, a name over 65,535 bytes) fails with invalidWorkbook.
    void beginEntry(std::string_view name);
    void write(ByteView chunk);
    void writeText(std::string_view text) { write(asBytes(text)); }
    void endEntry();
    // Central directory and end records. Fails when a streamed entry is open.
    void finish();
    // Gives up the open streamed entry's compressor; never fails.
    void abandonEntry() noexcept;

    bool streaming() const noexcept { return current_.has_value(); }

private:
    struct Streamed {
        std::string name;
        std::int64_t offset = -1;  // of its local header; -1 while an entry before it is unwritten
        std::int64_t uncompressed = 0;
        std::int64_t compressed = 0;
        CRC32::Running crc;
        std::unique_ptr<BlockDeflateEncoder> encoder;
    };
    // A small whole entry made while a streamed one is closing, written after it.
    struct Waiting {
        std::string name;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        Bytes payload;
        std::int64_t uncompressedSize = 0;
    };
    void checkName(std::string_view name) const;
    void requireNoOpenEntry(const char* operation) const;
    // Written now, or kept to follow the closing entry.
    void placeWhole(std::string_view name, std::uint16_t method, std::uint32_t crc, ByteView payload,
                    std::int64_t uncompressedSize);
    void writeWhole(std::string_view name, std::uint16_t method, std::uint32_t crc, ByteView payload,
                    std::int64_t uncompressedSize);
    void writeLocalHeader(Streamed& streamed);
    void writeCompressed(Streamed& streamed, const Bytes& bytes);
    // Waits for the closing entry's last bytes, writes them and patches its
    // header, then writes the entries waiting behind it.
    void settle();

    ZipOutput& output_;
    std::vector<Entry> entries_;
    std::optional<Streamed> current_;
    std::optional<Streamed> closing_;
    std::vector<Waiting> waiting_;
    Bytes scratch_;
};

// The entry operations both front ends forward to their packager.
class ZipFrontEnd {
public:
    ZipFrontEnd(const ZipFrontEnd&) = delete;
    ZipFrontEnd& operator=(const ZipFrontEnd&) = delete;

    bool& forceZip64() noexcept { return packager_.forceZip64; }
    int& compressionLevel() noexcept { return packager_.compressionLevel; }
    ZipPackager& packager() noexcept { return packager_; }

    void add(std::string_view name, ByteView data, bool stored = false) { packager_.add(name, data, stored); }
    void addRaw(std::string_view name, ByteView compressed, std::uint16_t method, std::uint32_t crc,
                std::int64_t uncompressedSize) {
        packager_.addRaw(name, compressed, method, crc, uncompressedSize);
    }
    void beginEntry(std::string_view name) { packager_.beginEntry(name); }
    void write(ByteView chunk) { packager_.write(chunk); }
    void writeText(std::string_view text) { packager_.writeText(text); }
    void endEntry() { packager_.endEntry(); }

protected:
    explicit ZipFrontEnd(ZipOutput& output) : packager_(output) {}
    ~ZipFrontEnd() = default;
    ZipPackager packager_;
};

namespace detail {
// Sinks come first among the bases, so they exist before the packager.
struct MemorySink {
    MemoryZipOutput sink;
};
struct FileSink {
    explicit FileSink(const std::filesystem::path& path);
    FileSink(int descriptor, std::string name) : sink(descriptor, std::move(name)) {}
    // An unfinished write into a target of its own leaves nothing behind.
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    std::unique_ptr<AtomicFileTarget> target;  // written through, or null for a descriptor given
    FileZipOutput sink;
};
}  // namespace detail

// The archive in memory.
class ZipWriter : private detail::MemorySink, public ZipFrontEnd {
public:
    ZipWriter() : ZipFrontEnd(sink) {}
    // Finishes the archive and hands out its bytes.
    Bytes finish();
};

// The archive written straight into a file as it is made.
class ZipFileWriter : private detail::FileSink, public ZipFrontEnd {
public:
    // Written beside `path` through an AtomicFileTarget of its own: `path`
    // holds what it held until finish() replaces it with the whole archive,
    // and keeps it when the write fails, is given up or the writer is
    // dropped. Fails as the target does.
    explicit ZipFileWriter(const std::filesystem::path& path) : detail::FileSink(path), ZipFrontEnd(sink) {}
    // Written into the empty file open as `descriptor`, which it takes and
    // closes; for a caller that manages its own target. `name` names the file
    // in errors.
    ZipFileWriter(int descriptor, std::string name)
        : detail::FileSink(descriptor, std::move(name)), ZipFrontEnd(sink) {}
    // Finishes the archive, flushes it to disk and closes the file; with a
    // path, commits the target (discarding it when that fails).
    void finish();
    // Gives up: releases the open entry and closes the file, ignoring
    // failures; with a path, discards the temporary file.
    void close() noexcept;
};

}  // namespace razad

#pragma once

#include "RazadUved/Container/Bytes.h"

#include <cstdint>
#include <filesystem>

namespace razad {

// The sink of the ZIP writer: appends, and overwrites bytes already written
// (sizes of streamed entries are patched into their local headers).
class ZipOutput {
public:
    virtual ~ZipOutput() = default;
    // Bytes written so far: the offset of the next write.
    virtual std::int64_t count() const noexcept = 0;
    virtual void write(ByteView bytes) = 0;
    // Replaces already written bytes from `offset`; count() is unchanged.
    virtual void overwrite(std::int64_t offset, ByteView bytes) = 0;
};

// The archive in memory. Never fails.
class MemoryZipOutput final : public ZipOutput {
public:
    std::int64_t count() const noexcept override { return static_cast<std::int64_t>(buffer_.size()); }
    void write(ByteView bytes) override { appendBytes(buffer_, bytes); }
    void overwrite(std::int64_t offset, ByteView bytes) override;
    Bytes& buffer() noexcept { return buffer_; }

private:
    Bytes buffer_;
};

// The archive written straight into a file (created or truncated). Failures
// are SheetError::ioFailure carrying the system's text. Not copyable.
class FileZipOutput final : public ZipOutput {
public:
    // Fails with ioFailure("cannot open NAME for writing").
    explicit FileZipOutput(const std::filesystem::path& path);
    ~FileZipOutput() override;
    FileZipOutput(const FileZipOutput&) = delete;
    FileZipOutput& operator=(const FileZipOutput&) = delete;

    std::int64_t count() const noexcept override { return count_; }
    void write(ByteView bytes) override;
    void overwrite(std::int64_t offset, ByteView bytes) override;
    // Flushes to disk and closes, reporting a failure; closeQuietly ignores it.
    void close();
    void closeQuietly() noexcept;

private:
    void writeAt(std::int64_t offset, ByteView bytes);
    std::filesystem::path path_;
    int descriptor_ = -1;
    std::int64_t count_ = 0;
};

}  // namespace razad

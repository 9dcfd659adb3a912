#pragma once

#include "RazadUved/Container/Bytes.h"

#include <cstdint>
#include <string>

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

// The archive written straight into an empty file open for writing (at
// offsets from its first byte). Failures are SheetError::ioFailure carrying the system's text
// and the file's name. Not copyable.
class FileZipOutput final : public ZipOutput {
public:
    // Takes the descriptor, which it closes; `name` names the file in errors.
    FileZipOutput(int descriptor, std::string name);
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
    std::string name_;
    int descriptor_ = -1;
    std::int64_t count_ = 0;
};

}  // namespace razad

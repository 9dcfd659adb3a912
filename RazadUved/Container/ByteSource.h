#pragma once

#include "RazadUved/Container/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <sys/types.h>

namespace razad {

// Random-access, read-only input of the ZIP reader. Reads carry their own
// offsets and change nothing, so one source may serve several threads at once.
// Every read first checks lo >= 0 and hi <= count(), failing with
// SheetError::corruptedContainer("a read lies outside the file (lo..<hi of count bytes)").
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Total number of bytes, fixed for the life of the source.
    virtual std::int64_t count() const noexcept = 0;

    // Calls `body` exactly once with a view of the bytes lo..<hi and returns its
    // result. The view is valid only during the call. Failures of `body` pass through.
    template <typename Body>
    decltype(auto) withBytes(std::int64_t lo, std::int64_t hi, Body&& body) const {
        using Result = std::invoke_result_t<Body&, ByteView>;
        if constexpr (std::is_void_v<Result>) {
            auto call = [&](ByteView view) { body(view); };
            visitBytes(lo, hi, Visitor(call));
        } else {
            std::optional<Result> result;
            auto call = [&](ByteView view) { result.emplace(body(view)); };
            visitBytes(lo, hi, Visitor(call));
            return std::move(result).value();
        }
    }

    // A copy of the bytes lo..<hi.
    virtual Bytes data(std::int64_t lo, std::int64_t hi) const;
    // The bytes lo..<hi in place of `into`'s, in its memory while it has
    // room: a reader of many chunks reads each into the same buffer. On a
    // failure `into` holds nothing meaningful.
    virtual void dataInto(std::int64_t lo, std::int64_t hi, Bytes& into) const;

protected:
    class Visitor {
    public:
        template <typename F>
        Visitor(F& f) : context_(&f), call_([](void* c, ByteView v) { (*static_cast<F*>(c))(v); }) {}
        void operator()(ByteView view) const { call_(context_, view); }

    private:
        void* context_;
        void (*call_)(void*, ByteView);
    };

    virtual void visitBytes(std::int64_t lo, std::int64_t hi, const Visitor& visitor) const = 0;
    void checkRange(std::int64_t lo, std::int64_t hi) const;
};

// Bytes already in memory; reads hand out views straight into the buffer.
class DataByteSource final : public ByteSource {
public:
    explicit DataByteSource(Bytes data) : data_(std::move(data)) {}
    std::int64_t count() const noexcept override { return static_cast<std::int64_t>(data_.size()); }
    const Bytes& bytes() const noexcept { return data_; }

protected:
    void visitBytes(std::int64_t lo, std::int64_t hi, const Visitor& visitor) const override;

private:
    Bytes data_;
};

// A file read with positioned reads into a fresh buffer per call; never loads
// the file whole. Owns its descriptor (closed on destruction); not copyable.
class FileByteSource final : public ByteSource {
public:
    // Fails with SheetError::ioFailure ("cannot open NAME: REASON", "cannot stat NAME",
    // "NAME is a directory"); a failed opening leaves nothing open.
    explicit FileByteSource(const std::filesystem::path& path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    std::int64_t count() const noexcept override { return count_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    // Read straight into the copy handed back: a whole large file is then
    // read into fresh memory once, not read and copied.
    Bytes data(std::int64_t lo, std::int64_t hi) const override;
    void dataInto(std::int64_t lo, std::int64_t hi, Bytes& into) const override;

    // Test seam: the positioned read every FileByteSource uses (null restores pread).
    using PreadFunction = ssize_t (*)(int fd, void* buffer, size_t size, off_t offset);
    static void setPreadForTesting(PreadFunction function) noexcept;

protected:
    void visitBytes(std::int64_t lo, std::int64_t hi, const Visitor& visitor) const override;

private:
    std::filesystem::path path_;
    std::string name_;
    int descriptor_ = -1;
    std::int64_t count_ = 0;
};

}  // namespace razad

/*
 * Reads byte ranges out of memory or out of a file for callers that name offsets instead of
 * keeping a position. Both kinds of source check the range first; then the memory source lends a
 * view of its own buffer, while the file source fills a buffer with positioned reads and lends a
 * view of that. The copying calls of the file source read straight into the result. The one state
 * its objects share is the replaceable read function.
 */
#include "RazadUved/Container/ByteSource.h"

#include "RazadUved/IO/SheetError.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace razad {

namespace {
std::atomic<FileByteSource::PreadFunction> preadFunction{nullptr};
}

// An empty range is allowed anywhere up to the end: of 10 bytes, 10..<10 passes and 10..<11 fails.
// Passing also means that hi - lo is not negative, which the casts to size_t in the readers rely
// on.
void ByteSource::checkRange(std::int64_t lo, std::int64_t hi) const {
    const std::int64_t total = count();
    if (lo < 0 || hi > total || lo > hi) {
        throw SheetError::corruptedContainer("a read lies outside the file (" + std::to_string(lo) + "..<" +
                                             std::to_string(hi) + " of " + std::to_string(total) + " bytes)");
    }
}

Bytes ByteSource::data(std::int64_t lo, std::int64_t hi) const {
    Bytes copy;
    dataInto(lo, hi, copy);
    return copy;
}

void ByteSource::dataInto(std::int64_t lo, std::int64_t hi, Bytes& into) const {
    into.clear();
    withBytes(lo, hi, [&](ByteView view) { appendBytes(into, view); });
}

void DataByteSource::visitBytes(std::int64_t lo, std::int64_t hi, const Visitor& visitor) const {
    checkRange(lo, hi);
    visitor(ByteView(data_.data() + lo, static_cast<std::size_t>(hi - lo)));
}

FileByteSource::FileByteSource(const std::filesystem::path& path) : path_(path), name_(path.filename().string()) {
    // Not blocking: opening a FIFO for reading would otherwise wait for ever
    // for a writer. Regular files read the same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw SheetError::ioFailure("cannot open " + name_ + ": " + std::strerror(errno));
    struct stat status {};
    // A constructor that throws does not run its own destructor, so each failure from here on
    // closes the descriptor by hand.
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        throw SheetError::ioFailure("cannot stat " + name_);
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(fd);
        throw SheetError::ioFailure(name_ + " is a directory");
    }
    descriptor_ = fd;
    // The size is taken once, here; a file that shrinks later still passes checkRange and fails in
    // dataInto instead.
    count_ = static_cast<std::int64_t>(status.st_size);
}

FileByteSource::~FileByteSource() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

void FileByteSource::setPreadForTesting(PreadFunction function) noexcept { preadFunction.store(function); }

Bytes FileByteSource::data(std::int64_t lo, std::int64_t hi) const {
    Bytes buffer;
    dataInto(lo, hi, buffer);
    return buffer;
}

void FileByteSource::dataInto(std::int64_t lo, std::int64_t hi, Bytes& buffer) const {
    checkRange(lo, hi);
    const std::size_t size = static_cast<std::size_t>(hi - lo);
    // Not value-initialised: every byte handed out is read from the file
    // first; cleared first so that growing copies nothing.
    buffer.clear();
    buffer.resize(size);
    PreadFunction readAt = preadFunction.load();
    if (!readAt) readAt = ::pread;
    std::size_t done = 0;
    while (done < size) {
        // A read may return fewer bytes than asked, so the rest is asked for again: for 100..<400,
        // a first read of 200 bytes is followed by one of 100 at offset 300. An interrupted read
        // (EINTR) is simply repeated.
        const ssize_t got = readAt(descriptor_, buffer.data() + done, size - done, static_cast<off_t>(lo + done));
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            throw SheetError::ioFailure(name_ + " ended before " + std::to_string(hi) + " bytes");
        } else if (errno != EINTR) {
            throw SheetError::ioFailure("read failed on " + name_ + ": " + std::strerror(errno));
        }
    }
}

void FileByteSource::visitBytes(std::int64_t lo, std::int64_t hi, const Visitor& visitor) const {
    // The buffer dies on return, which is why the visitor must not keep the view.
    const Bytes buffer = data(lo, hi);
    visitor(ByteView(buffer.data(), buffer.size()));
}

}  // namespace razad

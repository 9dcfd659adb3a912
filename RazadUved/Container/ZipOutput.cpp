/*
 * Implements the two archive sinks, one over a growing buffer and one over a file descriptor. The
 * file sink places every write by explicit offset, so patching earlier bytes leaves the append
 * position alone, and it owns its descriptor until close() or closeQuietly() gives it up.
 */
#include "RazadUved/Container/ZipOutput.h"

#include "RazadUved/IO/SheetError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace razad {

void MemoryZipOutput::overwrite(std::int64_t offset, ByteView bytes) {
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + offset);
}

FileZipOutput::FileZipOutput(int descriptor, std::string name) : name_(std::move(name)), descriptor_(descriptor) {}

FileZipOutput::~FileZipOutput() { closeQuietly(); }

void FileZipOutput::writeAt(std::int64_t offset, ByteView bytes) {
    if (descriptor_ < 0) throw SheetError::ioFailure("write to " + name_ + " after closing");
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pwrite() may take fewer bytes than asked: if 4,096 of 10,000 go out, the next round
        // writes 5,904 at offset + 4,096.
        const ssize_t put = ::pwrite(descriptor_, bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (put < 0) {
            if (errno == EINTR) continue;
            throw SheetError::ioFailure("cannot write " + name_ + ": " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(put);
    }
}

void FileZipOutput::write(ByteView bytes) {
    if (bytes.empty()) return;
    writeAt(count_, bytes);
    // Advanced only after the whole write succeeded.
    count_ += static_cast<std::int64_t>(bytes.size());
}

void FileZipOutput::overwrite(std::int64_t offset, ByteView bytes) { writeAt(offset, bytes); }

void FileZipOutput::close() {
    if (descriptor_ < 0) return;
    const int fd = descriptor_;
    // Forgotten before closing, so that a failure here cannot lead the destructor to close the
    // same number again.
    descriptor_ = -1;
    const bool synced = ::fsync(fd) == 0;
    // Saved because close() may change errno.
    const int syncError = errno;
    if (::close(fd) != 0 || !synced) {
        throw SheetError::ioFailure("cannot finish " + name_ + ": " +
                                    std::strerror(synced ? errno : syncError));
    }
}

void FileZipOutput::closeQuietly() noexcept {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
}

}  // namespace razad

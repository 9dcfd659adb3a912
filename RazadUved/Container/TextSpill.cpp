/*
 * Collects text in memory, moves it to a temporary file once it passes a limit, and replays it in
 * order. append queues a piece or, once descriptor_ is open, writes straight to the file; spill
 * makes that switch and nothing switches back. forEachChunk reads from whichever place holds the
 * text. A write error is kept in writeFailure_ and surfaces there.
 */
#include "RazadUved/Container/TextSpill.h"

#include "RazadUved/Container/RandomUuid.h"
#include "RazadUved/IO/SheetError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace razad {

namespace {
std::filesystem::path temporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    return (tmp && *tmp) ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}
}  // namespace

TextSpill::~TextSpill() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (url_) ::unlink(url_->c_str());
}

void TextSpill::append(std::string_view text) {
    if (text.empty()) return;
    count_ += static_cast<std::int64_t>(text.size());
    if (descriptor_ >= 0) {
        writeToFile(asBytes(text));
        return;
    }
    pieces_.emplace_back(text);
    held_ += static_cast<std::int64_t>(text.size());
    // Exactly 0x7FFFFF bytes still stay in memory; one more moves everything held, this piece
    // included.
    if (held_ > memoryLimit) spill();
}

void TextSpill::writeToFile(ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(descriptor_, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            // append cannot fail; the loss is reported when the text is read back.
            if (!writeFailure_) writeFailure_ = std::strerror(errno);
            return;
        }
        // write may accept only part of the bytes; the next round sends the rest.
        done += static_cast<std::size_t>(put);
    }
}

void TextSpill::spill() {
    const std::filesystem::path path = temporaryDirectory() / ("gridwell-spill-" + makeUpperUuidText());
    // O_EXCL refuses a path that already exists, and mode 0600 limits the file to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;  // stays in memory; tried again on the next append
    descriptor_ = fd;
    url_ = path;
    // Held pieces go out before any later append reaches the file, which keeps the text in order.
    for (const std::string& piece : pieces_) writeToFile(asBytes(piece));
    pieces_.clear();
    pieces_.shrink_to_fit();
    held_ = 0;
}

void TextSpill::forEachChunk(const std::function<void(ByteView)>& operation) const {
    if (writeFailure_) throw SheetError::ioFailure("writing the spilled rows failed: " + *writeFailure_);
    if (descriptor_ < 0) {
        for (const std::string& piece : pieces_) {
            const ByteView bytes = asBytes(piece);
            // Pieces are not joined: one of 2.5 MiB arrives as 1, 1 and 0.5 MiB, a small one as
            // its own chunk.
            for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
                operation(bytes.subspan(at, std::min(chunkSize, bytes.size() - at)));
            }
        }
        return;
    }
    if (::fsync(descriptor_) != 0) throw SheetError::ioFailure(std::string("cannot flush the spilled rows: ") +
                                                               std::strerror(errno));
    // A second descriptor has its own position starting at 0, so the writing one stays at the end.
    const int fd = ::open(url_->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw SheetError::ioFailure("cannot read the spilled rows back");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[chunkSize]);
    for (;;) {
        // Fill whole chunks so that a reader sees the same slicing as the file's size.
        std::size_t filled = 0;
        while (filled < chunkSize) {
            const ssize_t got = ::read(fd, buffer.get() + filled, chunkSize - filled);
            if (got < 0) {
                if (errno == EINTR) continue;
                throw SheetError::ioFailure("reading the spilled rows back failed");
            }
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        if (filled == 0) return;
        operation(ByteView(buffer.get(), filled));
        // A short chunk means end of file; a file of whole chunks ends at the empty read above.
        if (filled < chunkSize) return;
    }
}

}  // namespace razad

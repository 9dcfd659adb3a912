/*
 * Checks reads of byte ranges through ByteSource, from memory and from a file. The range and
 * buffer tests run one set of assertions over both sources through the base-class pointer, so the
 * two must agree on the bytes and on the error text. The file-only tests cover failed opening, a
 * FIFO, a file shortened while open, and reads that are interrupted, short or failing. Those reads
 * come from a pread replacement set on the class rather than on one object, so the test that sets
 * it must also clear it.
 */
#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/IO/SheetError.h"

#include "ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace razad {
namespace {

namespace fs = std::filesystem;
using namespace razad::testing;

fs::path scratch() { return scratchFolder("bytesource"); }

// Hides the shared helper of the same name, hence the qualified call inside. Returning the path
// lets a test create the file and name it in one expression.
fs::path writeFile(const fs::path& path, const std::string& content) {
    razad::testing::writeFile(path, asBytes(content));
    return path;
}

// The directory being listed has a descriptor of its own, which is counted too. Only the
// difference between two calls means anything.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(ByteSource, RangesOutsideTheSourceAreRefusedWithTheirBounds) {
    DataByteSource memory(Bytes(10, 7));
    const fs::path path = writeFile(scratch() / "ten.bin", std::string(10, 'x'));
    FileByteSource file(path);
    for (const ByteSource* source : {static_cast<const ByteSource*>(&memory), static_cast<const ByteSource*>(&file)}) {
        EXPECT_EQ("corrupted container: a read lies outside the file (-1..<5 of 10 bytes)",
                  errorOf([&] { source->data(-1, 5); }).message());
        EXPECT_EQ("corrupted container: a read lies outside the file (8..<12 of 10 bytes)",
                  errorOf([&] { source->data(8, 12); }).message());
        EXPECT_EQ(SheetError::Kind::corruptedContainer, errorOf([&] { source->data(8, 12); }).kind());
        std::size_t seen = 99;
        // An empty range at the very end, 10..<10, is valid and still calls back. Starting from 99
        // makes a callback that never ran fail as well.
        source->withBytes(10, 10, [&](ByteView view) { seen = view.size(); });
        EXPECT_EQ(0u, seen);
        EXPECT_EQ(Bytes(3, source == &memory ? 7 : 'x'), source->data(2, 5));
    }
}

// A reader of many chunks reads each into one buffer: the bytes are those
// data() gives, a read no longer than the one before stays in the buffer's
// memory, and ranges are refused as by data().
TEST(ByteSource, ReadsIntoOneBufferKeepItsMemory) {
    const std::string text = "0123456789abcdef";
    DataByteSource memory(copyBytes(asBytes(text)));
    const fs::path path = writeFile(scratch() / "into.bin", text);
    FileByteSource file(path);
    for (const ByteSource* source : {static_cast<const ByteSource*>(&memory), static_cast<const ByteSource*>(&file)}) {
        Bytes buffer;
        source->dataInto(0, 12, buffer);
        EXPECT_EQ(source->data(0, 12), buffer);
        const std::uint8_t* room = buffer.data();
        // Six bytes after twelve fit the memory already there, so the address must not change. The
        // next read of sixteen may need more room, so its address is not compared.
        source->dataInto(4, 10, buffer);
        EXPECT_EQ(source->data(4, 10), buffer);
        EXPECT_EQ(room, buffer.data());
        source->dataInto(0, 16, buffer);
        EXPECT_EQ(copyBytes(asBytes(text)), buffer);
        // An empty range must clear the buffer, not leave the sixteen bytes of the read before.
        source->dataInto(16, 16, buffer);
        EXPECT_TRUE(buffer.empty());
        EXPECT_EQ("corrupted container: a read lies outside the file (8..<20 of 16 bytes)",
                  errorOf([&] { source->dataInto(8, 20, buffer); }).message());
    }
}

// An object whose constructor throws is never destroyed, so a descriptor opened on the way must be
// closed by the constructor itself. The equal counts show that none stays behind.
TEST(ByteSource, FileOpeningFailuresLeaveNothingOpen) {
    const fs::path dir = scratch();
    const std::size_t before = openDescriptors();
    EXPECT_EQ("input/output failure: " + dir.filename().string() + " is a directory",
              errorOf([&] { FileByteSource source(dir); }).message());
    EXPECT_EQ("input/output failure: cannot open missing.xlsx: No such file or directory",
              errorOf([&] { FileByteSource source(dir / "missing.xlsx"); }).message());
    EXPECT_EQ(before, openDescriptors());
}

// A plain open of a FIFO for reading blocks until a writer comes. The open runs on another thread,
// so that a block is reported after ten seconds rather than hanging the program.
TEST(ByteSource, AFifoWithoutWriterOpensAtOnceAsAnEmptySource) {
    const fs::path path = scratch() / "pipe.xlsx";
    fs::remove(path);
    ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600)) << std::strerror(errno);
    auto opened = std::async(std::launch::async, [&] { return FileByteSource(path).count(); });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the stuck open return, so the test ends with its failure.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "opening a FIFO waited for a writer";
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_EQ(0, opened.get());
}

// The size of 100 is taken at opening, so 0..<100 passes the bounds check and the shortage shows
// only while reading, after 40 bytes.
TEST(ByteSource, FileTruncatedAfterOpeningEndsEarly) {
    const fs::path path = writeFile(scratch() / "shrinks.bin", std::string(100, 'a'));
    FileByteSource source(path);
    fs::resize_file(path, 40);
    EXPECT_EQ("input/output failure: shrinks.bin ended before 100 bytes", errorOf([&] { source.data(0, 100); }).message());
}

// Shared by the test, which sets it, and the replacement, which counts it down with each EINTR.
int interruptionsLeft = 0;
ssize_t interruptedPread(int fd, void* buffer, size_t size, off_t offset) {
    if (interruptionsLeft > 0) {
        --interruptionsLeft;
        errno = EINTR;
        return -1;
    }
    // Short reads as well, so that the loop is exercised.
    return ::pread(fd, buffer, size > 3 ? 3 : size, offset);
}
ssize_t failingPread(int, void*, size_t, off_t) {
    errno = EIO;
    return -1;
}

TEST(ByteSource, InterruptedAndShortReadsAreRetried) {
    const fs::path path = writeFile(scratch() / "eintr.bin", "0123456789");
    FileByteSource source(path);
    interruptionsLeft = 3;
    FileByteSource::setPreadForTesting(interruptedPread);
    // Three calls fail with EINTR, then the eight bytes of 1..<9 arrive as 3, 3 and 2.
    const Bytes read = source.data(1, 9);
    // EIO must end the read at once: this replacement fails on each call, so a loop that retried
    // it would never return.
    FileByteSource::setPreadForTesting(failingPread);
    const SheetError failure = errorOf([&] { source.data(0, 4); });
    FileByteSource::setPreadForTesting(nullptr);
    EXPECT_EQ(std::string("12345678"), std::string(read.begin(), read.end()));
    EXPECT_EQ(0, interruptionsLeft);
    EXPECT_EQ("input/output failure: read failed on eintr.bin: Input/output error", failure.message());
}

}  // namespace
}  // namespace razad

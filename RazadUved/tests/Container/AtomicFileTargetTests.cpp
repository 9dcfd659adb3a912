#include "RazadUved/Container/AtomicFileTarget.h"
#include "RazadUved/Container/RandomUuid.h"
#include "RazadUved/IO/CodecSet.h"

#include "ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace razad {
namespace {

using namespace razad::testing;
namespace fs = std::filesystem;

fs::path freshFolder(const std::string& name) {
    const fs::path dir = scratchFolder("atomic") / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(AtomicFileTarget, CommitReplacesTheDestinationKeepingItsPermissions) {
    const fs::path dir = freshFolder("commit");
    const fs::path book = dir / "Book.xlsx";
    writeFile(book, asBytes("old"));
    ::chmod(book.c_str(), 0640);
    AtomicFileTarget target(book);
    EXPECT_EQ(dir, target.url().parent_path());
    EXPECT_TRUE(std::regex_match(target.url().filename().string(),
                                 std::regex(R"(^\.Book\.xlsx\.gridwell-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$)")))
        << target.url();
    EXPECT_TRUE(fs::exists(target.url()));
    writeFile(target.url(), asBytes("new"));
    target.commit();
    EXPECT_EQ(Bytes({'n', 'e', 'w'}), readFile(book));
    EXPECT_FALSE(fs::exists(target.url()));
    struct stat status {};
    ::stat(book.c_str(), &status);
    EXPECT_EQ(0640u, status.st_mode & 07777);
    target.commit();   // twice: nothing happens
    target.discard();  // after commit: nothing happens
    EXPECT_TRUE(fs::exists(book));
}

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// While it is written the new content is its owner's alone, whatever the
// file it replaces lets others read; a new file gets what the umask leaves.
TEST(AtomicFileTarget, TheTemporaryFileIsPrivateUntilTheCommit) {
    const fs::path dir = freshFolder("new");
    AtomicFileTarget target(dir / "Fresh.xlsx");
    EXPECT_EQ(0600u, modeOf(target.url()));
    writeFile(target.url(), asBytes("x"));
    target.commit();
    EXPECT_TRUE(fs::exists(dir / "Fresh.xlsx"));
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(0666u & ~mask, modeOf(dir / "Fresh.xlsx"));
}

// A write that fails half-way (a file-size limit, in a child process) names
// the file asked for, never the temporary one, and leaves the old file.
TEST(AtomicFileTarget, AFailedWriteNamesTheFileAndKeepsIt) {
    const fs::path dir = freshFolder("failed");
    const fs::path book = dir / "full.xlsx";
    writeFile(book, asBytes("old"));
    int channel[2];
    ASSERT_EQ(0, ::pipe(channel));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string message = "written";
        try {
            writeFileAtomically(book, ByteView(randomBytes(4096, 1)));
        } catch (const SheetError& error) {
            message = error.message();
        }
        const bool sent = ::write(channel[1], message.data(), message.size()) == ssize_t(message.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::string message;
    char chunk[256];
    for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;) message.append(chunk, std::size_t(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ("input/output failure: cannot write full.xlsx: File too large", message);
    EXPECT_EQ(Bytes({'o', 'l', 'd'}), readFile(book));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator())) << "no temporary file left";
}

TEST(AtomicFileTarget, SymbolicLinksDirectoriesAndReadOnlyFilesAreRefused) {
    const fs::path dir = freshFolder("refuse");
    writeFile(dir / "real.xlsx", asBytes("keep"));
    // In a writable folder a rename could replace it; its permissions say no.
    writeFile(dir / "readonly.xlsx", asBytes("kept"));
    ::chmod((dir / "readonly.xlsx").c_str(), 0444);
    EXPECT_EQ("input/output failure: readonly.xlsx is read-only; it is left as it is",
              errorOf([&] { AtomicFileTarget t(dir / "readonly.xlsx"); }).message());
    EXPECT_EQ(Bytes({'k', 'e', 'p', 't'}), readFile(dir / "readonly.xlsx"));
    fs::create_symlink(dir / "real.xlsx", dir / "link.xlsx");
    fs::create_directory(dir / "folder.xlsx");
    EXPECT_EQ("input/output failure: link.xlsx is a symbolic link; writing it would replace the link rather than what "
              "it points at",
              errorOf([&] { AtomicFileTarget t(dir / "link.xlsx"); }).message());
    EXPECT_TRUE(fs::is_symlink(dir / "link.xlsx"));
    EXPECT_EQ(Bytes({'k', 'e', 'e', 'p'}), readFile(dir / "real.xlsx"));
    EXPECT_EQ("input/output failure: folder.xlsx is a directory, not a file to write",
              errorOf([&] { AtomicFileTarget t(dir / "folder.xlsx"); }).message());
    EXPECT_EQ(4, std::distance(fs::directory_iterator(dir), fs::directory_iterator())) << "no temporary file left";
}

TEST(AtomicFileTarget, DiscardRemovesTheTemporaryFileEvenIfAlreadyGone) {
    const fs::path dir = freshFolder("discard");
    AtomicFileTarget target(dir / "Book.xlsx");
    fs::remove(target.url());
    target.discard();
    EXPECT_FALSE(target.reserved());
    AtomicFileTarget second(dir / "Book.xlsx");
    second.discard();
    EXPECT_FALSE(fs::exists(second.url()));
}

TEST(AtomicFileTarget, FaultsFireAndAreRecorded) {
    const fs::path dir = freshFolder("faults");
    AtomicFileTarget target(dir / "Book.xlsx");
    const SheetError injected = SheetError::ioFailure("injected");
    target.faults.commit = injected;
    EXPECT_EQ(injected, errorOf([&] { target.commit(); }));
    EXPECT_EQ(injected, errorOf([&] { target.commit(); }));
    EXPECT_TRUE(fs::exists(target.url()));
    EXPECT_FALSE(fs::exists(dir / "Book.xlsx"));
    target.faults.discard = injected;
    EXPECT_EQ(injected, errorOf([&] { target.discard(); }));
    EXPECT_TRUE(target.reserved());
    target.faults.discard.reset();
    target.discard();
    target.faults.discard = injected;
    target.discard();  // released: nothing fires
    EXPECT_THROW(target.commit(), SheetError) << "a commit fault fires even after release";
    EXPECT_EQ((std::vector<std::string>{"commit", "commit", "discard", "commit"}), target.firedFaults());
}

std::string sameUuid() { return "00000000-0000-4000-8000-000000000000"; }

TEST(AtomicFileTarget, EightCollisionsGiveUp) {
    const fs::path dir = freshFolder("collide");
    writeFile(dir / ".Book.xlsx.gridwell-00000000-0000-4000-8000-000000000000", asBytes(""));
    ScopedUuidSourceForTesting uuids(sameUuid);
    EXPECT_EQ("input/output failure: cannot write beside Book.xlsx in collide: File exists",
              errorOf([&] { AtomicFileTarget t(dir / "Book.xlsx"); }).message());
}

}  // namespace
}  // namespace razad

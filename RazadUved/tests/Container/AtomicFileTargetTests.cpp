#include "RazadUved/Container/AtomicFileTarget.h"
#include "RazadUved/Container/RandomUuid.h"
#include "RazadUved/IO/CodecSet.h"

#include "SaveRule/tests/SaveRuleTestSupport.h"

#include "ContainerTestSupport.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

// The target's new content, written into its temporary file and committed:
// "committed", or the error's message.
std::string commitThrough(const fs::path& path, const std::string& content) {
    try {
        AtomicFileTarget target(path);
        try {
            writeFile(target.url(), ByteView(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
            target.commit();
        } catch (...) {
            target.discardQuietly();
            throw;
        }
        return "committed";
    } catch (const SheetError& error) {
        return error.message();
    }
}

// A commit puts the new content in place by the save rule, which has its own
// cases (SaveRule/tests): here, that the target hands it the file it
// replaces, on both of its roads. Renamed over the file, the new one carries
// its attributes and ACL; written into it where another name leads to it,
// both names show the new content. No temporary file is left.
TEST(AtomicFileTarget, ACommitKeepsTheFilesAttributesAndLinks) {
    const struct {
        const char* name;
        mode_t mode;
        bool attributes;
        bool secondLink;
    } cases[] = {
        {"extended attributes and an ACL", 0660, true, false},
        {"a second hard link", 0644, false, true},
    };
    const fs::path root = freshFolder("identity");
    // A user the ACL can name: another where this process may name one.
    const std::string access =
        saverule::test::accessListGranting(saverule::test::mayGiveFilesAway(root) ? saverule::test::someoneElse
                                                                                  : ::geteuid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / "folder";
        fs::remove_all(dir);
        fs::remove(root / "other-name.xlsx");
        fs::create_directories(dir);
        const fs::path book = dir / "Book.xlsx";
        writeFile(book, asBytes("old"));
        ASSERT_EQ(0, ::chmod(book.c_str(), c.mode));
        if (c.attributes) {
            ASSERT_EQ(0, ::setxattr(book.c_str(), "user.note", "kept", 4, 0));
            ASSERT_EQ(0, ::setxattr(book.c_str(), "system.posix_acl_access", access.data(), access.size(), 0));
        }
        if (c.secondLink) {
            ASSERT_EQ(0, ::link(book.c_str(), (root / "other-name.xlsx").c_str()));
        }
        const saverule::test::Identity before = saverule::test::identityOf(book);
        EXPECT_EQ("committed", commitThrough(book, "new content, longer than the old"));
        const std::string content = "new content, longer than the old";
        EXPECT_EQ(Bytes(content.begin(), content.end()), readFile(book));
        if (c.secondLink) {
            EXPECT_EQ(readFile(book), readFile(root / "other-name.xlsx"));
        }
        saverule::test::Identity after = saverule::test::identityOf(book);
        // Only where another name leads to the file must it stay the same inode.
        if (!c.secondLink) after.inode = before.inode;
        EXPECT_EQ(before, after);
        EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator())) << "no temporary file left";
    }
}

// Where the new content is written into the file itself, a disk that fills
// part way has the old bytes put back: the same file, as it was, nothing
// beside it.
TEST(AtomicFileTarget, AFailedWriteIntoTheFileItselfPutsTheOldBytesBack) {
    const fs::path dir = freshFolder("small-disk");
    const std::optional<std::string> answer = saverule::test::runInChild([&]() -> std::string {
        // 64 KB: room for the new content and a copy of the old, not for the
        // file to grow to the new content as well.
        if (!saverule::test::mountSmallDisk(dir.string(), 64)) return "no mount";
        const fs::path book = dir / "Book.xlsx";
        const Bytes old = randomBytes(8 * 1024, 3);
        writeFile(book, old);
        if (::link(book.c_str(), (dir / "other.xlsx").c_str()) != 0) return "no link";
        const saverule::test::Identity before = saverule::test::identityOf(book);
        const std::string outcome = commitThrough(book, std::string(32 * 1024, 'n'));
        std::string left;
        for (const auto& entry : fs::directory_iterator(dir)) left += " " + entry.path().filename().string();
        return outcome + (readFile(book) == old ? " | old" : " | changed") +
               (saverule::test::identityOf(book) == before ? " same" : " other") + " |" + left;
    });
    ASSERT_TRUE(answer.has_value());
    if (*answer == "no mount") {
        OB_REQUIRE_MACHINE(false, "a private mount namespace");
        return;
    }
    EXPECT_TRUE(*answer == "input/output failure: cannot replace Book.xlsx because the disk is full | old same | "
                           "Book.xlsx other.xlsx" ||
                *answer == "input/output failure: cannot replace Book.xlsx because the disk is full | old same | "
                           "other.xlsx Book.xlsx")
        << *answer;
}

std::string sameUuid() { return "00000000-0000-4000-8000-000000000000"; }

TEST(AtomicFileTarget, EightCollisionsGiveUp) {
    const fs::path dir = freshFolder("collide");
    writeFile(dir / ".Book.xlsx.gridwell-00000000-0000-4000-8000-000000000000", asBytes(""));
    ScopedUuidSourceForTesting uuids(sameUuid);
    EXPECT_EQ("input/output failure: cannot write beside Book.xlsx in collide: file exists",
              errorOf([&] { AtomicFileTarget t(dir / "Book.xlsx"); }).message());
}

}  // namespace
}  // namespace razad

#include "RazadUved/Container/AtomicFileTarget.h"
#include "RazadUved/Container/RandomUuid.h"

#include "ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>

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

TEST(AtomicFileTarget, NewDestinationAppearsOnCommit) {
    const fs::path dir = freshFolder("new");
    AtomicFileTarget target(dir / "Fresh.xlsx");
    writeFile(target.url(), asBytes("x"));
    target.commit();
    EXPECT_TRUE(fs::exists(dir / "Fresh.xlsx"));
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

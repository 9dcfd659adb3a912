// The save rule itself (ReplaceFile.h), as its callers use it: new bytes
// written beside the file, then put in its place.
#include "SaveRule/ReplaceFile.h"

#include "SaveRule/tests/SaveRuleTestSupport.h"

#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using namespace saverule::test;

// A fresh folder of this test under the program's private home.
std::string freshFolder(const std::string& name) {
    const fs::path folder = fs::path(std::getenv("HOME")) / "save-rule" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a save by the rule did: the errno of the failed step, or 0, and
// whether the new file was renamed over the old (else its bytes were written
// into the old file itself).
struct Saved {
    int error = 0;
    bool renamed = false;
};

// A save as the rule's callers make it: the bytes written whole into a new
// file beside `target` and flushed, then, after `beforePut` (which makes the
// condition a case needs), put in the target's place keeping what the file
// is; the new file is removed where it was not renamed.
Saved save(const std::string& target, const std::string& bytes, const std::function<void()>& beforePut = {}) {
    const std::string folder = fs::path(target).parent_path().string();
    std::string written = folder + "/.new.XXXXXX";
    const int fd = ::mkostemp(written.data(), O_CLOEXEC);
    if (fd < 0) return {errno, false};
    Saved saved;
    if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) saved.error = errno ? errno : EIO;
    if (beforePut) beforePut();
    if (saved.error == 0) {
        const std::optional<struct stat> replaced = saverule::replacedFile(target.c_str());
        const mode_t mode = replaced ? mode_t(replaced->st_mode & 07777) : saverule::lessUmask(0644);
        saved.error = saverule::putInPlace(fd, written.c_str(), target.c_str(), mode, replaced, saved.renamed);
    }
    if (!saved.renamed) saverule::removeGiven(written.c_str(), fd);
    ::close(fd);
    saverule::flushFolderOf(target.c_str());
    return saved;
}

std::string outcome(const Saved& saved) {
    return std::to_string(saved.error) + (saved.renamed ? " renamed" : " written into");
}

// What a save keeps of the file it replaces, and by which road: renamed over
// it where the new file can be given everything the old one was, written
// into it where it cannot (other names or a mount lead to the file, this
// process may not give the file its owner, a sticky folder or a mount refuses
// the rename). The cases of a file another user owns apart from the rest
// (`ofAnotherOwner`), since only root makes such files.
void savesKeepTheFile(bool ofAnotherOwner) {
    const std::string root = freshFolder("identity");
    const bool othersFiles = mayGiveFilesAway(root);
    // A user the ACL can name: another where this process may name one.
    const std::string access = accessListGranting(othersFiles ? someoneElse : ::geteuid());
    enum class Child { plain, folderRulesApply, mayNotGiveAway, mountedOver };
    const struct {
        const char* name;
        mode_t mode;
        bool ownedBySomeoneElse;
        bool attributes;
        bool secondLink;
        bool sticky;
        Child child;
        bool renamed;
    } cases[] = {
        {"a plain file", 0640, false, false, false, false, Child::plain, true},
        {"extended attributes and an ACL", 0660, false, true, false, false, Child::plain, true},
        {"a second hard link", 0644, false, false, true, false, Child::plain, false},
        {"a file mounted over with another", 0644, false, true, false, false, Child::mountedOver, false},
        {"another user's 0640 file", 0640, true, false, false, false, Child::plain, true},
        {"another user's set-ID program", 06755, true, false, false, false, Child::plain, true},
        {"an owner this process may not give", 0640, true, true, false, false, Child::mayNotGiveAway, false},
        {"another user's 0666 file in a sticky folder", 0666, true, false, false, true, Child::folderRulesApply, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.ownedBySomeoneElse || c.sticky) != ofAnotherOwner) continue;
        const std::string folder = freshFolder("identity/folder");
        const std::string path = folder + "/doc.txt";
        // A mount point's bytes and identity are those of the file mounted on it.
        const std::string mounted = root + "/mounted.txt";
        const std::string holder = c.child == Child::mountedOver ? mounted : path;
        writeBytes(holder, "old bytes");
        if (c.child == Child::mountedOver) writeBytes(path, "under the mount");
        if (c.ownedBySomeoneElse) {
            ASSERT_EQ(::chown(holder.c_str(), someoneElse, someoneElse), 0);
        }
        ASSERT_EQ(::chmod(holder.c_str(), c.mode), 0);
        if (c.attributes) {
            ASSERT_EQ(::setxattr(holder.c_str(), "user.note", "kept", 4, 0), 0);
            ASSERT_EQ(::setxattr(holder.c_str(), "system.posix_acl_access", access.data(), access.size(), 0), 0);
        }
        const std::string otherName = root + "/other-name.txt";
        fs::remove(otherName);
        if (c.secondLink) {
            ASSERT_EQ(::link(holder.c_str(), otherName.c_str()), 0);
        }
        if (c.sticky) {
            ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
            ASSERT_EQ(::chown(folder.c_str(), someoneElse + 1, someoneElse + 1), 0);
        }
        const Identity before = identityOf(holder);
        const std::optional<std::string> answer = runInChild([&]() -> std::string {
            if (c.child == Child::mountedOver && !mountFileOver(mounted, path)) return "no mount";
            if (c.child == Child::folderRulesApply) lowerCapabilities({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER});
            if (c.child == Child::mayNotGiveAway) lowerCapabilities({CAP_CHOWN});
            return outcome(save(path, "new bytes, longer than the old"));
        });
        ASSERT_TRUE(answer.has_value());
        if (*answer == "no mount") {
            orvel::test::machineAble(false, "a private mount namespace");
            continue;
        }
        EXPECT_EQ(*answer, outcome({0, c.renamed}));
        EXPECT_EQ(readBytes(holder), "new bytes, longer than the old");
        if (c.secondLink) {
            EXPECT_EQ(readBytes(otherName), "new bytes, longer than the old");
        }
        Identity after = identityOf(holder);
        // Written into, the file stays its inode; renamed over, it is a new one.
        if (c.renamed) {
            EXPECT_NE(after.inode, before.inode);
            after.inode = before.inode;
        }
        EXPECT_EQ(after, before);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"doc.txt"}) << "nothing is left beside the file";
        ::chmod(folder.c_str(), 0755);
    }
}

TEST(ReplaceFile, ASaveKeepsWhatMakesTheFileTheFileItIs) {
    savesKeepTheFile(false);
}

TEST(ReplaceFile, ASaveKeepsAnotherUsersFileAsTheirs) {
    if (!mayGiveFilesAway(freshFolder("owner")))
        GTEST_SKIP() << "only root makes files of another owner";
    savesKeepTheFile(true);
}

// A new file takes its place with the permissions given, by a rename.
TEST(ReplaceFile, ANewFileIsRenamedInPlaceWithTheModeGiven) {
    const std::string folder = freshFolder("new");
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755)}) {
        SCOPED_TRACE(mode);
        const std::string path = folder + "/new-" + std::to_string(mode) + ".txt";
        std::string written = folder + "/.new.XXXXXX";
        const int fd = ::mkostemp(written.data(), O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "fresh", 5), 5);
        bool renamed = false;
        EXPECT_EQ(saverule::putInPlace(fd, written.c_str(), path.c_str(), mode, std::nullopt, renamed), 0);
        ::close(fd);
        EXPECT_TRUE(renamed);
        EXPECT_EQ(readBytes(path), "fresh");
        EXPECT_EQ(identityOf(path).mode, mode);
        EXPECT_FALSE(fs::exists(written));
    }
}

// Where the new bytes are written into the file itself, a failure part way
// puts the old bytes back, and where the write could not finish, it is not
// begun: the file is as it was, the same file, with nothing beside it.
TEST(ReplaceFile, AWriteIntoTheFileThatFailsLeavesTheFileAsItWas) {
    const struct {
        const char* name;
        int error;
    } cases[] = {
        // 64 KB: room for the new bytes and a copy of the old, not for the
        // file to grow to the new bytes as well.
        {"a disk that fills part way", ENOSPC},
        // Larger than one file may grow: refused before anything is written.
        {"a file-size limit", EFBIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = freshFolder("into");
        const std::optional<std::string> answer = runInChild([&]() -> std::string {
            if (c.error == ENOSPC && !mountSmallDisk(folder, 64)) return "no mount";
            const std::string path = folder + "/doc.txt";
            const std::string old(8 * 1024, 'o');
            writeBytes(path, old);
            // Another name leads to the file: the new bytes go into it.
            if (::link(path.c_str(), (folder + "/other.txt").c_str()) != 0) return "no link";
            const Identity before = identityOf(path);
            const Saved saved = save(path, std::string(32 * 1024, 'n'), [&] {
                if (c.error != EFBIG) return;
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{16 * 1024, 16 * 1024};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
            std::string left;
            for (const std::string& name : namesIn(folder)) left += " " + name;
            return outcome(saved) + (readBytes(path) == old ? " | old" : " | changed") +
                   (identityOf(path) == before ? " same" : " other") + " |" + left;
        });
        ASSERT_TRUE(answer.has_value());
        if (*answer == "no mount") {
            orvel::test::machineAble(false, "a private mount namespace");
            continue;
        }
        EXPECT_EQ(*answer, outcome({c.error, false}) + " | old same | doc.txt other.txt");
    }
}

// A file that cannot be written even in place (mounted read-only over) is
// refused for that reason, not for the rename the mount refuses, and left
// as it was with nothing beside it.
TEST(ReplaceFile, AFileThatCannotBeWrittenEvenInPlaceIsRefusedForItsTrueReason) {
    const std::string root = freshFolder("read-only");
    const std::string folder = freshFolder("read-only/folder");
    const std::string path = folder + "/doc.txt";
    const std::string mounted = root + "/mounted.txt";
    writeBytes(path, "under the mount");
    writeBytes(mounted, "old bytes");
    const std::optional<std::string> answer = runInChild([&]() -> std::string {
        if (!mountFileOver(mounted, path) ||
            ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return "no mount";
        return outcome(save(path, "new bytes"));
    });
    ASSERT_TRUE(answer.has_value());
    if (*answer == "no mount") {
        OB_REQUIRE_MACHINE(false, "a private mount namespace");
        return;
    }
    EXPECT_EQ(*answer, outcome({EROFS, false}));
    EXPECT_EQ(readBytes(mounted), "old bytes");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"doc.txt"});
}

// A save is durable once its bytes and then the name in its folder are on
// disk: the new file is flushed before it takes the old one's place, and the
// folder after, on both roads.
TEST(ReplaceFile, TheNewBytesAreFlushedBeforeTheyTakeThePlaceAndTheFolderAfter) {
    const std::string folder = freshFolder("flushes");
    const std::string path = folder + "/doc.txt";
    writeBytes(path, "old");
    const std::string otherName = freshFolder("flushes-other") + "/other.txt";
    std::vector<std::string> synced;
    saverule::setSyncObserver([&](const char* flushed) { synced.emplace_back(flushed); });
    for (const bool secondLink : {false, true}) {
        SCOPED_TRACE(secondLink ? "written into" : "renamed");
        if (secondLink) {
            ASSERT_EQ(::link(path.c_str(), otherName.c_str()), 0);
        }
        synced.clear();
        EXPECT_EQ(outcome(save(path, "new")), outcome({0, !secondLink}));
        EXPECT_EQ(synced, (std::vector<std::string>{path, folder}));
    }
    synced.clear();
    saverule::flushFolderOf(folder.c_str(), true);
    EXPECT_EQ(synced, std::vector<std::string>{folder});
    saverule::setSyncObserver({});
}

// Why a write failed, as the end of a sentence that names the file: this
// system's words for the reasons a person can act on, the system's own
// (in English, whatever the locale) after a colon for the rest.
TEST(ReplaceFile, WriteFailureReasonsSayWhyInEnglish) {
    // The comma-decimal locale set-up generates, whose messages are not English.
    const bool localised = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    orvel::test::peerPresent(localised, "the de_DE.UTF-8 locale (setup/locales.txt)");
    const struct {
        int error;
        const char* reason;
    } cases[] = {
        {EACCES, " because its folder can\u2019t be written to"},
        {EPERM, " because its folder can\u2019t be written to"},
        {ENOSPC, " because the disk is full"},
        {EDQUOT, " because your share of the disk is used up"},
        {EROFS, " because the disk it is on is read-only"},
        {EFBIG, " because it would be larger than the disk allows for one file"},
        {ENOENT, " because its folder no longer exists"},
        {ENOTDIR, " because its folder no longer exists"},
        {ENAMETOOLONG, " because its name is too long for the disk"},
        {EIO, " because the disk reported an error"},
        {EMFILE, ": too many open files"},
        {ETXTBSY, ": text file busy"},
    };
    for (const auto& c : cases) EXPECT_EQ(saverule::writeFailureReason(c.error), c.reason) << c.error;
    EXPECT_EQ(saverule::englishReason(ENOSPC), "no space left on device");
    std::setlocale(LC_ALL, "C");
}

// What a person marked so is read-only: a file nobody may write, for root
// too, who could write it; no file is not.
TEST(ReplaceFile, ReadOnlyIsAFileNobodyMayWrite) {
    const std::string folder = freshFolder("read-only-marks");
    const struct {
        const char* name;
        mode_t mode;
        bool readOnly;
    } cases[] = {
        {"r--r--r--", 0444, true},
        {"r-xr-xr-x", 0555, true},
        {"rw-r--r--", 0644, false},
        {"-w-------", 0200, false},
    };
    for (const auto& c : cases) {
        const std::string path = folder + "/" + c.name;
        writeBytes(path, "x");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(saverule::isReadOnly(path.c_str()), c.readOnly) << c.name;
    }
    EXPECT_FALSE(saverule::isReadOnly((folder + "/missing").c_str()));
}

// The file a save replaces is a regular file, or none: a save never puts a
// file in the place of a folder, a FIFO or a device.
TEST(ReplaceFile, OnlyARegularFileIsReplaced) {
    const std::string folder = freshFolder("kinds");
    writeBytes(folder + "/file", "12345");
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
    const std::optional<struct stat> file = saverule::replacedFile((folder + "/file").c_str());
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->st_size, 5);
    for (const std::string name : {"missing", "fifo", ""})
        EXPECT_FALSE(saverule::replacedFile((folder + "/" + name).c_str()).has_value()) << name;
    EXPECT_FALSE(saverule::replacedFile("/dev/null").has_value());
}

// A new file's permissions are what the umask leaves, read without changing it.
TEST(ReplaceFile, ANewFilesModeIsWhatTheUmaskLeaves) {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    for (const mode_t mode : {mode_t(0666), mode_t(0644), mode_t(0600), mode_t(0777)})
        EXPECT_EQ(saverule::lessUmask(mode), mode & ~mask) << std::oct << mode;
    EXPECT_EQ(::umask(mask), mask) << "the umask stays as it was";
}

}  // namespace

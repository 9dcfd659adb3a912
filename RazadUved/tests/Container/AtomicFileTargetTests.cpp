#include "RazadUved/Container/AtomicFileTarget.h"
#include "RazadUved/Container/RandomUuid.h"
#include "RazadUved/IO/CodecSet.h"

#include "ContainerTestSupport.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <regex>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// Runs `work` in a forked copy of this process; what it returned, or nullopt
// when the child died. No assertions in `work`.
std::optional<std::string> runInChild(const std::function<std::string()>& work) {
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(channel[0]);
        const std::string answer = work();
        const bool sent = ::write(channel[1], answer.data(), answer.size()) == ssize_t(answer.size());
        ::_exit(sent ? 0 : 2);
    }
    ::close(channel[1]);
    std::string answer;
    char chunk[256];
    for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;) answer.append(chunk, std::size_t(n));
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
}

// In a child: lowers the capabilities named, so root meets a person's rules.
void lowerCapabilities(std::initializer_list<int> capabilities) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ::syscall(SYS_capget, &header, data);
    for (const int capability : capabilities) data[capability / 32].effective &= ~(1u << (capability % 32));
    ::syscall(SYS_capset, &header, data);
}

// In a child: mounts no other process sees (in a user namespace of its own
// when not root). False where the machine allows none.
bool privateMounts() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS | (uid != 0 ? CLONE_NEWUSER : 0)) != 0) return false;
    if (uid != 0) {
        const auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0) ::close(fd);
            return ok;
        };
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Owner, group, permissions, links and extended attributes of a file.
std::string identityOf(const fs::path& path, bool withInode) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return "<missing>";
    std::string text = std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) + " " +
                       std::to_string(status.st_mode & 07777) + " links " + std::to_string(status.st_nlink);
    if (withInode) text += " inode " + std::to_string(status.st_ino);
    char names[4096];
    const ssize_t size = ::listxattr(path.c_str(), names, sizeof names);
    std::map<std::string, std::string> attributes;
    for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t length = ::getxattr(path.c_str(), names + at, value, sizeof value);
        attributes[names + at] = std::string(value, length < 0 ? 0 : std::size_t(length));
    }
    for (const auto& [name, value] : attributes) text += " " + name + "=" + std::to_string(std::hash<std::string>{}(value));
    return text;
}

// An access ACL as the kernel stores it, granting one more user read and write.
std::string accessListGranting(std::uint32_t user) {
    std::string list;
    const auto put = [&list](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) list.push_back(char((value >> (8 * i)) & 0xff));
    };
    put(2, 4);
    const struct {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    } entries[] = {{0x01, 6, 0xffffffff}, {0x02, 6, user}, {0x04, 4, 0xffffffff}, {0x10, 6, 0xffffffff}, {0x20, 0, 0xffffffff}};
    for (const auto& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return list;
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

constexpr uid_t someoneElse = 12345;

// Root may give files to another user (unless root of a user namespace that maps none).
bool mayGiveFilesAway() {
    const fs::path probe = freshFolder("owner-probe") / "probe";
    writeFile(probe, asBytes("x"));
    return ::chown(probe.c_str(), someoneElse, someoneElse) == 0;
}

// A commit keeps the file it replaces: owner and group, permissions,
// extended attributes and ACL, its other names, a mount on it, another's
// file in a sticky folder, and when this process may not give a file away.
// The cases of a file another user owns (`ofAnotherOwner`) apart from the
// rest, since only root makes such files.
void commitsKeepTheFile(bool ofAnotherOwner) {
    enum class Child { plain, folderRulesApply, mayNotGiveAway, mountedOver };
    const struct {
        const char* name;
        mode_t mode;
        bool ownedBySomeoneElse;
        bool attributes;
        bool secondLink;
        bool sticky;
        Child child;
    } cases[] = {
        {"another user's 0640 file", 0640, true, false, false, false, Child::plain},
        {"extended attributes and an ACL", 0660, false, true, false, false, Child::plain},
        {"a second hard link", 0644, false, false, true, false, Child::plain},
        {"an owner this process may not give", 0640, true, true, false, false, Child::mayNotGiveAway},
        {"another user's 0666 file in a sticky folder", 0666, true, false, false, true, Child::folderRulesApply},
        {"a file mounted over with another", 0644, false, true, false, false, Child::mountedOver},
    };
    const bool othersFiles = mayGiveFilesAway();
    // A user the ACL can name: another where this process may name one.
    const std::string access = accessListGranting(othersFiles ? someoneElse : ::geteuid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.ownedBySomeoneElse || c.sticky) != ofAnotherOwner) continue;
        const fs::path root = freshFolder("identity");
        const fs::path dir = root / "folder";
        fs::create_directories(dir);
        const fs::path book = dir / "Book.xlsx";
        const fs::path mounted = root / "mounted.xlsx";
        const fs::path holder = c.child == Child::mountedOver ? mounted : book;
        writeFile(holder, asBytes("old"));
        if (c.child == Child::mountedOver) writeFile(book, asBytes("under the mount"));
        ASSERT_EQ(0, ::chmod(holder.c_str(), c.mode));
        if (c.ownedBySomeoneElse) {
            ASSERT_EQ(0, ::chown(holder.c_str(), someoneElse, someoneElse));
        }
        if (c.attributes) {
            ASSERT_EQ(0, ::setxattr(holder.c_str(), "user.note", "kept", 4, 0));
            ASSERT_EQ(0, ::setxattr(holder.c_str(), "system.posix_acl_access", access.data(), access.size(), 0));
        }
        if (c.secondLink) {
            ASSERT_EQ(0, ::link(holder.c_str(), (root / "other-name.xlsx").c_str()));
        }
        if (c.sticky) {
            ASSERT_EQ(0, ::chmod(dir.c_str(), 01777));
            ASSERT_EQ(0, ::chown(dir.c_str(), someoneElse + 1, someoneElse + 1));
        }
        const bool sameInode = c.secondLink || c.child == Child::mountedOver;
        const std::string before = identityOf(holder, sameInode);
        const std::optional<std::string> answer = runInChild([&]() -> std::string {
            if (c.child == Child::mountedOver &&
                (!privateMounts() || ::mount(mounted.c_str(), book.c_str(), nullptr, MS_BIND, nullptr) != 0))
                return "no mount";
            if (c.child == Child::folderRulesApply) lowerCapabilities({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER});
            if (c.child == Child::mayNotGiveAway) lowerCapabilities({CAP_CHOWN});
            return commitThrough(book, "new content, longer than the old");
        });
        ASSERT_TRUE(answer.has_value());
        if (*answer == "no mount") {
            orvel::test::machineAble(false, "a private mount namespace");
            continue;
        }
        EXPECT_EQ("committed", *answer);
        const std::string content = "new content, longer than the old";
        EXPECT_EQ(Bytes(content.begin(), content.end()), readFile(holder));
        if (c.secondLink) {
            EXPECT_EQ(readFile(holder), readFile(root / "other-name.xlsx"));
        }
        EXPECT_EQ(before, identityOf(holder, sameInode));
        EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator())) << "no temporary file left";
        ::chmod(dir.c_str(), 0755);
    }
}

TEST(AtomicFileTarget, ACommitKeepsTheFilesOwnerAttributesAndLinks) {
    commitsKeepTheFile(false);
}

TEST(AtomicFileTarget, ACommitKeepsAnotherUsersFileAsTheirs) {
    if (!mayGiveFilesAway()) GTEST_SKIP() << "only root makes files of another owner";
    commitsKeepTheFile(true);
}

// Where the new content is written into the file itself, a disk that fills
// part way has the old bytes put back: the same file, as it was, nothing
// beside it.
TEST(AtomicFileTarget, AFailedWriteIntoTheFileItselfPutsTheOldBytesBack) {
    const fs::path dir = freshFolder("small-disk");
    const std::optional<std::string> answer = runInChild([&]() -> std::string {
        // 64 KB: room for the new content and a copy of the old, not for the
        // file to grow to the new content as well.
        if (!privateMounts() || ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
            return "no mount";
        const fs::path book = dir / "Book.xlsx";
        const Bytes old = randomBytes(8 * 1024, 3);
        writeFile(book, old);
        if (::link(book.c_str(), (dir / "other.xlsx").c_str()) != 0) return "no link";
        const std::string before = identityOf(book, true);
        const std::string outcome = commitThrough(book, std::string(32 * 1024, 'n'));
        std::string left;
        for (const auto& entry : fs::directory_iterator(dir)) left += " " + entry.path().filename().string();
        return outcome + (readFile(book) == old ? " | old" : " | changed") +
               (identityOf(book, true) == before ? " same" : " other") + " |" + left;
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

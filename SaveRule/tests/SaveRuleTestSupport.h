#pragma once

// What the tests of the save rule and of its callers share, plain C++ and
// POSIX: a save that really fails or meets a person's rules (a child process
// that lowers root's capabilities, a small disk or a file mounted over seen
// by it alone), and what makes a file the file it is besides its bytes.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace saverule::test {

// Runs `work` in a forked copy of this process; what it returned, or nullopt
// when the child died. The child ends with _exit, so none of the copied
// objects' destructors runs there. No assertions in `work`.
inline std::optional<std::string> runInChild(const std::function<std::string()>& work) {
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
    for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        answer.append(chunk, std::size_t(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
}

// In a child: lowers the capabilities named, so that root meets the rules a
// person meets.
inline void lowerCapabilities(std::initializer_list<int> capabilities) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ::syscall(SYS_capget, &header, data);
    for (const int capability : capabilities) data[capability / 32].effective &= ~(1u << (capability % 32));
    ::syscall(SYS_capset, &header, data);
}

// In a child: mounts no other process sees (in a user namespace of its own
// when not root). False where the machine allows none.
inline bool privateMounts() {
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

// In a child: a small empty disk of `kilobytes` over `folder`, seen by this
// process alone. False where the machine allows no such mount.
inline bool mountSmallDisk(const std::string& folder, int kilobytes) {
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    return privateMounts() &&
           ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

// In a child: the file `over` mounted on the file `path` (a bind mount), seen
// by this process alone. False where the machine allows no such mount.
inline bool mountFileOver(const std::string& over, const std::string& path) {
    return privateMounts() && ::mount(over.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// What makes a file the file it is, beyond its bytes.
struct Identity {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    std::map<std::string, std::string> attributes;
    bool operator==(const Identity&) const = default;
};

inline Identity identityOf(const std::string& path) {
    Identity identity;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return identity;
    identity = {status.st_uid, status.st_gid, mode_t(status.st_mode & 07777), status.st_ino, status.st_nlink, {}};
    char names[4096];
    const ssize_t size = ::listxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t length = ::getxattr(path.c_str(), names + at, value, sizeof value);
        identity.attributes[names + at] = std::string(value, length < 0 ? 0 : std::size_t(length));
    }
    return identity;
}

inline std::ostream& operator<<(std::ostream& out, const Identity& identity) {
    out << identity.owner << ":" << identity.group << " " << std::oct << identity.mode << std::dec << " inode "
        << identity.inode << " links " << identity.links;
    for (const auto& [name, value] : identity.attributes) out << " " << name << " (" << value.size() << " bytes)";
    return out;
}

// An access ACL as the kernel stores it: the file's owner, group and others,
// one more user who may read and write, and the mask.
inline std::string accessListGranting(std::uint32_t user) {
    std::string list;
    const auto put = [&list](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) list.push_back(char((value >> (8 * i)) & 0xff));
    };
    put(2, 4);  // version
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

// Another user, for files root gives away.
inline constexpr uid_t someoneElse = 12345;

// Whether this process may give a file in `folder` to another user (root,
// but not root of a user namespace that maps no other user).
inline bool mayGiveFilesAway(const std::string& folder) {
    const std::string probe = folder + "/.owner-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    const bool given = ::chown(probe.c_str(), someoneElse, someoneElse) == 0;
    ::unlink(probe.c_str());
    return given;
}

}  // namespace saverule::test

#pragma once

#include "OrvelBramil/Foundation/AtomicFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvel::test {

// Writes that really fail, the same way whether the tests run as root or
// not: root ignores folder permissions, so the capabilities that let it are
// lowered, and a full disk or a file-size limit is made in a child process.

// The capabilities named are lowered for this thread until the guard ends,
// so a test running as root meets the rules a person meets.
class CapabilitiesLowered {
public:
    explicit CapabilitiesLowered(std::initializer_list<int> capabilities) {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (const int capability : capabilities)
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        ::syscall(SYS_capset, &header_, lowered);
    }
    ~CapabilitiesLowered() { ::syscall(SYS_capset, &header_, saved_); }
    CapabilitiesLowered(const CapabilitiesLowered&) = delete;
    CapabilitiesLowered& operator=(const CapabilitiesLowered&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// Folder permissions (and a sticky folder's rule) bind this thread even when
// it runs as root: the capabilities that override them are lowered until the
// guard ends.
class FolderPermissionsApply : public CapabilitiesLowered {
public:
    FolderPermissionsApply() : CapabilitiesLowered({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {}
};

// Runs `work` in a forked copy of this process and returns what it returned,
// or nullopt when the child died. The child ends with _exit: no destructor of
// the copied objects runs there (a buffer would write its draft). Keep
// assertions out of `work`; the parent checks what it returns.
inline std::optional<QByteArray> runInChild(const std::function<QByteArray()>& work) {
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(channel[0]);
        const QByteArray answer = work();
        const char* data = answer.constData();
        qsizetype left = answer.size();
        while (left > 0) {
            const ssize_t n = ::write(channel[1], data, size_t(left));
            if (n <= 0)
                ::_exit(2);
            data += n;
            left -= n;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray answer;
    char chunk[4096];
    for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        answer.append(chunk, n);
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return answer;
}

// In a child: no file it writes grows past `bytes`; a write past that fails
// with EFBIG, as the application's start-up makes it, instead of killing the
// process.
inline void limitFileSize(rlim_t bytes) {
    orvel::failWritesPastTheFileSizeLimit();
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// In a child: a mount namespace of its own (in a user namespace of its own
// when not root), whose mounts no other process sees. False where the
// machine allows no such namespace.
inline bool privateMounts() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS | (uid != 0 ? CLONE_NEWUSER : 0)) != 0)
        return false;
    if (uid != 0) {
        const auto put = [](const char* file, const QByteArray& text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In a child: mounts a small empty file system of `kilobytes` over `folder`,
// seen by this process alone. False where the machine allows no such mount.
inline bool mountSmallDisk(const QString& folder, int kilobytes) {
    if (!privateMounts())
        return false;
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                   options.constData()) == 0;
}

// In a child: the file `over` is mounted on the file `path` (a bind mount),
// seen by this process alone. False where the machine allows no such mount.
inline bool mountFileOver(const QString& over, const QString& path) {
    return privateMounts() && ::mount(QFile::encodeName(over).constData(), QFile::encodeName(path).constData(),
                                      nullptr, MS_BIND, nullptr) == 0;
}

// Fills the disk that holds `folder` with one file; true once a write found
// it full.
inline bool fillDisk(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    bool full = false;
    while (!full) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        full = n < 0 && errno == ENOSPC;
        if (n < 0 && !full)
            break;
    }
    // What a partly written block left over: fill the last bytes too.
    while (::write(fd, "f", 1) == 1) {
    }
    ::close(fd);
    return full;
}

}  // namespace orvel::test

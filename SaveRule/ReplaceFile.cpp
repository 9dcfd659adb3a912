#include "SaveRule/ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace saverule {

namespace {

std::function<void(const char*)>& syncObserver() {
    static std::function<void(const char*)> observer;
    return observer;
}

int orEIO(int error) { return error != 0 ? error : EIO; }

// The names of the extended attributes of the file at `path` (or, with
// `fd` >= 0, of the open file); false where they cannot be listed. A disk
// that keeps no attributes lists none.
bool attributeNames(const char* path, int fd, std::vector<std::string>& names) {
    names.clear();
    for (;;) {
        const ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        std::string list(std::size_t(size), '\0');
        const ssize_t listed =
            fd >= 0 ? ::flistxattr(fd, list.data(), list.size()) : ::listxattr(path, list.data(), list.size());
        if (listed < 0) {
            if (errno == ERANGE)  // one was added meanwhile
                continue;
            return false;
        }
        for (std::size_t at = 0; at < std::size_t(listed);) {
            const std::string name(list.c_str() + at);
            at += name.size() + 1;
            if (!name.empty())
                names.push_back(name);
        }
        return true;
    }
}

// Gives the new file open as `fd` the owner, group and extended attributes
// (its ACL among them) of the file `replaced` at `target`, and drops those
// the folder gave it that the old file lacks. False where one of them cannot
// be carried over: this process may not give a file away, or may not set an
// attribute of that name.
bool carryIdentity(int fd, const char* target, const struct stat& replaced) {
    struct stat created {};
    if (::fstat(fd, &created) != 0)
        return false;
    if ((created.st_uid != replaced.st_uid || created.st_gid != replaced.st_gid) &&
        ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0)
        return false;
    std::vector<std::string> kept;
    std::vector<std::string> given;
    if (!attributeNames(target, -1, kept) || !attributeNames(nullptr, fd, given))
        return false;
    for (const std::string& name : given) {
        if (std::find(kept.begin(), kept.end(), name) == kept.end() && ::fremovexattr(fd, name.c_str()) != 0)
            return false;
    }
    for (const std::string& name : kept) {
        const ssize_t length = ::getxattr(target, name.c_str(), nullptr, 0);
        if (length < 0)
            return false;
        std::string value(std::size_t(length), '\0');
        const ssize_t read = ::getxattr(target, name.c_str(), value.data(), value.size());
        if (read < 0 || ::fsetxattr(fd, name.c_str(), value.data(), std::size_t(read), 0) != 0)
            return false;
    }
    return true;
}

// Copies the whole of `from` over `to`, both from their first byte: 0, or
// the errno of the failed read or write.
int copyFromStart(int from, int to) {
    constexpr std::size_t piece = 1 << 20;
    const std::unique_ptr<char[]> buffer(new char[piece]);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(from, buffer.get(), piece, at);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return orEIO(errno);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t put = ::pwrite(to, buffer.get() + done, std::size_t(n - done), at + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return orEIO(errno);
            done += put;
        }
        at += n;
    }
}

// Writes the new content, which `source` holds whole, into the file at
// `target` itself, so it stays the file it is (its inode, owner, attributes,
// other names, a mount on it): a copy of its old bytes is made beside it and
// flushed first, the new bytes are written over the old and the rest cut
// off, and a failure on the way puts the old bytes back. The copy goes once
// the file holds the new bytes or the old ones again; where even putting them
// back failed, it stays beside the file as its one whole copy. The errno, or 0.
int writeIntoFile(int source, const char* target) {
    const int fd = ::open(target, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat old {};
    struct stat fresh {};
    rlimit limit {};
    int failure = 0;
    if (::fstat(fd, &old) != 0 || ::fstat(source, &fresh) != 0)
        failure = orEIO(errno);
    else if (!S_ISREG(old.st_mode))
        failure = EINVAL;
    // A write stopped by the limit would stop the old bytes' return too.
    else if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
             rlim_t(std::max(old.st_size, fresh.st_size)) > limit.rlim_cur)
        failure = EFBIG;
    const std::string path(target);
    const std::size_t slash = path.rfind('/');
    std::string aside = slash == std::string::npos ? "." + path + ".XXXXXX"
                                                   : path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    // mkostemp makes it 0600: the old bytes are no one else's to read meanwhile.
    int copy = -1;
    if (failure == 0) {
        copy = ::mkostemp(aside.data(), O_CLOEXEC);
        if (copy < 0)
            failure = errno;
    }
    if (failure == 0) {
        failure = copyFromStart(fd, copy);
        if (failure == 0 && ::fsync(copy) != 0)
            failure = orEIO(errno);
    }
    bool keepCopy = false;
    if (failure == 0) {
        failure = copyFromStart(source, fd);
        if (failure == 0 && ::ftruncate(fd, fresh.st_size) != 0)
            failure = orEIO(errno);
        if (failure == 0)
            failure = syncFile(fd, target);
        if (failure != 0)
            keepCopy = copyFromStart(copy, fd) != 0 || ::ftruncate(fd, old.st_size) != 0 || ::fsync(fd) != 0;
    }
    if (copy >= 0) {
        if (!keepCopy)
            removeGiven(aside.c_str(), copy);
        ::close(copy);
    }
    ::close(fd);
    return failure;
}

// A rename that a writable file refuses: a sticky folder keeps others from
// replacing a file they may write, and a file mounted over cannot be replaced.
bool renameRefusesAWritableFile(int error) {
    return error == EPERM || error == EACCES || error == EBUSY || error == EXDEV;
}

}  // namespace

std::optional<struct stat> replacedFile(const char* target) {
    struct stat replaced {};
    if (::stat(target, &replaced) != 0 || !S_ISREG(replaced.st_mode))
        return std::nullopt;
    return replaced;
}

mode_t lessUmask(mode_t mode) {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0)
                return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
        return mode_t(022);
    }();
    return mode & ~mask;
}

// Root may write anything, so a file nobody may write counts as read-only for
// root as well: the person marked it so.
bool isReadOnly(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0)
        return false;
    return (status.st_mode & 0222) == 0 || ::access(path, W_OK) != 0;
}

int putInPlace(int fd, const char* written, const char* target, mode_t mode,
               const std::optional<struct stat>& replaced, bool& renamed) {
    renamed = false;
    const bool keepsIdentity = !replaced || (replaced->st_nlink == 1 && carryIdentity(fd, target, *replaced));
    if (keepsIdentity) {
        // After the owner: a new owner would clear the set-ID bits.
        ::fchmod(fd, mode);
        if (const int failure = syncFile(fd, target))
            return failure;
        if (::rename(written, target) == 0) {
            renamed = true;
            return 0;
        }
        if (!replaced || !renameRefusesAWritableFile(errno))
            return orEIO(errno);
    }
    return writeIntoFile(fd, target);
}

void removeGiven(const char* name, int fd) {
    if (::unlink(name) != 0 && (errno == EPERM || errno == EACCES) && ::fchown(fd, ::geteuid(), ::getegid()) == 0)
        ::unlink(name);
}

int syncFile(int fd, const char* path) {
    if (const auto& observer = syncObserver())
        observer(path);
    return ::fsync(fd) == 0 ? 0 : orEIO(errno);
}

void flushFolderOf(const char* path, bool isFolder) {
    std::string folder(path);
    if (!isFolder) {
        const std::size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    syncFile(fd, folder.c_str());
    ::close(fd);
}

std::string englishReason(int error) {
    static const locale_t plain = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    std::string reason = plain ? ::strerror_l(error, plain) : std::strerror(error);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
        reason[0] = char(reason[0] - 'A' + 'a');
    return reason;
}

std::string writeFailureReason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        // A save writes beside the file first (the new version, or a copy of
        // the old where the file is written into), so the folder must take a
        // new file even where the file itself may be written; a file that may
        // not be written is refused before this.
        return " because its folder can\u2019t be written to";
    case ENOSPC: return " because the disk is full";
    case EDQUOT: return " because your share of the disk is used up";
    case EROFS: return " because the disk it is on is read-only";
    case EFBIG: return " because it would be larger than the disk allows for one file";
    case ENOENT:
    case ENOTDIR: return " because its folder no longer exists";
    case ENAMETOOLONG: return " because its name is too long for the disk";
    case EIO: return " because the disk reported an error";
    default: return ": " + englishReason(error);
    }
}

void setSyncObserver(std::function<void(const char* path)> observer) { syncObserver() = std::move(observer); }

}  // namespace saverule

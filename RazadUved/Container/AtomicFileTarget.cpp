#include "RazadUved/Container/AtomicFileTarget.h"

#include "RazadUved/Container/RandomUuid.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace razad {

namespace {
std::string lastComponent(const std::filesystem::path& path) { return path.filename().string(); }
// The process umask, read without changing it (umask(2) can only be read by
// setting it, which races with other threads creating files).
mode_t processUmask() {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
        return mode_t(022);
    }();
    return mask;
}
std::string folderName(const std::filesystem::path& folder) {
    std::filesystem::path p = std::filesystem::absolute(folder).lexically_normal();
    if (p.filename().empty()) p = p.parent_path();
    return p.filename().string();
}

// The names of the extended attributes of the file at `path` (or, with
// `fd` >= 0, of the open file); false where they cannot be listed. A disk
// that keeps none lists none.
bool attributeNames(const char* path, int fd, std::vector<std::string>& names) {
    names.clear();
    for (;;) {
        const ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;
        std::string list(std::size_t(size), '\0');
        const ssize_t listed = fd >= 0 ? ::flistxattr(fd, list.data(), list.size()) : ::listxattr(path, list.data(), list.size());
        if (listed < 0) {
            if (errno == ERANGE) continue;  // one was added meanwhile
            return false;
        }
        for (std::size_t at = 0; at < std::size_t(listed);) {
            const std::string name(list.c_str() + at);
            at += name.size() + 1;
            if (!name.empty()) names.push_back(name);
        }
        return true;
    }
}

// Gives the new file open as `fd` the owner, group and extended attributes
// (its ACL among them) of the file `replaced` at `target`, and drops those
// the folder gave it that the old file lacks. False where one cannot be
// carried over: this process may not give a file away or set an attribute.
bool carryIdentity(int fd, const char* target, const struct stat& replaced) {
    struct stat created {};
    if (::fstat(fd, &created) != 0) return false;
    if ((created.st_uid != replaced.st_uid || created.st_gid != replaced.st_gid) &&
        ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0)
        return false;
    std::vector<std::string> kept;
    std::vector<std::string> given;
    if (!attributeNames(target, -1, kept) || !attributeNames(nullptr, fd, given)) return false;
    for (const std::string& name : given) {
        if (std::find(kept.begin(), kept.end(), name) == kept.end() && ::fremovexattr(fd, name.c_str()) != 0)
            return false;
    }
    for (const std::string& name : kept) {
        const ssize_t length = ::getxattr(target, name.c_str(), nullptr, 0);
        if (length < 0) return false;
        std::string value(std::size_t(length), '\0');
        const ssize_t read = ::getxattr(target, name.c_str(), value.data(), value.size());
        if (read < 0 || ::fsetxattr(fd, name.c_str(), value.data(), std::size_t(read), 0) != 0) return false;
    }
    return true;
}

int orEIO(int error) { return error != 0 ? error : EIO; }

// Copies the whole of `from` over `to`, both from their first byte: 0, or
// the errno of the failed read or write.
int copyFromStart(int from, int to) {
    constexpr std::size_t piece = 1 << 20;
    const std::unique_ptr<char[]> buffer(new char[piece]);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(from, buffer.get(), piece, at);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return orEIO(errno);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t put = ::pwrite(to, buffer.get() + done, std::size_t(n - done), at + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return orEIO(errno);
            done += put;
        }
        at += n;
    }
}

// Removes the file `name` open as `fd`. In a sticky folder a file given to
// another owner may no longer be removed by this process: it is taken back
// first.
void removeGiven(const char* name, int fd) {
    if (::unlink(name) != 0 && (errno == EPERM || errno == EACCES) && ::fchown(fd, ::geteuid(), ::getegid()) == 0)
        ::unlink(name);
}

// Writes the new content, which `source` holds whole, into the file
// `destination` itself, so it stays the file it is (inode, owner,
// attributes, other names, a mount on it): a copy of its old bytes is made
// beside it and flushed first, the new bytes go over the old and the rest is
// cut off, and a failure on the way puts the old bytes back. The copy goes
// once the file holds the new bytes or the old ones again; where even
// putting them back failed, it stays beside the file as its one whole copy.
// The errno, or 0.
int writeIntoFile(int source, const std::filesystem::path& destination) {
    const int fd = ::open(destination.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat old {};
    struct stat fresh {};
    rlimit limit{};
    int failure = 0;
    if (::fstat(fd, &old) != 0 || ::fstat(source, &fresh) != 0)
        failure = orEIO(errno);
    else if (!S_ISREG(old.st_mode))
        failure = EINVAL;
    // A write stopped by the limit would stop the old bytes' return too.
    else if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
             rlim_t(std::max(old.st_size, fresh.st_size)) > limit.rlim_cur)
        failure = EFBIG;
    const std::filesystem::path folder = destination.parent_path().empty() ? "." : destination.parent_path();
    std::string aside = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
    int copy = -1;
    if (failure == 0) {
        copy = ::mkostemp(aside.data(), O_CLOEXEC);
        if (copy < 0) failure = errno;
    }
    if (failure == 0) {
        failure = copyFromStart(fd, copy);
        if (failure == 0 && ::fsync(copy) != 0) failure = orEIO(errno);
    }
    bool keepCopy = false;
    if (failure == 0) {
        failure = copyFromStart(source, fd);
        if (failure == 0 && ::ftruncate(fd, fresh.st_size) != 0) failure = orEIO(errno);
        if (failure == 0 && ::fsync(fd) != 0) failure = orEIO(errno);
        if (failure != 0)
            keepCopy = copyFromStart(copy, fd) != 0 || ::ftruncate(fd, old.st_size) != 0 || ::fsync(fd) != 0;
    }
    if (copy >= 0) {
        if (!keepCopy) ::unlink(aside.c_str());
        ::close(copy);
    }
    ::close(fd);
    return failure;
}

// A rename that a writable file refuses: a sticky folder keeps others from
// replacing a file they may write, and a file mounted over cannot be replaced.
bool renameRefusesAWritableFile(int error) { return error == EPERM || error == EACCES || error == EBUSY || error == EXDEV; }

}  // namespace

AtomicFileTarget::AtomicFileTarget(const std::filesystem::path& destination) : destination_(destination) {
    const std::string name = lastComponent(destination_);
    struct stat status {};
    if (::lstat(destination_.c_str(), &status) == 0) {
        if (S_ISLNK(status.st_mode)) {
            throw SheetError::ioFailure(name +
                                        " is a symbolic link; writing it would replace the link rather than what it "
                                        "points at");
        }
        if (S_ISDIR(status.st_mode)) throw SheetError::ioFailure(name + " is a directory, not a file to write");
        // The rename would replace a file its owner keeps from being written:
        // nobody may write it (root included), or this process may not.
        if ((status.st_mode & 0222) == 0 || ::access(destination_.c_str(), W_OK) != 0)
            throw SheetError::ioFailure(name + " is read-only; it is left as it is");
    }
    const std::filesystem::path folder = destination_.parent_path();
    const std::filesystem::path folderForOpen = folder.empty() ? std::filesystem::path(".") : folder;
    int error = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::filesystem::path candidate = folderForOpen / ("." + name + ".gridwell-" + makeUpperUuidText());
        // Private while it is written: the commit gives it the permissions it keeps.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            url_ = candidate;
            return;
        }
        error = errno;
        if (error != EEXIST) break;
    }
    throw SheetError::ioFailure("cannot write beside " + name + " in " +
                                folderName(folderForOpen) + ": " +
                                std::strerror(error));
}

int AtomicFileTarget::openForWriting() const {
    const int fd = ::open(url_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw SheetError::ioFailure("cannot open " + lastComponent(destination_) + " for writing");
    return fd;
}

void AtomicFileTarget::commit() {
    if (faults.commit) {
        firedFaults_.push_back("commit");
        throw *faults.commit;
    }
    if (!reserved_) return;
    const auto failure = [&](int error) {
        return SheetError::ioFailure("cannot replace " + lastComponent(destination_) + ": " + std::strerror(error));
    };
    const int fd = ::open(url_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw failure(errno);
    struct stat old {};
    const bool replacing = ::stat(destination_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // The new content reaches the disk before it replaces the old. Where the
    // new file can be the old one again (owner, group, attributes, then the
    // permissions, which a new owner would clear of their set-ID bits) and
    // nothing else names the old one, it is renamed over it; otherwise, or
    // where the rename is refused, it is written into the old file.
    int error = 0;
    bool renamed = false;
    if (!replacing || (old.st_nlink == 1 && carryIdentity(fd, destination_.c_str(), old))) {
        ::fchmod(fd, replacing ? old.st_mode & 07777 : 0666 & ~processUmask());
        if (::fsync(fd) != 0)
            error = orEIO(errno);
        else if (::rename(url_.c_str(), destination_.c_str()) == 0)
            renamed = true;
        else if (!replacing || !renameRefusesAWritableFile(errno))
            error = orEIO(errno);
    }
    if (!renamed && error == 0) {
        error = writeIntoFile(fd, destination_);
        if (error == 0) removeGiven(url_.c_str(), fd);
    }
    // Left for discard(), which this process must be able to remove.
    if (error != 0) ::fchown(fd, ::geteuid(), ::getegid());
    ::close(fd);
    if (error != 0) throw failure(error);
    reserved_ = false;
    const std::filesystem::path folder = destination_.parent_path().empty() ? "." : destination_.parent_path();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);  // the rename itself; a failure here loses nothing already renamed
        ::close(dir);
    }
}

void AtomicFileTarget::discard() {
    if (!reserved_) return;
    if (faults.discard) {
        firedFaults_.push_back("discard");
        throw *faults.discard;
    }
    if (::unlink(url_.c_str()) == 0 || errno == ENOENT) {
        reserved_ = false;
        return;
    }
    throw SheetError::ioFailure("cannot remove the unfinished " + lastComponent(url_) + ": " + std::strerror(errno));
}

void AtomicFileTarget::discardQuietly() noexcept {
    try {
        discard();
    } catch (...) {
    }
}

}  // namespace razad

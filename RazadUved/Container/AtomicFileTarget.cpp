#include "RazadUved/Container/AtomicFileTarget.h"

#include "RazadUved/Container/RandomUuid.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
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

void AtomicFileTarget::commit() {
    if (faults.commit) {
        firedFaults_.push_back("commit");
        throw *faults.commit;
    }
    if (!reserved_) return;
    // The new content reaches the disk before it replaces the old, and keeps
    // the permissions the person gave the file it replaces (a new file gets
    // what the umask leaves of 0666).
    const int fd = ::open(url_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat old {};
        ::fchmod(fd, ::stat(destination_.c_str(), &old) == 0 ? old.st_mode & 07777 : 0666 & ~processUmask());
        if (::fsync(fd) != 0) {
            const int error = errno;
            ::close(fd);
            throw SheetError::ioFailure("cannot replace " + lastComponent(destination_) + ": " + std::strerror(error));
        }
        ::close(fd);
    }
    if (::rename(url_.c_str(), destination_.c_str()) != 0) {
        throw SheetError::ioFailure("cannot replace " + lastComponent(destination_) + ": " + std::strerror(errno));
    }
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

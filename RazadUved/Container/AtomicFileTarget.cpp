/*
 * Writes a file by filling a hidden sibling and then putting it in the destination's place, so the
 * old content stays until the new is complete. The constructor checks the destination and creates
 * the sibling, openForWriting() hands out descriptors to it, and then either commit() or discard()
 * ends its life. Both do their work only while reserved_ is set and clear it on success, so a
 * discard() after a successful commit() does nothing.
 */
#include "RazadUved/Container/AtomicFileTarget.h"

#include "RazadUved/Container/RandomUuid.h"
#include "SaveRule/ReplaceFile.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace razad {

namespace {
std::string lastComponent(const std::filesystem::path& path) { return path.filename().string(); }
std::string folderName(const std::filesystem::path& folder) {
    std::filesystem::path p = std::filesystem::absolute(folder).lexically_normal();
    // A trailing slash leaves an empty filename: "/data/out/" steps up to "/data/out" and yields
    // "out".
    if (p.filename().empty()) p = p.parent_path();
    return p.filename().string();
}
}  // namespace

AtomicFileTarget::AtomicFileTarget(const std::filesystem::path& destination) : destination_(destination) {
    const std::string name = lastComponent(destination_);
    struct stat status {};
    // lstat does not follow links, so a link is seen as itself; when it fails, as for a new file,
    // these checks are skipped.
    if (::lstat(destination_.c_str(), &status) == 0) {
        if (S_ISLNK(status.st_mode)) {
            throw SheetError::ioFailure(name +
                                        " is a symbolic link; writing it would replace the link rather than what it "
                                        "points at");
        }
        if (S_ISDIR(status.st_mode)) throw SheetError::ioFailure(name + " is a directory, not a file to write");
        // The rename would replace a file its owner keeps from being written.
        if (saverule::isReadOnly(destination_.c_str()))
            throw SheetError::ioFailure(name + " is read-only; it is left as it is");
    }
    const std::filesystem::path folder = destination_.parent_path();
    const std::filesystem::path folderForOpen = folder.empty() ? std::filesystem::path(".") : folder;
    int error = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Staying in the destination's folder keeps both names on one file system, which a rename
        // needs.
        const std::filesystem::path candidate = folderForOpen / ("." + name + ".gridwell-" + makeUpperUuidText());
        // Private while it is written: the commit gives it the permissions it keeps.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // The empty file alone holds the name, so the descriptor can go at once.
        if (fd >= 0) {
            ::close(fd);
            url_ = candidate;
            return;
        }
        error = errno;
        // Only a name collision is worth another UUID; other errors would recur.
        if (error != EEXIST) break;
    }
    throw SheetError::ioFailure("cannot write beside " + name + " in " + folderName(folderForOpen) +
                                saverule::writeFailureReason(error));
}

int AtomicFileTarget::openForWriting() const {
    // Without O_CREAT, a vanished sibling is an error rather than silently made anew. The caller
    // must close the descriptor.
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
        return SheetError::ioFailure("cannot replace " + lastComponent(destination_) +
                                     saverule::writeFailureReason(error));
    };
    const int fd = ::open(url_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw failure(errno);
    const std::optional<struct stat> replaced = saverule::replacedFile(destination_.c_str());
    // The mask drops the file type bits: 0100640 becomes 0640.
    const mode_t mode = replaced ? replaced->st_mode & 07777 : saverule::lessUmask(0666);
    bool renamed = false;
    const int error = saverule::putInPlace(fd, url_.c_str(), destination_.c_str(), mode, replaced, renamed);
    // Success without a rename leaves the sibling under its own name, so it is removed here.
    if (!renamed && error == 0) saverule::removeGiven(url_.c_str(), fd);
    // Left for discard(), which this process must be able to remove.
    if (error != 0) ::fchown(fd, ::geteuid(), ::getegid());
    ::close(fd);
    if (error != 0) throw failure(error);
    // Cleared only after success, so a throw above leaves the sibling for discard() to remove.
    reserved_ = false;
    // The rename itself; a failure here loses nothing already renamed.
    saverule::flushFolderOf(std::filesystem::absolute(destination_).c_str());
}

void AtomicFileTarget::discard() {
    if (!reserved_) return;
    if (faults.discard) {
        firedFaults_.push_back("discard");
        throw *faults.discard;
    }
    // A sibling already gone counts as removed.
    if (::unlink(url_.c_str()) == 0 || errno == ENOENT) {
        reserved_ = false;
        return;
    }
    throw SheetError::ioFailure("cannot remove the unfinished " + lastComponent(url_) + ": " + saverule::englishReason(errno));
}

// Swallows a failed removal, leaving reserved_ set so that discard() can be tried again.
void AtomicFileTarget::discardQuietly() noexcept {
    try {
        discard();
    } catch (...) {
    }
}

}  // namespace razad

#include "OrvelBramil/Foundation/AtomicFile.h"

#include "OrvelBramil/Foundation/SystemPath.h"
#include "SaveRule/ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel {

namespace {

bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

std::function<void(const QString&)>& syncObserver() {
    static std::function<void(const QString&)> observer;
    return observer;
}

// Flushes an open file's bytes to disk; `path` only names it for the observer.
bool syncDescriptor(int fd, const QString& path) { return saverule::syncFile(fd, systemPath(path)) == 0; }

// A rename or a new file is durable only once its folder's entry is: flushes
// the folder that holds `path`. Best effort: the change itself has been made,
// and some file systems cannot flush a folder at all.
void syncFolderOf(const QString& path) { flushFolder(QFileInfo(path).absolutePath()); }

// The regular file a person's document replaces, as it is before the save:
// nothing for the application's own files, nor where there is none yet.
std::optional<struct stat> replacedFile(FileAccess access, const QByteArray& target) {
    if (access != FileAccess::AsBefore)
        return std::nullopt;
    return saverule::replacedFile(target.constData());
}

// What a file written here may show: Private from creation, a person's
// document what the file it replaces shows.
mode_t modeFor(FileAccess access, const std::optional<struct stat>& replaced) {
    if (replaced)
        return replaced->st_mode & 07777;
    return access == FileAccess::Private ? 0600 : saverule::lessUmask(0644);
}

int orEIO(int error) { return error != 0 ? error : EIO; }

// The new content of a file, written beside it.
struct Beside {
    QString path;          // the file replaced, absolute
    QByteArray target;     // the same, encoded
    QByteArray temporary;  // ".<name>.XXXXXX" in its folder
    int fd = -1;
};

// Creates the temporary file beside `path`; mkostemp makes it 0600, so no one
// else reads it before finishBeside() gives it its permissions. The errno, or 0.
int openBeside(const QString& path, Beside& beside) {
    const QFileInfo info(path);
    beside.path = info.absoluteFilePath();
    beside.target = systemPath(beside.path);
    beside.temporary = systemPath(info.absolutePath()) + "/." + systemPath(info.fileName()) + ".XXXXXX";
    beside.fd = ::mkostemp(beside.temporary.data(), O_CLOEXEC);
    return beside.fd < 0 ? errno : 0;
}

// Removes the temporary file and closes it.
void removeBeside(Beside& beside) {
    saverule::removeGiven(beside.temporary.constData(), beside.fd);
    ::close(beside.fd);
    beside.fd = -1;
}

// Ends a write beside the target: unless `failure` already says it failed,
// the new content takes the target's place (saverule::putInPlace) and the
// folder is flushed; the temporary file goes unless it was renamed. The errno
// of the first failure, or 0.
int finishBeside(Beside& beside, mode_t mode, int failure, const std::optional<struct stat>& replaced) {
    bool renamed = false;
    if (failure == 0)
        failure = saverule::putInPlace(beside.fd, beside.temporary.constData(), beside.target.constData(), mode,
                                       replaced, renamed);
    if (renamed) {
        if (::close(beside.fd) != 0 && failure == 0)
            failure = errno;
    } else {
        removeBeside(beside);
    }
    if (failure == 0)
        syncFolderOf(beside.path);
    return failure;
}

// Copies [begin, end) of `from` to the same place in `to`: in the kernel where
// the file systems can (copy_file_range), else by reads and writes. 0, or the
// errno of the failed read (`reading` set) or write.
int copyStretch(int from, int to, off_t begin, off_t end, bool& reading, const std::atomic<bool>* cancelled,
                bool& inKernel, std::unique_ptr<char[]>& buffer) {
    // Large enough that a big file costs few calls, small enough that a
    // cancelled copy stops soon and a buffer is nothing beside the file.
    constexpr off_t piece = 1 << 20;
    while (begin < end) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return ECANCELED;
        const size_t wanted = size_t(std::min(end - begin, inKernel ? 16 * piece : piece));
        if (inKernel) {
            loff_t in = begin;
            loff_t out = begin;
            const ssize_t n = ::copy_file_range(from, &in, to, &out, wanted, 0);
            if (n > 0) {
                begin += n;
                continue;
            }
            if (n == 0)
                return 0;  // the source got shorter: the rest stays a hole
            if (errno == EINTR)
                continue;
            // Across file systems, or one that cannot: reads and writes, which
            // also tell which side a real failure is on.
            inKernel = false;
            continue;
        }
        if (!buffer)
            buffer.reset(new char[size_t(piece)]);
        const ssize_t n = ::pread(from, buffer.get(), wanted, begin);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reading = true;
            return orEIO(errno);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(to, buffer.get() + done, size_t(n - done), begin + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                reading = false;
                return orEIO(errno);
            }
            done += w;
        }
        begin += n;
    }
    return 0;
}

// Copies the first `size` bytes of `from` into the empty file `to`, leaving
// its holes holes: the copy is made `size` long first, and then only the
// stretches that hold data (SEEK_DATA, SEEK_HOLE) are copied into it, so that
// a sparse file of gigabytes costs the blocks it uses, not its length. A file
// system that knows no holes has its whole length copied. 0, or the errno of
// the failed read (`reading` set) or write; ECANCELED once `cancelled` is set.
int copyDescriptor(int from, int to, off_t size, bool& reading, const std::atomic<bool>* cancelled) {
    if (::ftruncate(to, size) != 0) {
        reading = false;
        return orEIO(errno);
    }
    bool inKernel = true;
    std::unique_ptr<char[]> buffer;
    bool holes = true;
    for (off_t at = 0; at < size;) {
        off_t data = at;
        off_t end = size;
        if (holes) {
            data = ::lseek(from, at, SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                return 0;  // a hole to the end
            if (data < 0) {
                holes = false;
                data = at;
            } else {
                const off_t hole = ::lseek(from, data, SEEK_HOLE);
                end = hole < 0 ? size : std::min(hole, size);
            }
        }
        if (data >= size)
            return 0;
        if (const int failure = copyStretch(from, to, data, end, reading, cancelled, inKernel, buffer))
            return failure;
        at = end;
    }
    return 0;
}

}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access, int* error) {
    Beside beside;
    int failure = openBeside(path, beside);
    if (failure == 0) {
        const std::optional<struct stat> replaced = replacedFile(access, beside.target);
        const int written = writeAll(beside.fd, bytes.constData(), bytes.size()) ? 0 : orEIO(errno);
        failure = finishBeside(beside, modeFor(access, replaced), written, replaced);
    }
    if (failure != 0 && error)
        *error = orEIO(failure);
    return failure == 0;
}

bool copyFileAtomically(const QString& source, const QString& path, CopyFailure* failure, const CopyBounds& bounds) {
    const auto fail = [failure](int code, bool reading) {
        if (failure)
            *failure = {orEIO(code), reading};
        return false;
    };
    // Non-blocking, so a FIFO without a writer is refused rather than waited on.
    const int from =
        ::open(systemPath(source).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (from < 0)
        return fail(errno, true);
    struct stat status {};
    const bool statted = ::fstat(from, &status) == 0;
    if (!statted || !S_ISREG(status.st_mode)) {
        const int code = statted ? EINVAL : errno;
        ::close(from);
        return fail(code, true);
    }
    if (status.st_size > bounds.maxBytes) {
        ::close(from);
        return fail(EFBIG, true);
    }
    ::fcntl(from, F_SETFL, ::fcntl(from, F_GETFL) & ~O_NONBLOCK);
    Beside beside;
    int code = openBeside(path, beside);
    bool reading = false;
    if (code == 0)
        code = finishBeside(beside, saverule::lessUmask(status.st_mode & 0777),
                            copyDescriptor(from, beside.fd, status.st_size, reading, bounds.cancelled), std::nullopt);
    ::close(from);
    return code == 0 || fail(code, reading);
}

bool moveFileIntoPlace(const QString& written, const QString& path, FileAccess access, int* error) {
    const QString target = QFileInfo(path).absoluteFilePath();
    const QByteArray encodedTarget = systemPath(target);
    const QByteArray encodedWritten = systemPath(written);
    const int fd = ::open(encodedWritten.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int failure = fd < 0 ? errno : 0;
    struct stat status {};
    if (failure == 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)))
        failure = EINVAL;
    bool renamed = false;
    if (failure == 0) {
        const std::optional<struct stat> replaced = replacedFile(access, encodedTarget);
        failure = saverule::putInPlace(fd, encodedWritten.constData(), encodedTarget.constData(),
                                       modeFor(access, replaced), replaced, renamed);
    }
    // Written into the file itself: what the other program wrote has served.
    if (failure == 0 && !renamed)
        saverule::removeGiven(encodedWritten.constData(), fd);
    if (fd >= 0 && ::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        if (error)
            *error = orEIO(failure);
        return false;
    }
    syncFolderOf(target);
    return true;
}

void flushFolder(const QString& folder) {
    saverule::flushFolderOf(systemPath(QFileInfo(folder).absoluteFilePath()).constData(), true);
}

// In this system's words, or the system's own after a colon (the shared save rule's).
QString writeFailureReason(int error) { return QString::fromStdString(saverule::writeFailureReason(error)); }

QString saveFailureSentence(const QString& name, int error) {
    return QStringLiteral("The file \u201C%1\u201D couldn\u2019t be saved%2. Your changes stay in this tab.")
        .arg(name, writeFailureReason(error));
}

QString copyFailureReason(const CopyFailure& failure) {
    if (!failure.readingSource)
        return writeFailureReason(failure.error);
    switch (failure.error) {
    case ENOENT:
    case ENOTDIR: return QStringLiteral(" because it is no longer there");
    case EIO: return QStringLiteral(" because the disk it is on reported an error");
    default: return QStringLiteral(" because it can\u2019t be read");
    }
}

bool appendToFile(const QString& path, const QByteArray& bytes, FileAccess access, int* error) {
    const auto failed = [error](int why) {
        if (error)
            *error = why;
        return false;
    };
    const mode_t mode = access == FileAccess::Private ? 0600 : 0644;
    const int fd = ::open(systemPath(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return failed(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int why = S_ISREG(info.st_mode) ? errno : EINVAL;
        ::close(fd);
        return failed(why);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    bool ok = writeAll(fd, bytes.constData(), bytes.size());
    int why = ok ? 0 : orEIO(errno);
    // A write stopped part way (a full disk, a file-size limit) leaves part
    // of a line, which a reader would take for a damaged file. Nothing more
    // can be done when the cut fails: the append has failed already.
    if (!ok) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, info.st_size);
    }
    if (ok && !syncDescriptor(fd, absolute)) {
        ok = false;
        why = orEIO(errno);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = orEIO(errno);
    }
    if (!ok)
        return failed(why);
    // The folder too: the file may be new, and a line in a file whose name was
    // lost is lost with it.
    syncFolderOf(absolute);
    return true;
}

void removeUnfinishedSaves(const QString& folder, const QString& targetName) {
    // What writeFileAtomically names its temporary files (mkostemp's six characters).
    const QRegularExpression leftover(QStringLiteral("^\\.(%1)\\.[A-Za-z0-9]{6}$").arg(targetName));
    if (!leftover.isValid())
        return;
    const QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!entry.isSymLink() && entry.isFile() && leftover.match(entry.fileName()).hasMatch())
            QFile::remove(entry.filePath());
    }
}

namespace {

// Only its presence matters: a caught SIGXFSZ makes the write fail with EFBIG.
// Unlike SIG_IGN, a handler is not inherited by the programs started later.
void noteFileSizeLimit(int) {}

}  // namespace

void failWritesPastTheFileSizeLimit() {
    struct sigaction action {};
    action.sa_handler = noteFileSizeLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

namespace testhooks {

namespace {

// The save rule tells of its flushes in the file system's bytes.
void observeTheSaveRule() {
    if (syncObserver())
        saverule::setSyncObserver([](const char* path) { syncObserver()(pathFromSystem(path)); });
    else
        saverule::setSyncObserver({});
}

}  // namespace

ScopedSyncObserver::ScopedSyncObserver(std::function<void(const QString&)> observer)
    : previous_(std::move(syncObserver())) {
    syncObserver() = std::move(observer);
    observeTheSaveRule();
}
ScopedSyncObserver::~ScopedSyncObserver() {
    syncObserver() = std::move(previous_);
    observeTheSaveRule();
}

}  // namespace testhooks

}  // namespace orvel

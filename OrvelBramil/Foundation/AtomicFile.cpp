#include "OrvelBramil/Foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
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

// The process umask, read without changing it (umask(2) can only be read by
// setting it, which races with other threads creating files).
mode_t processUmask() {
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:"))
                    return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
            }
        }
        return mode_t(022);
    }();
    return mask;
}

std::function<void(const QString&)>& syncObserver() {
    static std::function<void(const QString&)> observer;
    return observer;
}

// Flushes an open file's bytes (or a folder's entries) to disk; `path` only
// names it for the observer.
bool syncDescriptor(int fd, const QString& path) {
    if (const auto& observer = syncObserver())
        observer(path);
    return ::fsync(fd) == 0;
}

// A rename or a new file is durable only once its folder's entry is: flushes
// the folder that holds `path`. Best effort: the change itself has been made,
// and some file systems cannot flush a folder at all.
void syncFolderOf(const QString& path) { flushFolder(QFileInfo(path).absolutePath()); }

// What a file written here may show: Private from creation, a person's
// document what the file it replaces shows.
mode_t modeFor(FileAccess access, const QByteArray& target) {
    struct stat replaced {};
    if (access == FileAccess::AsBefore && ::stat(target.constData(), &replaced) == 0)
        return replaced.st_mode & 07777;
    return access == FileAccess::Private ? 0600 : 0644 & ~processUmask();
}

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
    beside.target = QFile::encodeName(beside.path);
    beside.temporary = QFile::encodeName(info.absolutePath()) + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    beside.fd = ::mkostemp(beside.temporary.data(), O_CLOEXEC);
    return beside.fd < 0 ? errno : 0;
}

// Gives the file open as `fd` its `mode` (widened only now, never beyond it)
// and flushes it to disk. The errno, or 0.
int flushWritten(int fd, mode_t mode, const QString& path) {
    if (mode != 0600)
        ::fchmod(fd, mode);
    return syncDescriptor(fd, path) ? 0 : errno;
}

// Ends a write beside the target: unless `failure` already says it failed,
// the temporary file gets `mode`, is flushed, renamed over the target and the
// folder is flushed; otherwise (or when a step fails) the temporary file goes.
// The errno of the first failure, or 0.
int finishBeside(Beside& beside, mode_t mode, int failure) {
    if (failure == 0)
        failure = flushWritten(beside.fd, mode, beside.path);
    if (::close(beside.fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(beside.temporary.constData(), beside.target.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(beside.temporary.constData());
        return failure;
    }
    syncFolderOf(beside.path);
    return 0;
}

int orEIO(int error) { return error != 0 ? error : EIO; }

// Copies what `from` holds from its current position to its end into `to`: 0,
// or the errno of the failed read (`reading` set) or write.
int copyDescriptor(int from, int to, bool& reading) {
    // Large enough that a big file costs few calls, small enough to be
    // nothing beside the file itself.
    constexpr size_t piece = 1 << 20;
    const std::unique_ptr<char[]> buffer(new char[piece]);
    for (;;) {
        const ssize_t n = ::read(from, buffer.get(), piece);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reading = true;
            return orEIO(errno);
        }
        if (!writeAll(to, buffer.get(), n)) {
            reading = false;
            return orEIO(errno);
        }
    }
}

}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access, int* error) {
    Beside beside;
    int failure = openBeside(path, beside);
    if (failure == 0) {
        const int written = writeAll(beside.fd, bytes.constData(), bytes.size()) ? 0 : orEIO(errno);
        failure = finishBeside(beside, modeFor(access, beside.target), written);
    }
    if (failure != 0 && error)
        *error = orEIO(failure);
    return failure == 0;
}

bool copyFileAtomically(const QString& source, const QString& path, CopyFailure* failure) {
    const auto fail = [failure](int code, bool reading) {
        if (failure)
            *failure = {orEIO(code), reading};
        return false;
    };
    // Non-blocking, so a FIFO without a writer is refused rather than waited on.
    const int from =
        ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (from < 0)
        return fail(errno, true);
    struct stat status {};
    const bool statted = ::fstat(from, &status) == 0;
    if (!statted || !S_ISREG(status.st_mode)) {
        const int code = statted ? EINVAL : errno;
        ::close(from);
        return fail(code, true);
    }
    ::fcntl(from, F_SETFL, ::fcntl(from, F_GETFL) & ~O_NONBLOCK);
    Beside beside;
    int code = openBeside(path, beside);
    bool reading = false;
    if (code == 0)
        code = finishBeside(beside, status.st_mode & 0777 & ~processUmask(), copyDescriptor(from, beside.fd, reading));
    ::close(from);
    return code == 0 || fail(code, reading);
}

bool moveFileIntoPlace(const QString& written, const QString& path, FileAccess access, int* error) {
    const QString target = QFileInfo(path).absoluteFilePath();
    const QByteArray encodedTarget = QFile::encodeName(target);
    const int fd = ::open(QFile::encodeName(written).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int failure = fd < 0 ? errno : 0;
    struct stat status {};
    if (failure == 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)))
        failure = EINVAL;
    if (failure == 0)
        failure = flushWritten(fd, modeFor(access, encodedTarget), target);
    if (fd >= 0 && ::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(QFile::encodeName(written).constData(), encodedTarget.constData()) != 0)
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
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    const int fd = ::open(QFile::encodeName(absolute).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    syncDescriptor(fd, absolute);
    ::close(fd);
}

namespace {

// The system's own words for `error`, in English like the sentences around
// them.
QString englishReason(int error) {
    static const locale_t plain = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    QString reason = QString::fromLocal8Bit(plain ? ::strerror_l(error, plain) : ::strerror(error));
    if (!reason.isEmpty())
        reason[0] = reason[0].toLower();
    return reason;
}

// Why a write failed, as the end of a sentence that names the file: "
// because ..." in this system's words, or the system's own after a colon.
QString writeFailureReason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        // A save writes the new version beside the file and then replaces
        // it, so the folder must take a new file even where the file itself
        // may be written.
        return QStringLiteral(" because its folder can\u2019t be written to");
    case ENOSPC: return QStringLiteral(" because the disk is full");
    case EDQUOT: return QStringLiteral(" because your share of the disk is used up");
    case EROFS: return QStringLiteral(" because the disk it is on is read-only");
    case EFBIG: return QStringLiteral(" because it would be larger than the disk allows for one file");
    case ENOENT:
    case ENOTDIR: return QStringLiteral(" because its folder no longer exists");
    case ENAMETOOLONG: return QStringLiteral(" because its name is too long for the disk");
    case EIO: return QStringLiteral(" because the disk reported an error");
    default: return QStringLiteral(": ") + englishReason(error);
    }
}

}  // namespace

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

bool appendToFile(const QString& path, const QByteArray& bytes, FileAccess access) {
    const mode_t mode = access == FileAccess::Private ? 0600 : 0644;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    bool ok = writeAll(fd, bytes.constData(), bytes.size());
    // A write stopped part way (a full disk, a file-size limit) leaves part
    // of a line, which a reader would take for a damaged file.
    if (!ok && ::ftruncate(fd, info.st_size) != 0)
        ok = false;  // nothing more can be done; the append has failed already
    ok = ok && syncDescriptor(fd, absolute);
    ok = (::close(fd) == 0) && ok;
    // The folder too: the file may be new, and a line in a file whose name was
    // lost is lost with it.
    if (ok)
        syncFolderOf(absolute);
    return ok;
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

ScopedSyncObserver::ScopedSyncObserver(std::function<void(const QString&)> observer)
    : previous_(std::move(syncObserver())) {
    syncObserver() = std::move(observer);
}
ScopedSyncObserver::~ScopedSyncObserver() { syncObserver() = std::move(previous_); }

}  // namespace testhooks

}  // namespace orvel

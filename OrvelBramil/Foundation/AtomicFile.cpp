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
#include <optional>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// The regular file a person's document replaces, as it is before the save:
// nothing for the application's own files, nor where there is none yet.
std::optional<struct stat> replacedFile(FileAccess access, const QByteArray& target) {
    struct stat replaced {};
    if (access != FileAccess::AsBefore || ::stat(target.constData(), &replaced) != 0 || !S_ISREG(replaced.st_mode))
        return std::nullopt;
    return replaced;
}

// What a file written here may show: Private from creation, a person's
// document what the file it replaces shows.
mode_t modeFor(FileAccess access, const std::optional<struct stat>& replaced) {
    if (replaced)
        return replaced->st_mode & 07777;
    return access == FileAccess::Private ? 0600 : 0644 & ~processUmask();
}

// The names of the extended attributes of the file at `path` (or, with
// `fd` >= 0, of the open file); nullopt where they cannot be listed. A disk
// that keeps no attributes lists none.
std::optional<QByteArray> attributeNames(const QByteArray& path, int fd) {
    for (;;) {
        const ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path.constData(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
        QByteArray names(size, Qt::Uninitialized);
        const ssize_t listed = fd >= 0 ? ::flistxattr(fd, names.data(), size_t(size))
                                       : ::listxattr(path.constData(), names.data(), size_t(size));
        if (listed >= 0) {
            names.truncate(listed);
            return names;
        }
        if (errno != ERANGE)  // ERANGE: one was added meanwhile
            return std::nullopt;
    }
}

// Gives the new file open as `fd` the owner, group and extended attributes
// (its ACL among them) of the file `replaced` at `target`, and drops those
// the folder gave it that the old file lacks. False where one of them cannot
// be carried over: this process may not give a file away, or may not set an
// attribute of that name.
bool carryIdentity(int fd, const QByteArray& target, const struct stat& replaced) {
    struct stat created {};
    if (::fstat(fd, &created) != 0)
        return false;
    if ((created.st_uid != replaced.st_uid || created.st_gid != replaced.st_gid) &&
        ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0)
        return false;
    const std::optional<QByteArray> names = attributeNames(target, -1);
    const std::optional<QByteArray> given = attributeNames(QByteArray(), fd);
    if (!names || !given)
        return false;
    const QList<QByteArray> kept = names->split('\0');
    for (const QByteArray& name : given->split('\0')) {
        if (!name.isEmpty() && !kept.contains(name) && ::fremovexattr(fd, name.constData()) != 0)
            return false;
    }
    for (const QByteArray& name : kept) {
        if (name.isEmpty())
            continue;
        const ssize_t length = ::getxattr(target.constData(), name.constData(), nullptr, 0);
        if (length < 0)
            return false;
        QByteArray value(length, Qt::Uninitialized);
        const ssize_t read = ::getxattr(target.constData(), name.constData(), value.data(), size_t(length));
        if (read < 0 || ::fsetxattr(fd, name.constData(), value.constData(), size_t(read), 0) != 0)
            return false;
    }
    return true;
}

int orEIO(int error) { return error != 0 ? error : EIO; }

// Copies the whole of `from` over `to`, both from their first byte: 0, or
// the errno of the failed read or write.
int copyFromStart(int from, int to) {
    constexpr size_t piece = 1 << 20;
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
            const ssize_t put = ::pwrite(to, buffer.get() + done, size_t(n - done), at + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return orEIO(errno);
            done += put;
        }
        at += n;
    }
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

// Removes the file `name` open as `fd`. In a sticky folder a file given to
// another owner may no longer be removed by this process: it is taken back
// first.
void removeGiven(const QByteArray& name, int fd) {
    if (::unlink(name.constData()) != 0 && (errno == EPERM || errno == EACCES) &&
        ::fchown(fd, ::geteuid(), ::getegid()) == 0)
        ::unlink(name.constData());
}

// Removes the temporary file and closes it.
void removeBeside(Beside& beside) {
    removeGiven(beside.temporary, beside.fd);
    ::close(beside.fd);
    beside.fd = -1;
}

// Writes the new content, which `source` holds whole, into the file at
// `path` itself, so it stays the file it is (its inode, owner, attributes and
// other names): a copy of its old bytes is made beside it and flushed first,
// the new bytes are written over the old and the rest cut off, and a failure
// on the way puts the old bytes back. The copy goes once the file holds the
// new bytes or the old ones again; where even putting them back failed, it
// stays beside the file as its one whole copy. The errno, or 0.
int writeIntoFile(int source, const QString& path, const QByteArray& target) {
    const int fd = ::open(target.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
    Beside aside;
    if (failure == 0)
        failure = openBeside(path, aside);
    if (failure == 0) {
        failure = copyFromStart(fd, aside.fd);
        if (failure == 0 && ::fsync(aside.fd) != 0)
            failure = orEIO(errno);
    }
    bool keepCopy = false;
    if (failure == 0) {
        failure = copyFromStart(source, fd);
        if (failure == 0 && ::ftruncate(fd, fresh.st_size) != 0)
            failure = orEIO(errno);
        if (failure == 0 && !syncDescriptor(fd, QFileInfo(path).absoluteFilePath()))
            failure = orEIO(errno);
        if (failure != 0)
            keepCopy = copyFromStart(aside.fd, fd) != 0 || ::ftruncate(fd, old.st_size) != 0 || ::fsync(fd) != 0;
    }
    if (aside.fd >= 0) {
        if (keepCopy)
            ::close(aside.fd);
        else
            removeBeside(aside);
    }
    ::close(fd);
    return failure;
}

// A rename that a writable file refuses: a sticky folder keeps others from
// replacing a file they may write, and a file mounted over cannot be replaced.
bool renameRefusesAWritableFile(int error) {
    return error == EPERM || error == EACCES || error == EBUSY || error == EXDEV;
}

// Puts the new content, which the file open as `fd` beside `target` holds,
// in place of the file `replaced` (when there is one): where the new file
// can be given the old one's owner, group and attributes and nothing else
// names the old one, it is renamed over it; otherwise, or where the rename is
// refused, the new bytes are written into the old file (writeIntoFile). The
// errno, or 0; `renamed` tells which way it went.
int putInPlace(int fd, const QString& path, const QByteArray& from, const QByteArray& target, mode_t mode,
               const std::optional<struct stat>& replaced, bool& renamed) {
    renamed = false;
    const bool keepsIdentity = !replaced || (replaced->st_nlink == 1 && carryIdentity(fd, target, *replaced));
    if (keepsIdentity) {
        // After the owner: a new owner would clear the set-ID bits.
        if (mode != 0600 || replaced)
            ::fchmod(fd, mode);
        if (!syncDescriptor(fd, path))
            return orEIO(errno);
        if (::rename(from.constData(), target.constData()) == 0) {
            renamed = true;
            return 0;
        }
        if (!replaced || !renameRefusesAWritableFile(errno))
            return orEIO(errno);
    }
    return writeIntoFile(fd, path, target);
}

// Ends a write beside the target: unless `failure` already says it failed,
// the new content takes the target's place (putInPlace) and the folder is
// flushed; the temporary file goes unless it was renamed. The errno of the
// first failure, or 0.
int finishBeside(Beside& beside, mode_t mode, int failure, const std::optional<struct stat>& replaced) {
    bool renamed = false;
    if (failure == 0)
        failure = putInPlace(beside.fd, beside.path, beside.temporary, beside.target, mode, replaced, renamed);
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
        const std::optional<struct stat> replaced = replacedFile(access, beside.target);
        const int written = writeAll(beside.fd, bytes.constData(), bytes.size()) ? 0 : orEIO(errno);
        failure = finishBeside(beside, modeFor(access, replaced), written, replaced);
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
        code = finishBeside(beside, status.st_mode & 0777 & ~processUmask(), copyDescriptor(from, beside.fd, reading),
                            std::nullopt);
    ::close(from);
    return code == 0 || fail(code, reading);
}

bool moveFileIntoPlace(const QString& written, const QString& path, FileAccess access, int* error) {
    const QString target = QFileInfo(path).absoluteFilePath();
    const QByteArray encodedTarget = QFile::encodeName(target);
    const QByteArray encodedWritten = QFile::encodeName(written);
    const int fd = ::open(encodedWritten.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int failure = fd < 0 ? errno : 0;
    struct stat status {};
    if (failure == 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)))
        failure = EINVAL;
    bool renamed = false;
    if (failure == 0) {
        const std::optional<struct stat> replaced = replacedFile(access, encodedTarget);
        failure = putInPlace(fd, target, encodedWritten, encodedTarget, modeFor(access, replaced), replaced, renamed);
    }
    // Written into the file itself: what the other program wrote has served.
    if (failure == 0 && !renamed)
        removeGiven(encodedWritten, fd);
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

}  // namespace

// In this system's words, or the system's own after a colon.
QString writeFailureReason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        // A save writes beside the file first (the new version, or a copy of
        // the old where the file is written into), so the folder must take a
        // new file even where the file itself may be written; a file that may
        // not be written is refused before this.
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
    const int fd = ::open(QFile::encodeName(path).constData(),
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

ScopedSyncObserver::ScopedSyncObserver(std::function<void(const QString&)> observer)
    : previous_(std::move(syncObserver())) {
    syncObserver() = std::move(observer);
}
ScopedSyncObserver::~ScopedSyncObserver() { syncObserver() = std::move(previous_); }

}  // namespace testhooks

}  // namespace orvel

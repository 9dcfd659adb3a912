#include "OrvelBramil/Foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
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
void syncFolderOf(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    syncDescriptor(fd, folder);
    ::close(fd);
}

}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access, int* error) {
    const auto fail = [error](int code) {
        if (error)
            *error = code != 0 ? code : EIO;
        return false;
    };
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray pattern = QFile::encodeName(info.absolutePath()) + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    // mkostemp creates the file 0600; widen only to what the file should
    // show, so it is never readable by more people than that.
    mode_t mode = access == FileAccess::Private ? 0600 : 0644 & ~processUmask();
    struct stat replaced {};
    if (access == FileAccess::AsBefore && ::stat(target.constData(), &replaced) == 0)
        mode = replaced.st_mode & 07777;
    if (mode != 0600)
        ::fchmod(fd, mode);
    int failure = 0;
    if (!writeAll(fd, bytes.constData(), bytes.size()) || !syncDescriptor(fd, info.absoluteFilePath()))
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(pattern.constData(), target.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(pattern.constData());
        return fail(failure);
    }
    syncFolderOf(info.absoluteFilePath());
    return true;
}

QString saveFailureSentence(const QString& name, int error) {
    QString why;
    switch (error) {
    case EACCES:
    case EPERM:
        // A save writes the new version beside the file and then replaces
        // it, so the folder must take a new file even where the file itself
        // may be written.
        why = QStringLiteral("its folder can\u2019t be written to");
        break;
    case ENOSPC: why = QStringLiteral("the disk is full"); break;
    case EDQUOT: why = QStringLiteral("your share of the disk is used up"); break;
    case EROFS: why = QStringLiteral("the disk it is on is read-only"); break;
    case EFBIG: why = QStringLiteral("it would be larger than the disk allows for one file"); break;
    case ENOENT:
    case ENOTDIR: why = QStringLiteral("its folder no longer exists"); break;
    case ENAMETOOLONG: why = QStringLiteral("its name is too long for the disk"); break;
    case EIO: why = QStringLiteral("the disk reported an error"); break;
    default: {
        // The system's own words, in English like the sentence around them.
        static const locale_t plain = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
        QString reason = QString::fromLocal8Bit(plain ? ::strerror_l(error, plain) : ::strerror(error));
        if (!reason.isEmpty())
            reason[0] = reason[0].toLower();
        return QStringLiteral("The file \u201C%1\u201D couldn\u2019t be saved: %2. Your changes stay in this tab.")
            .arg(name, reason);
    }
    }
    return QStringLiteral("The file \u201C%1\u201D couldn\u2019t be saved because %2. Your changes stay in this tab.")
        .arg(name, why);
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
    bool ok = writeAll(fd, bytes.constData(), bytes.size()) && syncDescriptor(fd, absolute);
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

namespace testhooks {

ScopedSyncObserver::ScopedSyncObserver(std::function<void(const QString&)> observer)
    : previous_(std::move(syncObserver())) {
    syncObserver() = std::move(observer);
}
ScopedSyncObserver::~ScopedSyncObserver() { syncObserver() = std::move(previous_); }

}  // namespace testhooks

}  // namespace orvel

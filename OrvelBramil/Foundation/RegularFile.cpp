#include "OrvelBramil/Foundation/RegularFile.h"

#include "OrvelBramil/Foundation/SystemPath.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace orvel {
namespace {

FileStamp stampOf(const struct stat& status) {
    return {quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
            qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

// Files of the kernel's pseudo file systems call themselves regular but are
// generated as they are read: sizes of 0 or 4096 whatever they hold, and
// some never end or wait for events.
bool isPseudoFileSystem(const struct statfs& about) {
    switch (static_cast<unsigned long>(about.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC: return true;
    default: return false;
    }
}

bool isPseudoFile(int fd) {
    struct statfs about {};
    return ::fstatfs(fd, &about) == 0 && isPseudoFileSystem(about);
}

bool isPseudoFile(const QByteArray& path) {
    struct statfs about {};
    return ::statfs(path.constData(), &about) == 0 && isPseudoFileSystem(about);
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Opens `path` for reading and keeps the descriptor only for a regular file.
// Non-blocking and without a controlling terminal, so that a FIFO or a device
// at the path (or swapped in after a caller's stat) returns at once and is
// refused. Returns the descriptor, or -1 with the reason in `outcome` (and in
// errno for missing and unreadable).
int openRegularDescriptor(const QByteArray& path, struct stat* opened, RegularFileOpen* outcome) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *outcome = errno == ENOENT || errno == ENOTDIR ? RegularFileOpen::missing : RegularFileOpen::unreadable;
        return -1;
    }
    if (::fstat(fd, opened) != 0 || !S_ISREG(opened->st_mode) || isPseudoFile(fd)) {
        ::close(fd);
        *outcome = RegularFileOpen::notRegular;
        return -1;
    }
    // Reads of a regular file never block; the flag goes so nothing mistakes
    // a short read for the end.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *outcome = RegularFileOpen::opened;
    return fd;
}

}  // namespace

std::optional<FileStamp> fileStamp(const QString& path) {
    struct stat status {};
    if (::stat(systemPath(path).constData(), &status) != 0)
        return std::nullopt;
    return stampOf(status);
}

std::optional<FileStamp> openFileStamp(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    return stampOf(status);
}

PathKind pathKind(const QString& path, qint64* size) {
    const QByteArray encoded = systemPath(path);
    struct stat status {};
    if (::stat(encoded.constData(), &status) != 0)
        return PathKind::Missing;
    if (size)
        *size = qint64(status.st_size);
    if (S_ISDIR(status.st_mode))
        return PathKind::Folder;
    if (!S_ISREG(status.st_mode) || isPseudoFile(encoded))
        return PathKind::NotRegular;
    return PathKind::Regular;
}

bool isLinkLoop(const QString& path) {
    struct stat status {};
    return ::stat(systemPath(path).constData(), &status) != 0 && errno == ELOOP;
}

RegularFileOpen openRegularFile(QFile& file, const QString& path) {
    struct stat opened {};
    RegularFileOpen outcome = RegularFileOpen::unreadable;
    const int fd = openRegularDescriptor(systemPath(path), &opened, &outcome);
    if (fd < 0)
        return outcome;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return RegularFileOpen::unreadable;
    }
    return RegularFileOpen::opened;
}

std::optional<QByteArray> readRegularFile(const QString& path, RegularFileOpen* outcome) {
    QFile file;
    const RegularFileOpen opened = openRegularFile(file, path);
    if (outcome)
        *outcome = opened;
    if (opened != RegularFileOpen::opened)
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (outcome)
            *outcome = RegularFileOpen::unreadable;
        return std::nullopt;
    }
    return bytes;
}

RegularFileRead readRegularFile(const QString& path, qint64 limit) {
    RegularFileRead result;
    const QByteArray encoded = systemPath(path);
    // A stat first: a folder, a device or a file over the limit is refused
    // without being opened.
    struct stat before {};
    if (::stat(encoded.constData(), &before) != 0) {
        result.error = systemReason(errno);
        return result;
    }
    if (S_ISDIR(before.st_mode)) {
        result.status = RegularFileRead::Status::Folder;
        return result;
    }
    if (!S_ISREG(before.st_mode)) {
        result.status = RegularFileRead::Status::NotRegular;
        return result;
    }
    if (before.st_size > limit) {
        result.status = RegularFileRead::Status::TooLarge;
        return result;
    }
    struct stat opened {};
    RegularFileOpen outcome = RegularFileOpen::unreadable;
    const int fd = openRegularDescriptor(encoded, &opened, &outcome);
    if (fd < 0) {
        if (outcome == RegularFileOpen::notRegular)
            result.status = RegularFileRead::Status::NotRegular;
        else
            result.error = systemReason(errno);
        return result;
    }
    // One byte past the limit tells a file that grew since the stat.
    const qint64 wanted = std::min<qint64>(qint64(opened.st_size), limit) + 1;
    QByteArray bytes;
    bytes.resize(qsizetype(wanted));
    qint64 total = 0;
    while (total <= limit) {
        if (total == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(limit + 1, bytes.size() * 2 + 4096)));
        const ssize_t n = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = systemReason(errno);
            ::close(fd);
            return result;
        }
        if (n == 0)
            break;
        total += n;
    }
    ::close(fd);
    if (total > limit) {
        result.status = RegularFileRead::Status::TooLarge;
        return result;
    }
    bytes.truncate(qsizetype(total));
    result.status = RegularFileRead::Status::Read;
    result.bytes = std::move(bytes);
    result.stamp = stampOf(opened);
    return result;
}

}  // namespace orvel

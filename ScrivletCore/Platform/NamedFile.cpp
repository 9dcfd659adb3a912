#include "ScrivletCore/Platform/NamedFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivlet {

namespace {

// The descriptor of the regular file at `path`, open for reading, and its
// size; -1 with the reason in `status`. A stat first: opening a device can
// already act (a watchdog, a tape). O_NONBLOCK makes opening a FIFO or a
// device swapped in since return at once; fstat then looks at what was opened.
int openRegular(const QString& path, qint64* size, NamedFileRead::Status* status) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat named {};
    if (::stat(encoded.constData(), &named) == 0 && !S_ISREG(named.st_mode)) {
        *status = NamedFileRead::Status::notRegular;
        return -1;
    }
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *status = errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? NamedFileRead::Status::notRegular
                                                                         : NamedFileRead::Status::unreadable;
        return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        *status = NamedFileRead::Status::notRegular;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *size = qint64(opened.st_size);
    return fd;
}

// Up to `wanted` bytes from `fd`, which it closes.
NamedFileRead readUpTo(int fd, qint64 wanted) {
    NamedFileRead result;
    result.bytes.resize(qsizetype(wanted));
    qint64 total = 0;
    while (total < wanted) {
        const ssize_t n = ::read(fd, result.bytes.data() + total, size_t(wanted - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return {NamedFileRead::Status::unreadable, {}};
        }
        if (n == 0)
            break;
        total += n;
    }
    ::close(fd);
    result.bytes.truncate(qsizetype(total));
    result.status = NamedFileRead::Status::read;
    return result;
}

}  // namespace

NamedFileRead readNamedFile(const QString& path, qint64 limit) {
    qint64 size = 0;
    NamedFileRead::Status status = NamedFileRead::Status::unreadable;
    const int fd = openRegular(path, &size, &status);
    if (fd < 0)
        return {status, {}};
    if (size > limit) {
        ::close(fd);
        return {NamedFileRead::Status::tooLarge, {}};
    }
    // One byte past the bound tells a file that grew since its size was read.
    NamedFileRead read = readUpTo(fd, std::min(size, limit) + 1);
    if (read.bytes.size() > limit)
        return {NamedFileRead::Status::tooLarge, {}};
    return read;
}

NamedFileRead readNamedFileHead(const QString& path, qint64 limit) {
    qint64 size = 0;
    NamedFileRead::Status status = NamedFileRead::Status::unreadable;
    const int fd = openRegular(path, &size, &status);
    if (fd < 0)
        return {status, {}};
    return readUpTo(fd, std::max<qint64>(0, limit));
}

bool namesReadableFile(const QString& path, qint64 limit) {
    qint64 size = 0;
    NamedFileRead::Status status = NamedFileRead::Status::unreadable;
    const int fd = openRegular(path, &size, &status);
    if (fd < 0)
        return false;
    ::close(fd);
    return size <= limit;
}

}  // namespace scrivlet

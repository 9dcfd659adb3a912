#include "OrvelBramil/Foundation/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel {

RegularFileOpen openRegularFile(QFile& file, const QString& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? RegularFileOpen::missing : RegularFileOpen::unreadable;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return RegularFileOpen::notRegular;
    }
    // Reads of a regular file never block; the flag goes so nothing mistakes
    // a short read for the end.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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

}  // namespace orvel

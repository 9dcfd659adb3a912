#pragma once

// Files reached by the bytes of their names, for the tests of names that are
// not UTF-8, which Qt's own file classes (QFile, QDir, QTemporaryDir's
// removal) cannot reach. Header-only.

#include <QByteArray>

#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace orvel::test {

// Creates or replaces the file at `path` with `content`; false when it cannot.
inline bool writeRawFile(const QByteArray& path, const QByteArray& content) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

// The whole content of the file at `path`; empty when it cannot be read.
inline QByteArray readRawFile(const QByteArray& path) {
    QByteArray content;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, n);
    ::close(fd);
    return content;
}

// The names `folder` holds, as the kernel gives them, without "." and "..".
inline std::set<QByteArray> rawEntries(const QByteArray& folder) {
    std::set<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.insert(name);
    }
    ::closedir(dir);
    return names;
}

// Removes `path` and everything below it, links not followed.
inline void removeRawTree(const QByteArray& path) {
    ::nftw(path.constData(), [](const char* item, const struct stat*, int, FTW*) { return ::remove(item); }, 16,
           FTW_DEPTH | FTW_PHYS);
}

}  // namespace orvel::test

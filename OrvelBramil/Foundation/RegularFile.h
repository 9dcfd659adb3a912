#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QFile;

namespace orvel {

// Reads of files only where they are regular files. Everything here refuses a
// folder, a device, a FIFO, a socket and a file of the kernel's pseudo file
// systems (/proc, /sys, ...), and no open waits: a FIFO without a writer is
// refused at once. Links are followed. Any thread.

// What identifies one state of a file on disk: a save compares the stamp it
// read with the file's stamp now to notice that another program changed it.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`; nullopt when it cannot be read, for
// instance because the file is gone.
std::optional<FileStamp> fileStamp(const QString& path);
// The stamp of the file open as `fd`.
std::optional<FileStamp> openFileStamp(int fd);

// What a document path names, from one stat of it, without opening it:
// opening a device can already act (a watchdog, a tape).
enum class PathKind {
    Missing,     // stat failed: nothing there, or not reachable
    Folder,
    Regular,     // a regular file outside the kernel's pseudo file systems
    NotRegular,  // a device, FIFO, socket, or a /proc or /sys file
};
PathKind pathKind(const QString& path, qint64* size = nullptr);

// The path's chain of symbolic links leads back into itself (ELOOP), so it
// names nothing.
bool isLinkLoop(const QString& path);

// What opening a file for reading found.
enum class RegularFileOpen {
    opened,      // a regular file, open for reading
    missing,     // nothing at the path
    notRegular,  // anything but a regular file: never read, so never waited on
    unreadable,  // there, but it could not be opened (permissions, ...)
};

// Opens `path` for reading into `file` only when it is a regular file.
RegularFileOpen openRegularFile(QFile& file, const QString& path);

// The whole content of a regular file, however large (the application's own
// files), or nullopt with the reason in `outcome`.
std::optional<QByteArray> readRegularFile(const QString& path, RegularFileOpen* outcome = nullptr);

// Reads a document the person or the agent named, never more than `limit` + 1
// bytes, so /dev/zero, a FIFO without a writer, a socket or an endless /proc
// stream can neither hang the reader nor fill memory.
struct RegularFileRead {
    enum class Status {
        Read,        // `bytes` holds the whole file
        Folder,
        NotRegular,
        TooLarge,    // more than `limit` bytes, by its size or by what was read
        Failed,      // could not be found, opened or read: `error` says why
    };
    Status status = Status::Failed;
    QByteArray bytes;
    QString error;                    // the system's reason, for Failed
    std::optional<FileStamp> stamp;   // the stamp of the file read, for Read
};
RegularFileRead readRegularFile(const QString& path, qint64 limit);

}  // namespace orvel

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvel {

// What identifies one state of a file on disk: a save compares the stamp it
// read with the file's stamp now to notice that another program changed it.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` (links followed); nullopt when it cannot be
// read, for instance because the file is gone. Any thread.
std::optional<FileStamp> fileStamp(const QString& path);

// What a document path names, from one stat of it (links followed), without
// opening it: opening a device can already act (a watchdog, a tape).
enum class PathKind {
    Missing,     // stat failed: nothing there, or not reachable
    Folder,
    Regular,     // a regular file outside the kernel's pseudo file systems
    NotRegular,  // a device, FIFO, socket, or a /proc or /sys file
};
PathKind pathKind(const QString& path, qint64* size = nullptr);

// Reads a document the person or the agent named. Only a regular file is read,
// and never more than `limit` + 1 bytes, so /dev/zero, a FIFO without a writer,
// a socket or an endless /proc stream can neither hang the reader nor fill
// memory. Any thread.
struct RegularFileRead {
    enum class Status {
        Read,        // `bytes` holds the whole file
        Folder,
        NotRegular,
        TooLarge,    // more than `limit` bytes, by its size or by what was read
        Failed,      // could not be opened or read: `error` says why
    };
    Status status = Status::Failed;
    QByteArray bytes;
    QString error;                    // the system's reason, for Failed
    std::optional<FileStamp> stamp;   // the stamp of the file read, for Read
};
RegularFileRead readRegularFile(const QString& path, qint64 limit);

}  // namespace orvel

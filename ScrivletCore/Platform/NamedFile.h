#pragma once

// Reads of a file that a person or a document names (a copied file pasted, a
// file dropped): only a regular file, opened without waiting and looked at
// through what was opened, so that a FIFO without a writer, a device, a
// socket or a folder at the path (or swapped in after a check) is refused at
// once; never more than the caller's bound. Any thread.

#include <QByteArray>
#include <QString>

namespace scrivlet {

struct NamedFileRead {
    enum class Status {
        read,        // `bytes` holds the file (its head, for a head)
        notRegular,  // missing, a folder, a device, a FIFO, a socket
        tooLarge,    // more than the bound, for a whole read
        unreadable,  // there, but it could not be opened or read
    };
    Status status = Status::unreadable;
    QByteArray bytes;
};

// The whole file, when it has at most `limit` bytes.
NamedFileRead readNamedFile(const QString& path, qint64 limit);
// The first `limit` bytes of the file (fewer for a shorter one).
NamedFileRead readNamedFileHead(const QString& path, qint64 limit);
// Whether readNamedFile would read it, without reading it.
bool namesReadableFile(const QString& path, qint64 limit);

}  // namespace scrivlet

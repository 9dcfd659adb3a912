#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QFile;

namespace orvel {

// What opening a file for reading found.
enum class RegularFileOpen {
    opened,      // a regular file, open for reading
    missing,     // nothing at the path
    notRegular,  // a folder, FIFO, socket or device: never read, so never waited on
    unreadable,  // there, but it could not be opened (permissions, ...)
};

// Opens `path` for reading into `file` only when it is a regular file. The
// open itself never blocks: a FIFO without a writer is refused at once.
RegularFileOpen openRegularFile(QFile& file, const QString& path);

// The whole content of a regular file, or nullopt (with the reason in `outcome`).
std::optional<QByteArray> readRegularFile(const QString& path, RegularFileOpen* outcome = nullptr);

}  // namespace orvel

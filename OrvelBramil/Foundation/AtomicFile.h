#pragma once

#include <QByteArray>
#include <QString>

namespace orvel {

// Who may read a file written here.
enum class FileAccess {
    Shared,   // 0644 before the umask: the default for documents and bookkeeping
    Private,  // 0600 from creation: the file is never readable by others, not even briefly
};

// Replaces the file at `path` by `bytes` in one step: the bytes go to a new
// temporary file in the same folder, are flushed to disk, and the temporary file
// is renamed over the target. On failure the old file is untouched, the
// temporary file is removed and false is returned.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access = FileAccess::Shared);

// Appends `bytes` at the end of the file (created when missing, with `access`)
// through a descriptor opened with O_APPEND, so earlier content can never be
// overwritten whatever the current position. Only a regular file is written:
// a FIFO or device at the path is left alone, without waiting on it. Returns
// false when the file could not be opened or not every byte was written.
bool appendToFile(const QString& path, const QByteArray& bytes, FileAccess access = FileAccess::Shared);

}  // namespace orvel

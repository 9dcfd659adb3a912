#pragma once

#include "RazadUved/IO/SheetError.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace razad {

// A file written beside its destination and put in its place in one step, so
// the destination never holds half a file. Creation reserves an empty
// temporary file ".NAME.gridwell-UUID" in the destination's folder; the writer
// writes it whole and closes it, then commits or discards once. The temporary
// file is readable by its owner only; commit flushes it to disk, renames it
// over the destination and flushes the folder. Failures are
// SheetError::ioFailure. One writer on one thread; dropping a reserved target
// leaves its temporary file.
//
// What a commit keeps of the file it replaces, besides giving it the new
// bytes: its permissions (a new file gets what the umask leaves of 0666), its
// owner and group, its extended attributes (its ACL among them) and every
// other name (hard link) or mount that leads to it. The new file gets the
// owner, group and attributes before the rename. Where it cannot (this
// process may not give a file away or set an attribute), where other names
// lead to the file, or where the rename is refused though the file may be
// written (another's file in a sticky folder, a file mounted over), the new
// bytes are written into the file itself instead: a copy of its old bytes is
// made beside it (".NAME.XXXXXX") and flushed first, and any failure on the
// way (a full disk) writes the old bytes back, so a failed commit leaves the
// file's old bytes, never part of either; a crash part way may leave the file
// partly written, with that copy beside it holding the old bytes whole; a
// write past the file-size limit is refused before anything is written. What
// a commit may lose: the file's times and, where it is replaced rather than
// written into, its inode number, which nothing else then leads to.
class AtomicFileTarget {
public:
    struct Faults {
        std::optional<SheetError> commit;   // every commit fails with it
        std::optional<SheetError> discard;  // discard of a reserved target fails with it
    };

    // Refuses symbolic links, directories and read-only files (no write
    // permission for anyone, or none for this process); fails with "cannot write beside ..."
    // when no temporary file can be made (8 attempts).
    explicit AtomicFileTarget(const std::filesystem::path& destination);
    AtomicFileTarget(const AtomicFileTarget&) = delete;
    AtomicFileTarget& operator=(const AtomicFileTarget&) = delete;

    const std::filesystem::path& destination() const noexcept { return destination_; }
    const std::filesystem::path& url() const noexcept { return url_; }
    bool reserved() const noexcept { return reserved_; }

    // A descriptor open for writing on the temporary file, the caller's to
    // close; fails with ioFailure "cannot open NAME for writing".
    int openForWriting() const;

    void commit();
    void discard();
    void discardQuietly() noexcept;

    Faults faults;
    const std::vector<std::string>& firedFaults() const noexcept { return firedFaults_; }

private:
    std::filesystem::path destination_;
    std::filesystem::path url_;
    bool reserved_ = true;
    std::vector<std::string> firedFaults_;
};

}  // namespace razad

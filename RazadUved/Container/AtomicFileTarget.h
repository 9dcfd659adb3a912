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
// bytes (its permissions, owner and group, extended attributes and ACL,
// other names and mounts), when it writes into the file itself instead, and
// what it may lose, is the save rule of SaveRule/ReplaceFile.h. A new file
// gets what the umask leaves of 0666.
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

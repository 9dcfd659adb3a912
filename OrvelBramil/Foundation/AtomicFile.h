#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <limits>

namespace orvel {

// Who may read a file written here.
enum class FileAccess {
    Shared,    // 0644 before the umask: the default for the app's bookkeeping
    Private,   // 0600 from creation: the file is never readable by others, not even briefly
    AsBefore,  // a person's document: it stays the file it was (see below), a new
               // one is Shared, and never readable by more than those while written
};

// Replaces the file at `path` by `bytes` in one step: the bytes go to a new
// temporary file ".<name>.XXXXXX" in the same folder, are flushed to disk, the
// temporary file is renamed over the target and the folder is flushed, so the
// new content is what a crash or power cut leaves. On failure the old file is
// untouched, the temporary file is removed, false is returned and `error`
// (when given) receives the errno of the step that failed, for
// saveFailureSentence(). A folder that takes no new file fails the write.
//
// A person's document (AsBefore) keeps, besides its new bytes, everything
// that makes it the file it was (its permissions, owner and group, extended
// attributes and ACL, other names and mounts): the new file takes its place
// by the save rule of SaveRule/ReplaceFile.h, which says what a save keeps,
// when it writes into the file itself instead, and what it may lose.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access = FileAccess::Shared,
                         int* error = nullptr);

// Why a write failed with the errno `error`, as the end of a sentence that
// names what was not saved (" because the disk is full"): the words
// saveFailureSentence() uses.
QString writeFailureReason(int error);

// What a person reads when a save of the file called `name` failed with the
// errno `error` (from writeFileAtomically): the folder that cannot be written
// to, the full disk, ... in this system's words; every save says it this way.
QString saveFailureSentence(const QString& name, int error);

// Why a copy failed: the errno of the step that failed, and whether that step
// read the source or wrote the copy.
struct CopyFailure {
    int error = 0;
    bool readingSource = false;
};

// What may end a copy early.
struct CopyBounds {
    // A source larger than this is not copied: EFBIG, on the source's side.
    qint64 maxBytes = std::numeric_limits<qint64>::max();
    // Set from any thread, it stops the copy soon after: ECANCELED.
    const std::atomic<bool>* cancelled = nullptr;
};

// Replaces the file at `path` by a copy of the regular file `source`, in the
// steps of writeFileAtomically (the temporary file ".<name>.XXXXXX" beside the
// target, flushed, renamed over it, the folder flushed), copied in pieces, in
// the kernel where it can, so a file of any size is copied without being held
// in memory. The copy is as long as the source was when opened, and its holes
// stay holes: a sparse file takes the blocks it uses, not its length. The
// copy gets the source's permissions less the umask, and no one else may read
// it while it is written. A source that is not a regular file (a folder, a
// FIFO, a device) is not opened for long and not read: EINVAL. On failure the
// old file is untouched, the temporary file is removed, false is returned and
// `failure` (when given) says which side failed and why, for copyFailureReason().
// Any thread; it takes as long as the copy.
bool copyFileAtomically(const QString& source, const QString& path, CopyFailure* failure = nullptr,
                        const CopyBounds& bounds = {});

// Why a copy failed, as the end of a sentence that names it ("Couldn’t store
// notes.pdf" + " because the disk is full"): a failed write in the words of
// saveFailureSentence(), a failed read in words about the source.
QString copyFailureReason(const CopyFailure& failure);

// Puts the finished file `written`, which another program wrote in a folder of
// the same disk (beside `path`, or in a folder beside it), in place of `path`
// in the last steps of writeFileAtomically: it gets the permissions `access`
// gives (and for AsBefore what else the document keeps, in the same way), is
// flushed to disk, renamed over `path`, and `path`'s folder is flushed; where
// its bytes were written into the file instead, `written` is removed. On
// failure `path` is untouched, `written` stays where it was, false is
// returned and `error` (when given) receives the errno.
bool moveFileIntoPlace(const QString& written, const QString& path, FileAccess access, int* error = nullptr);

// Flushes the entries of `folder` to disk, so a file or folder renamed or made
// in it is still there after a crash. Best effort: some file systems cannot
// flush a folder.
void flushFolder(const QString& folder);

// Appends `bytes` at the end of the file (created when missing, with `access`)
// through a descriptor opened with O_APPEND, so earlier content can never be
// overwritten whatever the current position. The bytes, then the folder (which
// may have gained the file), are flushed to disk before it returns. Only a
// regular file is written: a FIFO or device at the path is left alone, without
// waiting on it. Returns false when the file could not be opened or not every
// byte was written and flushed, and then `error` (when given) receives the
// errno of the step that failed (EINVAL for a file that is not regular), for
// writeFailureReason(); what a failed append wrote is cut off again, so the
// file never ends in part of a line.
bool appendToFile(const QString& path, const QByteArray& bytes, FileAccess access = FileAccess::Shared,
                  int* error = nullptr);

// Removes from `folder` the temporary files of saves that never reached their
// rename (the process was killed): ".<target>.XXXXXX" for each target whose
// whole name matches the regular expression `targetName`. Their targets are
// whole. Links, folders and every other name are left alone. Only for a folder
// nothing else saves into meanwhile (the data folder's single-instance lock).
void removeUnfinishedSaves(const QString& folder, const QString& targetName);

// From now on a write past the process's file-size limit (RLIMIT_FSIZE)
// fails with EFBIG, so a save refuses with its sentence, instead of ending the
// process with SIGXFSZ. Programs this process starts get the signal's default
// again. Call once, before any thread is started.
void failWritesPastTheFileSizeLimit();

namespace testhooks {

// Told the path of every file and folder the helpers above flush to disk, in
// order, for the lifetime of the object; the previous observer comes back on
// destruction. Made and ended on the main thread while no other thread
// writes; the observer is called on the thread that flushes.
class ScopedSyncObserver {
public:
    explicit ScopedSyncObserver(std::function<void(const QString& path)> observer);
    ~ScopedSyncObserver();
    ScopedSyncObserver(const ScopedSyncObserver&) = delete;
    ScopedSyncObserver& operator=(const ScopedSyncObserver&) = delete;

private:
    std::function<void(const QString&)> previous_;
};

}  // namespace testhooks

}  // namespace orvel

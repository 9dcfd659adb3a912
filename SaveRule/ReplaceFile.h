#pragma once

// How a save puts a file's new bytes in place of the file it replaces: the
// one rule behind the application's saves (OrvelBramil/Foundation/AtomicFile)
// and the spreadsheet library's (RazadUved/Container/AtomicFileTarget). Plain
// C++ and POSIX, no Qt; paths are the file system's bytes.
//
// A person's file keeps, besides its new bytes, everything that makes it the
// file it was: its permissions, its owner and group, its extended attributes
// (its ACL among them) and every other name (hard link) or mount that leads
// to it. The new bytes are first written whole into a file beside it, on the
// same disk, and flushed. That file gets the owner, group and attributes, then
// the permissions (a new owner would clear the set-ID bits), and is renamed
// over the old one. Where it cannot get them (this process may not give a
// file away or set an attribute), where other names lead to the file, or where
// the rename is refused though the file may be written (another's file in a
// sticky folder, a file mounted over), the new bytes are written into the file
// itself instead: a copy of its old bytes is made beside it and flushed first,
// and any failure on the way (a full disk) writes the old bytes back, so a
// failed save leaves the file's old bytes, never part of either. Written that
// way the file keeps its inode; a crash part way may leave it partly written,
// with the copy (".<name>.XXXXXX") beside it holding the old bytes whole; a
// write past the file-size limit is refused before anything is written. What
// a save may lose: the file's times and, where it is replaced rather than
// written into, its inode number, which nothing else then leads to.
//
// Both roads need a new file beside the one saved, so a folder that takes no
// new file refuses the save, and a nearly full disk needs room for the new
// bytes and, on the second road, a copy of the old.

#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace saverule {

// The regular file at `target` that a save replaces, as it is now; nullopt
// where there is none, or where it is not a regular file.
std::optional<struct stat> replacedFile(const char* target);

// What the process's umask leaves of `mode`, read without changing the umask
// (umask(2) can only be read by setting it, which races with other threads).
mode_t lessUmask(mode_t mode);

// Whether the person keeps the file at `path` from being written: nobody may
// write it (root included, who could), or this process may not. False where
// there is no file.
bool isReadOnly(const char* path);

// Puts the new content, which the file open as `fd` at `written` holds whole,
// in place of `target` by the rule above; `replaced` is what replacedFile()
// said of `target` (nullopt: a new file, renamed in place with `mode`). Where
// `replaced` is set, `mode` is its permissions. The errno of the failed step,
// or 0; `renamed` says whether `written` now is `target` (else it is still
// there, for the caller to remove with removeGiven()). The folder is not
// flushed: flushFolderOf() once the caller is done.
int putInPlace(int fd, const char* written, const char* target, mode_t mode,
               const std::optional<struct stat>& replaced, bool& renamed);

// Removes the file `name` open as `fd`. In a sticky folder a file given to
// another owner may no longer be removed by this process: it is taken back
// first.
void removeGiven(const char* name, int fd);

// Flushes the open file `fd` (named `path` for the observer) to disk: 0, or
// the errno.
int syncFile(int fd, const char* path);

// Flushes the entries of the folder that holds `path` (or, with `isFolder`,
// of `path` itself) to disk, so a file renamed or made in it is still there
// after a crash. Best effort: some file systems cannot flush a folder.
void flushFolderOf(const char* path, bool isFolder = false);

// Why a write failed, as the end of an English sentence that names the file,
// in UTF-8: " because the disk is full", ..., or the system's own words after
// a colon where there are none of ours.
std::string writeFailureReason(int error);

// The system's words for `error`, in English whatever the locale, starting
// in lower case.
std::string englishReason(int error);

// Told the path of every file and folder this rule flushes to disk, in
// order, until it is replaced; an empty function stops it. For tests; not
// for use while saves run on other threads.
void setSyncObserver(std::function<void(const char* path)> observer);

}  // namespace saverule

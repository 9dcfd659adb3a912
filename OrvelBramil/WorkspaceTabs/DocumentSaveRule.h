#pragma once

#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/WorkspaceTabs/SaveMode.h"

#include <QObject>
#include <QString>

#include <optional>

namespace orvel {

// What a buffer knows about its own load when it is asked to save.
struct DocumentLoadState {
    bool isLoaded = false;
    bool isLoading = false;
    std::optional<QString> loadError;
};

// The rule every document buffer (text, deck, sheet) follows before it writes
// its file in place, so that nothing a person keeps is replaced behind their
// back. A save is refused, with a sentence for the person, when:
//   - the buffer has not finished loading, or its load failed (what it holds
//     is not the file's content);
//   - the path leads through links that loop, or to a folder or anything but
//     a regular file (a device, a FIFO, a socket);
//   - the file is read-only (no write permission for anyone, or none for this
//     process), even where the folder would let a new file replace it;
//   - another program (or another tab of this app) changed the file since the
//     buffer read or wrote it, unless the person chose to overwrite (the
//     conflict then stays raised for the views until a save succeeds or the
//     person dismisses it). Once the person chose to overwrite, later saves
//     overwrite that same state of the file without asking again, until the
//     file changes once more, a save succeeds or the conflict is dismissed.
// A file that was deleted meanwhile is simply written again: the buffer then
// holds the only copy. Links to a regular file are followed, so the link
// stays and its target gets the new content.
//
// One per buffer, owned by it. Main thread only.
class DocumentSaveRule final : public QObject {
    Q_OBJECT

public:
    explicit DocumentSaveRule(QObject* parent = nullptr) : QObject(parent) {}

    // The outcome of check(): the file to write, or why nothing may be written.
    struct Verdict {
        QString target;                  // the path with its links resolved
        std::optional<QString> refusal;  // the sentence for the person
    };
    Verdict check(const QString& path, const DocumentLoadState& state, SaveMode mode);

    // The file's state as the buffer read it; a stamp taken before the read,
    // so a change during the read counts as a change.
    void noteRead(const std::optional<FileStamp>& stamp) {
        stamp_ = stamp;
        overwriteAllowed_.reset();
    }
    // The buffer now stands for `path` (it opened it, an export re-pointed
    // it): its present state is the buffer's own, and any conflict is over.
    void noteWritten(const QString& path);
    // The buffer saved `path`: as noteWritten(), and the state it wrote is
    // known as this app's, so a buffer of another tab on the same file is
    // told that another tab saved it, not another program.
    void noteSaved(const QString& path);

    // The last save was refused because the file changed since it was read.
    bool hasDiskConflict() const { return diskConflict_; }
    // That change was a save from another tab of this app.
    bool conflictFromAnotherTab() const { return conflictFromAnotherTab_; }
    // The person keeps the file as it is on disk: no overwrite stands.
    void dismissDiskConflict();

    static QString changedOnDiskSentence(const QString& name);
    static QString savedFromAnotherTabSentence(const QString& name);
    // What the views ask while the conflict stands.
    static QString conflictQuestion(const QString& name, bool fromAnotherTab);
    static QString readOnlySentence(const QString& name);
    // No one may write the file at `path` (root included, who could), or
    // this process may not: it is never replaced, whatever its folder allows.
    static bool isReadOnly(const QString& path);

signals:
    void diskConflictChanged();

private:
    void setDiskConflict(bool conflict, bool fromAnotherTab = false);

    std::optional<FileStamp> stamp_;
    // The state of the file the person chose to save over.
    std::optional<FileStamp> overwriteAllowed_;
    bool diskConflict_ = false;
    bool conflictFromAnotherTab_ = false;
};

}  // namespace orvel

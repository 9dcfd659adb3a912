#pragma once

#include "OrvelBramil/WorkspaceTabs/DocumentSaveRule.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orvel {

class ScheduledTask;
class Scheduler;
class ScopedAccess;

// What the editor and deck buffers share: a document held as one text, the
// file it came from, its flags and counters, the tab's file access, and the
// draft of its unsaved edits ("drafts/<TAB ID>.txt" in the application folder,
// written 0.4 s after the last edit, and at once when the buffer is destroyed
// before that, as when the app quits or a window closes).
//
// Main thread only. Setters notify only on a real change. `revision` rises when
// the text comes from anywhere but the tab's own view, so views reload exactly
// then; `editGeneration` rises on every edit and decides which pending draft
// write is still the newest.
class TextDocumentBuffer : public QObject {
    Q_OBJECT

public:
    ~TextDocumentBuffer() override;
    TextDocumentBuffer(const TextDocumentBuffer&) = delete;
    TextDocumentBuffer& operator=(const TextDocumentBuffer&) = delete;

    QUuid tabID() const { return tabID_; }
    QUrl fileURL() const { return fileURL_; }
    bool isUntitled() const { return isUntitled_; }
    bool isDirty() const { return isDirty_; }
    bool isLoaded() const { return isLoaded_; }
    const std::optional<QString>& loadError() const { return loadError_; }
    qint64 revision() const { return revision_; }
    qint64 editGeneration() const { return editGeneration_; }
    bool scoped() const { return scoped_; }
    bool holdsAccess() const { return scoped_; }
    // A read (or conversion) is running (the Loading state).
    bool isLoading() const { return loading_; }

    // Unsaved text that could not be shown because the file failed to load:
    // a restored draft, or an edit that arrived while the file was still being
    // read. Its draft file stays on disk, and the buffer reports unsaved
    // changes, so closing the tab asks before anything is thrown away.
    const std::optional<QString>& unshownText() const { return unshownText_; }

    // The last save was refused because another program changed the file
    // since it was read; the views ask the person whether to save anyway.
    bool hasDiskConflict() const { return saveRule_->hasDiskConflict(); }
    // The change was a save from another tab of this app.
    bool diskConflictFromAnotherTab() const { return saveRule_->conflictFromAnotherTab(); }
    void dismissDiskConflict() { saveRule_->dismissDiskConflict(); }

    // Set by the workspace after the document was exported to a file; the
    // buffer then stands for that file as it is now.
    void setFileURL(const QUrl& url);
    void setIsUntitled(bool untitled);
    void setIsDirty(bool dirty);

    // Calls off the pending draft write, also the one the destructor would
    // make, and deletes the draft file (a missing file is fine). Closing the
    // tab calls it.
    void discardDraft();

    // Stops the access the open started, once.
    void releaseAccess();

    // A view whose edits reach the buffer a turn after the key (the Markdown
    // editor's binding write) hands them over when asked, while `owner` lives.
    void addPendingEditSource(QObject* owner, std::function<void()> handOver);
    // Brings in every edit a view holds for the buffer still: a save, the
    // agent's read and a view going away take the text as the person left it.
    void takePendingEdits();

signals:
    void fileURLChanged();
    void untitledChanged();
    void dirtyChanged();
    void loadedChanged();
    void loadErrorChanged();
    void revisionChanged();
    void unshownTextChanged();
    void diskConflictChanged();
    // Any change of the buffer, its text included.
    void changed();

protected:
    // Null `access` or `scheduler` stand for the real ones.
    TextDocumentBuffer(const QUuid& tabID, ScopedAccess* access, Scheduler* scheduler, QObject* parent);

    const QString& content() const { return content_; }
    void setContent(const QString& content);
    void setLoaded(bool loaded);
    void bumpRevision();

    // An untitled document holding `content`: dirty and loaded.
    void startUntitledWith(const QString& content);

    // Records the file and starts access to it.
    void beginOpen(const QUrl& file);
    // The sentences a path is refused with before any read.
    struct Refusals {
        QString folder;
        QString notRegular;
        QString tooLarge;
    };
    // Why `path` is refused without a read (a folder, anything but a regular
    // file, more than `limit` bytes), or nullopt: the read decides, also for a
    // path that cannot be looked at.
    static std::optional<QString> refusalBeforeRead(const QString& path, qint64 limit, const Refusals& refusals);
    void startLoading() { loading_ = true; }
    // Ends the read: the unsaved text that wins over the file's, an edit made
    // during the read before the draft the open was given.
    std::optional<QString> finishLoading(const std::optional<QString>& draft);
    // The load failed: loaded and clean with `message` as the load error;
    // `unsaved` is kept as the unshown text.
    void failLoad(const QString& message, const std::optional<QString>& unsaved);

    // Replaces the whole text, dirty, and schedules its draft. `fromOutside`
    // raises the revision. An identical text changes nothing; during a read
    // the edit is kept and wins over the read's outcome.
    void edit(const QString& text, bool fromOutside);

    // The file's state as the load read it (a stamp taken before the read).
    void noteRead(const std::optional<FileStamp>& stamp) { saveRule_->noteRead(stamp); }

    // Writes `bytes` to fileURL() when the save rule allows it (see
    // DocumentSaveRule): whole beside the file and renamed over it, keeping
    // the file's permissions, through links to the file they name. A folder
    // that takes no new file or a full disk refuses the save and leaves the
    // file as it was. On success the buffer is clean and its draft gone;
    // otherwise returns the sentence for the person and changes nothing else.
    std::optional<QString> saveBytes(const QByteArray& bytes, SaveMode mode);

private:
    // The derived buffer tells its observers that content() changed.
    virtual void contentDidChange() = 0;
    // Runs when the file URL changed, before observers hear of it.
    virtual void fileURLDidChange() {}

    void scheduleDraft();
    void writePendingDraft();

    const QUuid tabID_;
    DocumentSaveRule* saveRule_;
    ScopedAccess* access_;
    Scheduler* scheduler_;
    QString content_;
    QUrl fileURL_;
    bool isUntitled_ = false;
    bool isDirty_ = false;
    bool isLoaded_ = false;
    std::optional<QString> loadError_;
    qint64 revision_ = 0;
    bool scoped_ = false;
    std::shared_ptr<ScheduledTask> draftTask_;
    // The text of the newest edit while its draft is not written yet.
    std::optional<QString> pendingDraft_;
    qint64 editGeneration_ = 0;
    bool loading_ = false;
    std::optional<QString> editWhileLoading_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> pendingEditSources_;
    bool takingPendingEdits_ = false;
    std::optional<QString> unshownText_;
};

}  // namespace orvel

#pragma once

#include "OrvelBramil/Foundation/RegularFile.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class ScheduledTask;
class Scheduler;
class ScopedAccess;

// The text of one editor tab: the file it came from, whether it holds unsaved
// changes, and a draft of those changes that outlives the process
// ("drafts/<TAB ID>.txt" in the application folder, written 0.4 s after the
// last edit).
//
// Main thread only. Setters notify only on a real change. `revision` rises when
// the text comes from anywhere but the tab's own editor views (load, untitled
// start, the agent), so views reload exactly then; `editGeneration` rises on
// every edit and decides which pending draft write is still the newest.
class EditorBuffer final : public QObject {
    Q_OBJECT

public:
    // Reads a whole file; on failure returns nullopt and sets `error` to a
    // sentence for the person. Runs on a worker thread.
    using FileReader = std::function<std::optional<QByteArray>(const QString& path, QString* error)>;

    // The facilities a buffer uses; every one defaults to the real thing.
    struct Environment {
        ScopedAccess* access = nullptr;
        Scheduler* scheduler = nullptr;
        FileReader readFile;
    };

    explicit EditorBuffer(const QUuid& tabID, QObject* parent = nullptr);
    EditorBuffer(const QUuid& tabID, Environment environment, QObject* parent = nullptr);
    ~EditorBuffer() override;

    QUuid tabID() const { return tabID_; }
    const QString& text() const { return text_; }
    QUrl fileURL() const { return fileURL_; }
    bool isUntitled() const { return isUntitled_; }
    bool isDirty() const { return isDirty_; }
    bool isLoaded() const { return isLoaded_; }
    const std::optional<QString>& loadError() const { return loadError_; }
    qint64 revision() const { return revision_; }
    qint64 editGeneration() const { return editGeneration_; }
    bool scoped() const { return scoped_; }
    // A read is running (the Loading state).
    bool isLoading() const { return loading_; }

    // Unsaved text that could not be shown because the file failed to load:
    // a restored draft, or an edit that arrived while the file was still being
    // read. Its draft file stays on disk, and hasUnsavedChanges() is true, so
    // closing the tab asks before anything is thrown away.
    const std::optional<QString>& unshownText() const { return unshownText_; }

    // Set by the workspace after an untitled document was exported to a file.
    void setFileURL(const QUrl& url);
    void setUntitled(bool untitled);
    void setDirty(bool dirty);
    // The names the workspace store uses for the same setters and flag.
    void setIsUntitled(bool untitled) { setUntitled(untitled); }
    void setIsDirty(bool dirty) { setDirty(dirty); }
    bool holdsAccess() const { return scoped_; }

    // Records the file, starts access to it and reads it on a worker thread;
    // returns at once. Folders, anything but a regular file (devices, FIFOs,
    // sockets, /proc files) and files over 1,000,000 bytes fail at once,
    // without a read; the read itself stops one byte past the limit. With `draft`, a successful read shows the draft (dirty).
    void open(const QUrl& file, const std::optional<QString>& draft);

    // An untitled document holding the draft or nothing; dirty and loaded.
    void startUntitled(const std::optional<QString>& draft);

    // Replaces the whole text. `fromOutside` is false for the tab's own editor
    // views (they already show it) and true for everything else (the views
    // reload). An identical text changes nothing. While the file is still
    // being read, the edit is kept and applied on top of the loaded text.
    void updateText(const QString& newText, bool fromOutside);

    enum class SaveMode {
        UnlessChangedOnDisk,  // refuses when another program changed the file since it was read
        Overwrite,            // the person chose to replace those changes
    };
    // Writes the text atomically to fileURL() (in place when its folder takes
    // no new files), with the file's byte-order mark when it had one. On
    // success the buffer is clean and its draft is gone; on failure returns
    // the error sentence and changes nothing else. A file changed on disk
    // since it was read is refused (hasDiskConflict() turns true) unless
    // `mode` is Overwrite; a text the editor could not open again is refused.
    std::optional<QString> save(SaveMode mode = SaveMode::UnlessChangedOnDisk);

    // The last save was refused because the file changed on disk; the views
    // ask the person whether to save anyway.
    bool hasDiskConflict() const { return diskConflict_; }
    void dismissDiskConflict();

    // The file began with a UTF-8 byte-order mark (not part of text()).
    bool hasByteOrderMark() const { return byteOrderMark_; }
    // Whether `text` saved to this file would still open (1,000,000 bytes).
    bool canHold(const QString& text) const;

    // Calls off the pending draft write and deletes the draft file (a missing
    // file is fine).
    void discardDraft();

    // Stops the access open() started, once.
    void releaseAccess();

    // Whether closing the tab needs the person's decision.
    bool hasUnsavedChanges() const;

    static QString folderMessage();
    static QString tooLargeMessage();
    static QString notTextMessage();
    static QString notUtf8Message();
    static QString notRegularMessage();
    static QString saveWithoutFileMessage();
    static QString textTooLargeMessage();
    static QString tooLargeToSaveMessage(const QString& name);
    static QString changedOnDiskMessage(const QString& name);

signals:
    void textChanged();
    void fileURLChanged();
    void untitledChanged();
    void dirtyChanged();
    void loadedChanged();
    void loadErrorChanged();
    void revisionChanged();
    void unshownTextChanged();
    void diskConflictChanged();
    // Any of the above.
    void changed();

private:
    struct LoadOutcome {
        std::optional<QString> text;
        QString error;
        std::optional<FileStamp> stamp;
        bool byteOrderMark = false;
    };
    void applyLoadResult(const LoadOutcome& outcome, const std::optional<QString>& draft);
    void failLoad(const QString& message);
    void setText(const QString& text);
    void setLoaded(bool loaded);
    void bumpRevision();
    void scheduleDraft();
    void setDiskConflict(bool conflict);
    QByteArray fileBytes(const QString& text) const;

    const QUuid tabID_;
    Environment env_;
    QString text_;
    QUrl fileURL_;
    bool isUntitled_ = false;
    bool isDirty_ = false;
    bool isLoaded_ = false;
    std::optional<QString> loadError_;
    qint64 revision_ = 0;
    bool scoped_ = false;
    std::shared_ptr<ScheduledTask> draftTask_;
    qint64 editGeneration_ = 0;
    bool loading_ = false;
    std::optional<QString> editWhileLoading_;
    std::optional<QString> unshownText_;
    std::optional<FileStamp> diskStamp_;
    bool byteOrderMark_ = false;
    bool diskConflict_ = false;
};

}  // namespace orvel

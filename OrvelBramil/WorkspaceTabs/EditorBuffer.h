#pragma once

#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/WorkspaceTabs/TextDocumentBuffer.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace orvel {

class Scheduler;
class ScopedAccess;

// The text of one editor tab: the file it came from, whether it holds unsaved
// changes, and a draft of those changes that outlives the process (see
// TextDocumentBuffer). `revision` rises for a load, an untitled start and the
// agent's edits, not for the tab's own editor views.
class EditorBuffer final : public TextDocumentBuffer {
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

    const QString& text() const { return content(); }

    // The editor's own names for the setters.
    void setUntitled(bool untitled) { setIsUntitled(untitled); }
    void setDirty(bool dirty) { setIsDirty(dirty); }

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
    void updateText(const QString& newText, bool fromOutside) { edit(newText, fromOutside); }

    using SaveMode = orvel::SaveMode;
    // Writes the text atomically to fileURL() (a folder that takes no new
    // file refuses it), with the file's byte-order mark when it had one, under
    // the save rule every document follows (DocumentSaveRule: a file changed
    // on disk since it was read is refused, and hasDiskConflict() turns true,
    // unless `mode` is Overwrite). On success the buffer is clean and its
    // draft is gone; on failure returns the error sentence and changes
    // nothing else. A text the editor could not open again is refused.
    std::optional<QString> save(SaveMode mode = SaveMode::UnlessChangedOnDisk);

    // The file began with a UTF-8 byte-order mark (not part of text()).
    bool hasByteOrderMark() const { return byteOrderMark_; }
    // Whether `text` saved to this file would still open (1,000,000 bytes).
    bool canHold(const QString& text) const;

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

private:
    struct LoadOutcome {
        std::optional<QString> text;
        QString error;
        std::optional<FileStamp> stamp;
        bool byteOrderMark = false;
    };
    void contentDidChange() override;
    void applyLoadResult(const LoadOutcome& outcome, const std::optional<QString>& draft);
    QByteArray fileBytes(const QString& text) const;

    Environment env_;
    bool byteOrderMark_ = false;
};

}  // namespace orvel

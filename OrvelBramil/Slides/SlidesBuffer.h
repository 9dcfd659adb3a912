#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class QdfCancellation;
class ScheduledTask;
class Scheduler;
class ScopedAccess;

// The deck of one slides tab as JSON text: opened from a deck file with a
// fixed series of refusals, converted from a Markdown deck (".qdf.md") by the
// deck tool, kept as a draft while unsaved ("drafts/<TAB ID>.txt", written
// 0.4 s after the last edit) and saved byte for byte. It never parses the
// text; the deck model reads it.
//
// Main thread only. Setters notify only on a real change. `revision` rises
// when the text comes from anywhere but the slides panel's own edits (a new,
// loaded or converted deck, the agent), so the panel re-reads exactly then;
// `editGeneration` rises on every edit and decides which pending draft write
// is still the newest.
class SlidesBuffer final : public QObject {
    Q_OBJECT

public:
    struct ReadResult {
        std::optional<QByteArray> bytes;
        QString error;  // the sentence for the person when `bytes` is absent
    };
    // Reads a whole file; runs on a worker thread.
    using FileReader = std::function<ReadResult(const QString& path)>;
    // Turns a Markdown deck into deck JSON text; `done` runs on the main
    // thread with the text or the error sentence.
    struct Conversion {
        std::optional<QString> text;
        QString error;
    };
    using MarkdownConverter =
        std::function<void(const QString& path, QObject* context, std::function<void(const Conversion&)> done)>;

    // The facilities a buffer uses; every one defaults to the real thing.
    struct Environment {
        ScopedAccess* access = nullptr;
        Scheduler* scheduler = nullptr;
        FileReader readFile;
        MarkdownConverter convertMarkdown;
    };

    explicit SlidesBuffer(const QUuid& tabID, QObject* parent = nullptr);
    SlidesBuffer(const QUuid& tabID, Environment environment, QObject* parent = nullptr);
    ~SlidesBuffer() override;

    QUuid tabID() const { return tabID_; }
    const QString& json() const { return json_; }
    QUrl fileURL() const { return fileURL_; }
    bool isUntitled() const { return isUntitled_; }
    bool isDirty() const { return isDirty_; }
    bool isLoaded() const { return isLoaded_; }
    const std::optional<QString>& loadError() const { return loadError_; }
    qint64 revision() const { return revision_; }
    qint64 editGeneration() const { return editGeneration_; }
    bool scoped() const { return scoped_; }
    bool holdsAccess() const { return scoped_; }
    // The deck came from a Markdown deck file: fileURL() still names that
    // file, but saving in place would put JSON over the person's Markdown,
    // so the deck is saved like an untitled one (the workspace offers a new
    // ".qdf.json" file).
    bool isConvertedMarkdown() const { return convertedMarkdown_; }
    // The name a save of a converted deck proposes: "talk.qdf.md" gives "talk.qdf.json".
    QString suggestedJSONFileName() const;

    // Unsaved text that could not be shown because the file failed to load
    // (a restored draft). Its draft file stays on disk and hasUnsavedChanges()
    // is true, so closing the tab asks before anything is thrown away.
    const std::optional<QString>& unshownText() const { return unshownText_; }

    // Set by the workspace after an untitled deck was exported to a file.
    void setFileURL(const QUrl& url);
    void setIsUntitled(bool untitled);
    void setIsDirty(bool dirty);
    void setIsLoaded(bool loaded);

    // An untitled deck holding the draft (even an empty one) or the new-deck
    // template; dirty and loaded.
    void startUntitled(const std::optional<QString>& draft);
    // Records the file, starts access to it and reads it on a worker thread
    // (a ".qdf.md" file, in any letter case, is converted by the deck tool);
    // returns at once. Folders and files over 4,000,000 bytes fail at once.
    // With `draft`, a successful load shows the draft (dirty).
    void open(const QUrl& file, const std::optional<QString>& draft);

    // Replaces the whole text. `bumpRevision` is false for the slides panel's
    // own edits and true for everything else. An identical text changes
    // nothing. While the file is still being read or converted, the edit is
    // kept (and drafted) and shown in place of the loaded text.
    void updateJSON(const QString& text, bool bumpRevision);

    // Writes the text byte for byte, atomically, to fileURL(). On success the
    // buffer is clean and its draft gone; on failure returns the error
    // sentence and changes nothing. A converted Markdown deck is refused.
    std::optional<QString> save();

    // Calls off the pending draft write and deletes the draft file.
    void discardDraft();
    // Stops the access open() started, once.
    void releaseAccess();
    // Whether closing the tab needs the person's decision.
    bool hasUnsavedChanges() const;

    static QString folderMessage();
    static QString tooLargeMessage();
    static QString notRegularMessage();
    static QString notTextMessage();
    static QString notUtf8Message();
    static QString saveWithoutFileMessage();
    static constexpr qint64 largestDeck = 4'000'000;

signals:
    void jsonChanged();
    void fileURLChanged();
    void untitledChanged();
    void dirtyChanged();
    void loadedChanged();
    void loadErrorChanged();
    void revisionChanged();
    // Any of the above.
    void changed();

private:
    void applyLoadedText(const std::optional<QString>& text, const QString& error,
                         const std::optional<QString>& draft);
    void applyConversion(const Conversion& conversion, const std::optional<QString>& draft);
    void failLoad(const QString& message, const std::optional<QString>& draft);
    void setJSON(const QString& text);
    void bumpRevision();
    void scheduleDraft();

    const QUuid tabID_;
    Environment env_;
    QString json_;
    QUrl fileURL_;
    bool isUntitled_ = false;
    bool isDirty_ = false;
    bool isLoaded_ = false;
    std::optional<QString> loadError_;
    qint64 revision_ = 0;
    bool scoped_ = false;
    std::shared_ptr<ScheduledTask> draftTask_;
    qint64 editGeneration_ = 0;
    bool convertedMarkdown_ = false;
    bool loading_ = false;
    std::optional<QString> editWhileLoading_;
    std::optional<QString> unshownText_;
};

}  // namespace orvel

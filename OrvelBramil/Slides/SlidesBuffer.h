#pragma once

#include "OrvelBramil/WorkspaceTabs/TextDocumentBuffer.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace orvel {

class Scheduler;
class ScopedAccess;

// The deck of one slides tab as JSON text: opened from a deck file with a
// fixed series of refusals, converted from a Markdown deck (".qdf.md") by the
// deck tool, kept as a draft while unsaved (see TextDocumentBuffer) and saved
// byte for byte. It never parses the text; the deck model reads it.
// `revision` rises when a deck arrives (new, loaded or converted) and for the
// agent's edits, so the panel re-reads exactly then, but not for the slides
// panel's own edits.
class SlidesBuffer final : public TextDocumentBuffer {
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

    const QString& json() const { return content(); }
    // The deck came from a Markdown deck file: fileURL() still names that
    // file, but saving in place would put JSON over the person's Markdown,
    // so the deck is saved like an untitled one (the workspace offers a new
    // ".qdf.json" file).
    bool isConvertedMarkdown() const { return convertedMarkdown_; }
    // The name a save of a converted deck proposes: "talk.qdf.md" gives "talk.qdf.json".
    QString suggestedJSONFileName() const;

    void setIsLoaded(bool loaded) { setLoaded(loaded); }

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
    //
    // Each edit of the shown deck is an undo step, except that a run of edits
    // under one non-empty `step` name (typing in one field) makes one step.
    void updateJSON(const QString& text, bool bumpRevision, const QString& step = {});

    // The deck's history, the agent's edits and every view's in the order
    // they came; a deck that arrives (new, loaded, converted) starts it
    // afresh. Undo and redo replace the text like any text from outside the
    // views (revision rises, so every view re-reads). The history keeps the
    // newest `kUndoLimit` steps, fewer when they would hold more than
    // `kHistoryUnits` UTF-16 code units of text.
    //
    // An edit, undo or redo that brings the deck back to the text its file
    // holds (as read or last saved) leaves it clean, its draft gone.
    void undo();
    void redo();
    bool canUndo() const { return !undo_.isEmpty(); }
    bool canRedo() const { return !redo_.isEmpty(); }
    static constexpr qsizetype kUndoLimit = 50;
    static constexpr qsizetype kHistoryUnits = 16'000'000;

    // Writes the text byte for byte, atomically, to fileURL(), under the save
    // rule every document follows (DocumentSaveRule: a deck changed on disk
    // since it was read is refused, and hasDiskConflict() turns true, unless
    // `mode` is Overwrite). On success the buffer is clean and its draft gone;
    // on failure returns the error sentence and changes nothing. A converted
    // Markdown deck, and a text over 4 MB (the tab would refuse to open it
    // again), are refused, and so is text that is not a deck unless the
    // person allowed it (refuseInvalidText()).
    std::optional<QString> save(SaveMode mode = SaveMode::UnlessChangedOnDisk);

    // Why the text may not be written as `name` now: it is not a deck (not a
    // JSON object; blank text opens as an empty deck) and the person has not
    // allowed it. Raises refusedInvalidText() so that the views can ask. Every
    // save checks it, the one through the exporter of an untitled deck too.
    std::optional<QString> refuseInvalidText(const QString& name);
    // The person allows the present text to be saved although it is not a
    // deck; holds until the text changes. Ends the question.
    void allowInvalidText();
    // The last save was refused because the text is not a deck; cleared by
    // a save, by any change of the text, by allowInvalidText() and by
    // dismissInvalidText().
    bool refusedInvalidText() const { return refusedInvalidText_; }
    void dismissInvalidText() { setRefusedInvalidText(false); }

    // Whether `text` saved as a deck file would still open (4,000,000 bytes).
    static bool canHold(const QString& text);

    // Whether closing the tab needs the person's decision.
    bool hasUnsavedChanges() const;

    static QString folderMessage();
    static QString tooLargeMessage();
    static QString notRegularMessage();
    static QString notTextMessage();
    static QString notUtf8Message();
    static QString saveWithoutFileMessage();
    static QString textTooLargeMessage();
    static QString tooLargeToSaveMessage(const QString& name);
    static QString invalidTextMessage(const QString& name);
    // What the views ask after that refusal.
    static QString invalidTextQuestion(const QString& name);
    static constexpr qint64 largestDeck = 4'000'000;

signals:
    void jsonChanged();
    void undoStateChanged();

private:
    void contentDidChange() override;
    void setRefusedInvalidText(bool refused);
    void fileURLDidChange() override;
    void applyLoadedText(const std::optional<QString>& text, const QString& error,
                         const std::optional<QString>& draft, const std::optional<FileStamp>& stamp);
    void applyConversion(const Conversion& conversion, const std::optional<QString>& draft);
    // Replaces the text by a step of the history, moving the text it had to `to`.
    void stepThroughHistory(QStringList& from, QStringList& to);
    void clearHistory();
    void trimHistory();
    // Clean again when the text is the file's own.
    void cleanWhenBackAtTheFile();

    Environment env_;
    bool convertedMarkdown_ = false;
    bool refusedInvalidText_ = false;
    bool invalidTextAllowed_ = false;
    QStringList undo_;  // oldest first
    QStringList redo_;  // the next redo last
    QString openStep_;  // the named step edits of that name still join
    // The text the deck's file holds, as read or last written; none for an
    // untitled deck and one converted from Markdown.
    std::optional<QString> fileText_;
};

}  // namespace orvel

/*
 * Holds the JSON text of one slides tab, loads it from a deck file or converts it from Markdown,
 * keeps its undo and redo texts, and writes it back. open() starts the read or conversion, whose
 * outcome arrives later in applyLoadedText() or applyConversion(); these set content, dirty and
 * loaded state in one go. Edits go through updateJSON() and history moves through
 * stepThroughHistory(). Both compare the result with fileText_, the text the file is known to
 * hold, so a deck brought back to it turns clean. A deck converted from Markdown has no such text,
 * and save() refuses it until it is pointed at another file.
 */
#include "OrvelBramil/Slides/SlidesBuffer.h"

#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Slides/QDFDocument.h"
#include "OrvelBramil/Slides/QdfCLI.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>

namespace orvel {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kTextProbeLength = 8192;

// Tests the whole double suffix in any letter case: "Talk.QDF.md" counts, a plain "notes.md" does
// not.
bool isMarkdownDeck(const QUrl& url) { return url.toLocalFile().toLower().endsWith(".qdf.md"_L1); }

SlidesBuffer::ReadResult readWholeFile(const QString& path) {
    // Only a regular file, and never more than one byte past the limit: a deck
    // named by a link to a device or a FIFO must neither hang nor fill the app.
    RegularFileRead read = readRegularFile(path, SlidesBuffer::largestDeck);
    switch (read.status) {
    case RegularFileRead::Status::Read:
        return {std::move(read.bytes), {}};
    case RegularFileRead::Status::TooLarge:
        return {std::nullopt, SlidesBuffer::tooLargeMessage()};
    case RegularFileRead::Status::Folder:
        return {std::nullopt, SlidesBuffer::folderMessage()};
    case RegularFileRead::Status::NotRegular:
        return {std::nullopt, SlidesBuffer::notRegularMessage()};
    // Leaves the switch for the return below, the one message that carries the reader's own
    // reason.
    case RegularFileRead::Status::Failed:
        break;
    }
    return {std::nullopt, u"The file \u201C"_s + readableFileName(path) + u"\u201D couldn\u2019t be read: "_s +
                              read.error + u"."_s};
}

void convertWithDeckTool(const QString& path, QObject* context,
                         std::function<void(const SlidesBuffer::Conversion&)> done) {
    // Turns the tool's outcome into a Conversion with either a text or an error sentence, which is
    // what applyConversion() tells apart.
    QdfCLI::convertMarkdownToJSON(path, context, [done = std::move(done)](const QdfOutcome& outcome) {
        if (outcome.ok())
            done({outcome.text, {}});
        else
            done({std::nullopt, outcome.errorSentence()});
    });
}

}  // namespace

QString SlidesBuffer::folderMessage() { return u"Folders can\u2019t be opened as slides."_s; }
QString SlidesBuffer::tooLargeMessage() { return u"This deck is over 4 MB, so it stays closed."_s; }
QString SlidesBuffer::notRegularMessage() { return u"This item isn\u2019t a regular file, so it stays closed."_s; }
QString SlidesBuffer::notTextMessage() { return u"This file isn\u2019t text, so it stays closed."_s; }
QString SlidesBuffer::notUtf8Message() { return u"This file isn\u2019t UTF-8 text, so it stays closed."_s; }
QString SlidesBuffer::saveWithoutFileMessage() { return u"The deck couldn\u2019t be saved because it has no file yet."_s; }
QString SlidesBuffer::textTooLargeMessage() {
    return u"The deck would be over 4 MB, which the slides tab can\u2019t open again, so it wasn\u2019t kept."_s;
}
QString SlidesBuffer::invalidTextMessage(const QString& name) {
    return u"\u201C"_s + name + u"\u201D isn\u2019t valid deck JSON, so it wasn\u2019t saved: the slides tab "
                                u"couldn\u2019t open it again. Mend the source, or choose Save Anyway."_s;
}
QString SlidesBuffer::invalidTextQuestion(const QString& name) {
    return u"The JSON of \u201C"_s + name + u"\u201D isn\u2019t valid, so the slides tab couldn\u2019t open the "
                                           u"saved file again. Save it anyway?"_s;
}
QString SlidesBuffer::tooLargeToSaveMessage(const QString& name) {
    return u"\u201C"_s + name + u"\u201D is over 4 MB, which the slides tab can\u2019t open again, so it wasn\u2019t saved."_s;
}

SlidesBuffer::SlidesBuffer(const QUuid& tabID, QObject* parent) : SlidesBuffer(tabID, Environment{}, parent) {}

// The base is initialised before env_, so access and scheduler are read from `environment` before
// the move empties it.
SlidesBuffer::SlidesBuffer(const QUuid& tabID, Environment environment, QObject* parent)
    : TextDocumentBuffer(tabID, environment.access, environment.scheduler, parent), env_(std::move(environment)) {
    connect(this, &SlidesBuffer::jsonChanged, this, &SlidesBuffer::changed);
    // Clean is what the file holds: after a save, or an export that made the
    // deck stand for the file it wrote.
    connect(this, &SlidesBuffer::dirtyChanged, this, [this] {
        // A converted deck is left out because its file holds Markdown, and an untitled one
        // because it has no file; neither may record its JSON as file text.
        if (!isDirty() && isLoaded() && !convertedMarkdown_ && !fileURL().isEmpty())
            fileText_ = json();
    });
    // Functions the environment supplies are kept; only empty ones get the real reader and
    // converter, so open() can call both unchecked.
    if (!env_.readFile)
        env_.readFile = readWholeFile;
    if (!env_.convertMarkdown)
        env_.convertMarkdown = convertWithDeckTool;
}

SlidesBuffer::~SlidesBuffer() = default;

void SlidesBuffer::contentDidChange() {
    // The question, and the person's answer, were about the text as it was.
    invalidTextAllowed_ = false;
    setRefusedInvalidText(false);
    emit jsonChanged();
}

// Gives the message when the text must not be written, nullopt when it may. A refusal also stays
// on record until the text changes, a save succeeds or allowInvalidText() is called.
std::optional<QString> SlidesBuffer::refuseInvalidText(const QString& name) {
    // A file the tab would open as an empty deck with an error is written
    // only once the person said so.
    if (invalidTextAllowed_ || !QDFDocument(json()).parseError())
        return std::nullopt;
    setRefusedInvalidText(true);
    return invalidTextMessage(name);
}

// The permission lasts until the next content change, so saving the same text again does not ask
// again.
void SlidesBuffer::allowInvalidText() {
    invalidTextAllowed_ = true;
    setRefusedInvalidText(false);
}

void SlidesBuffer::setRefusedInvalidText(bool refused) {
    if (refusedInvalidText_ == refused)
        return;
    refusedInvalidText_ = refused;
    emit changed();
}

void SlidesBuffer::fileURLDidChange() {
    // A deck re-pointed at a file of its own no longer stands for Markdown.
    if (!isMarkdownDeck(fileURL()))
        convertedMarkdown_ = false;
}

// "Talk.qdf.md" loses its seven-character suffix and becomes "Talk.qdf.json".
QString SlidesBuffer::suggestedJSONFileName() const {
    QString name = readableFileName(fileURL().toLocalFile());
    if (name.toLower().endsWith(".qdf.md"_L1))
        name.chop(7);
    if (name.isEmpty())
        name = u"Untitled"_s;
    return name + u".qdf.json"_s;
}

void SlidesBuffer::startUntitled(const std::optional<QString>& draft) {
    clearHistory();
    fileText_.reset();
    // Only an absent draft brings the template; an empty draft is kept as empty text.
    startUntitledWith(draft.value_or(QDFDocument::newDeckTemplate()));
}

void SlidesBuffer::updateJSON(const QString& text, bool bumpRevision, const QString& step) {
    // The text of a deck still being read is no step back to.
    const bool shown = isLoaded() && !isLoading();
    const QString before = json();
    edit(text, bumpRevision);
    // An edit that left the text as it was adds no step and keeps the redo list.
    if (!shown || json() == before)
        return;
    cleanWhenBackAtTheFile();
    // Edits in a row with the same non-empty step name share one entry, the text before the first
    // of them. Steps "title", "title", "notes" store two entries; an edit without a name always
    // stores its own.
    if (step.isEmpty() || step != openStep_)
        undo_.append(before);
    openStep_ = step;
    redo_.clear();
    trimHistory();
    emit undoStateChanged();
}

void SlidesBuffer::undo() { stepThroughHistory(undo_, redo_); }

void SlidesBuffer::redo() { stepThroughHistory(redo_, undo_); }

// undo() and redo() pass the same two lists in opposite order. The current text must go onto `to`
// before edit() replaces it, or the way back would be lost.
void SlidesBuffer::stepThroughHistory(QStringList& from, QStringList& to) {
    if (from.isEmpty() || isLoading())
        return;
    const QString text = from.takeLast();
    to.append(json());
    // Closes the running step, so the next edit gets its own entry even under the same step name.
    openStep_.clear();
    edit(text, true);
    cleanWhenBackAtTheFile();
    trimHistory();
    emit undoStateChanged();
}

// Applies only to a loaded file's own text: nothing happens without a known file text, with a load
// error or unshown text, or for untitled and converted decks. The full text comparison comes last,
// after the cheap checks.
void SlidesBuffer::cleanWhenBackAtTheFile() {
    if (!fileText_ || !isDirty() || loadError() || unshownText() || isUntitled() || convertedMarkdown_ ||
        fileURL().isEmpty() || json() != *fileText_)
        return;
    setIsDirty(false);
    discardDraft();
}

void SlidesBuffer::clearHistory() {
    openStep_.clear();
    if (undo_.isEmpty() && redo_.isEmpty())
        return;
    undo_.clear();
    redo_.clear();
    emit undoStateChanged();
}

void SlidesBuffer::trimHistory() {
    // Large decks keep fewer steps: the oldest undo goes first, then the
    // farthest redo, never the newest step either way.
    const auto units = [this] {
        // Counts UTF-16 units, not bytes, and is summed anew after each removal.
        qsizetype total = 0;
        for (const QStringList* list : {&undo_, &redo_}) {
            for (const QString& text : *list)
                total += text.size();
        }
        return total;
    };
    while (undo_.size() > kUndoLimit)
        undo_.removeFirst();
    while (redo_.size() > kUndoLimit)
        redo_.removeFirst();
    // The front of each list is the entry farthest from the current text. With three undo and two
    // redo texts over the limit, the first two removals take undo entries and the next takes a
    // redo entry. A single remaining text stays, however large.
    while (units() > kHistoryUnits && undo_.size() + redo_.size() > 1) {
        if (undo_.size() > 1 || redo_.isEmpty())
            undo_.removeFirst();
        else
            redo_.removeFirst();
    }
}

void SlidesBuffer::open(const QUrl& file, const std::optional<QString>& draft) {
    // Forgets the previous file's text first, so a failed or still running load cannot be compared
    // with it.
    fileText_.reset();
    beginOpen(file);
    const QString path = file.toLocalFile();
    if (const auto refusal =
            refusalBeforeRead(path, largestDeck, {folderMessage(), notRegularMessage(), tooLargeMessage()})) {
        failLoad(*refusal, draft);
        return;
    }

    startLoading();
    // The buffer may be destroyed before the read or conversion ends; the pointer is then null and
    // the result is dropped.
    QPointer<SlidesBuffer> self(this);
    if (isMarkdownDeck(file)) {
        env_.convertMarkdown(path, this, [self, draft](const Conversion& conversion) {
            if (self)
                self->applyConversion(conversion, draft);
        });
        return;
    }
    // The worker gets its own copy of the reader, so it never touches env_ or the buffer from the
    // pool thread.
    FileReader reader = env_.readFile;
    QThreadPool::globalInstance()->start([self, reader, path, draft] {
        std::optional<QString> text;
        QString error;
        // Taken before the read: a change during the read makes the next save ask.
        const std::optional<FileStamp> stamp = fileStamp(path);
        ReadResult read = reader(path);
        if (!read.bytes) {
            error = read.error;
        } else if (read.bytes->size() > largestDeck) {
            // Checked again here because the environment may supply a reader without a limit. A
            // deck of exactly largestDeck bytes passes.
            error = tooLargeMessage();
        } else if (read.bytes->left(kTextProbeLength).contains('\0')) {
            // NUL is valid UTF-8, so the decoder below would not report it.
            error = notTextMessage();
        } else {
            // Stateless makes a character cut off at the end of the file an error instead of
            // leaving it waiting for more bytes.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString decoded = decoder.decode(*read.bytes);
            if (decoder.hasError())
                error = notUtf8Message();
            else
                text = std::move(decoded);
        }
        // Queued on the application object, which does not depend on the buffer still existing;
        // `self` is tested only there, on the application's thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, text, error, draft, stamp] {
                if (self)
                    self->applyLoadedText(text, error, draft, stamp);
            },
            Qt::QueuedConnection);
    });
}

void SlidesBuffer::applyLoadedText(const std::optional<QString>& text, const QString& error,
                                   const std::optional<QString>& draft, const std::optional<FileStamp>& stamp) {
    const std::optional<QString> unsaved = finishLoading(draft);
    if (!text) {
        failLoad(error, unsaved);
        return;
    }
    noteRead(stamp);
    clearHistory();
    // Keeps the file's text even when a draft is shown instead, so editing the draft back to it
    // makes the deck clean.
    fileText_ = *text;
    setContent(unsaved.value_or(*text));
    setIsDirty(unsaved.has_value());
    setIsLoaded(true);
    bumpRevision();
}

void SlidesBuffer::applyConversion(const Conversion& conversion, const std::optional<QString>& draft) {
    const std::optional<QString> unsaved = finishLoading(draft);
    if (!conversion.text) {
        failLoad(conversion.error, unsaved);
        return;
    }
    // Set before the content and dirty state change, because the dirtyChanged handler and
    // cleanWhenBackAtTheFile() both consult it.
    convertedMarkdown_ = true;
    clearHistory();
    setContent(unsaved.value_or(*conversion.text));
    // The file itself holds Markdown: the JSON is not saved anywhere yet.
    setIsDirty(true);
    setIsLoaded(true);
    bumpRevision();
}

// Returns nullopt once written, otherwise the sentence to show. The size is measured on the
// encoded bytes, and fileText_ moves on only after a successful write.
std::optional<QString> SlidesBuffer::save(SaveMode mode) {
    if (fileURL().isEmpty() || convertedMarkdown_)
        return saveWithoutFileMessage();
    const QString name = readableFileName(fileURL().toLocalFile());
    const QByteArray bytes = json().toUtf8();
    if (bytes.size() > largestDeck)
        return tooLargeToSaveMessage(name);
    if (const std::optional<QString> refusal = refuseInvalidText(name))
        return refusal;
    const std::optional<QString> error = saveBytes(bytes, mode);
    if (!error) {
        fileText_ = json();
        setRefusedInvalidText(false);
    }
    return error;
}

// A text of 1,000,000 units needs at most 3,000,000 bytes; a surrogate pair takes four bytes for
// its two units, still under three each. Only texts over that estimate are encoded to get the
// exact size.
bool SlidesBuffer::canHold(const QString& text) {
    // UTF-8 takes at most three bytes per UTF-16 unit: most texts pass unencoded.
    return qint64(text.size()) * 3 <= largestDeck || qint64(text.toUtf8().size()) <= largestDeck;
}

// Unshown text counts even when the deck is clean. An untitled deck holding only whitespace has
// nothing to lose, while a file's deck emptied to blank still counts as changed.
bool SlidesBuffer::hasUnsavedChanges() const {
    if (unshownText())
        return true;
    return isDirty() && (!isUntitled() || !json().trimmed().isEmpty());
}

}  // namespace orvel

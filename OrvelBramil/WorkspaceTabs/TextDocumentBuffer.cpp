/*
 * Keeps a tab's document in memory and carries its edits to a draft file and, on a save, to the
 * document's own file. An edit replaces the text, marks it dirty and restarts a timer; when the
 * timer runs out, the newest text becomes the draft. An edit made while a read is running is
 * parked instead, so a load goes through startLoading, the read and finishLoading, which hands the
 * parked edit back, and a failed load ends in failLoad. A save asks the save rule first, writes
 * atomically, and drops the dirty flag and the draft after the write has succeeded.
 */
#include "OrvelBramil/WorkspaceTabs/TextDocumentBuffer.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/WriteProblems.h"
#include "OrvelBramil/WorkspaceTabs/Scheduler.h"
#include "OrvelBramil/WorkspaceTabs/ScopedAccess.h"

#include <QFile>
#include <QPointer>

namespace orvel {
namespace {

// An edit restarts this delay: edits at 0, 300 and 600 ms give one draft write, at about 1000 ms.
constexpr int kDraftDelayMilliseconds = 400;

}  // namespace

TextDocumentBuffer::TextDocumentBuffer(const QUuid& tabID, ScopedAccess* access, Scheduler* scheduler,
                                       QObject* parent)
    : QObject(parent),
      tabID_(tabID),
      saveRule_(new DocumentSaveRule(this)),
      access_(access ? access : &defaultScopedAccess()),
      scheduler_(scheduler ? scheduler : &defaultScheduler()) {
    // The loop can hold these pointers in one list because the signals share one signature. A step
    // that emits three of them reaches changed() three times. The text has no signal here:
    // contentDidChange leaves telling observers to the derived buffer.
    for (auto signal : {&TextDocumentBuffer::fileURLChanged, &TextDocumentBuffer::untitledChanged,
                        &TextDocumentBuffer::dirtyChanged, &TextDocumentBuffer::loadedChanged,
                        &TextDocumentBuffer::loadErrorChanged, &TextDocumentBuffer::revisionChanged,
                        &TextDocumentBuffer::unshownTextChanged, &TextDocumentBuffer::diskConflictChanged})
        connect(this, signal, this, &TextDocumentBuffer::changed);
    connect(saveRule_, &DocumentSaveRule::diskConflictChanged, this, &TextDocumentBuffer::diskConflictChanged);
}

TextDocumentBuffer::~TextDocumentBuffer() {
    // A pending write must not outlive the buffer it reads.
    if (draftTask_)
        draftTask_->cancel();
    // The app quitting or a window closing takes the buffer before the delay
    // is over: the newest edit is drafted now, or it would be lost. Closing
    // the tab discarded the draft first, so nothing is written for that.
    writePendingDraft();
}

void TextDocumentBuffer::setFileURL(const QUrl& url) {
    if (fileURL_ == url)
        return;
    fileURL_ = url;
    // The save rule hears of the new path before the hook and the signal run, so whatever they set
    // off finds the rule already up to date.
    saveRule_->noteWritten(url.toLocalFile());
    fileURLDidChange();
    emit fileURLChanged();
}

void TextDocumentBuffer::setIsUntitled(bool untitled) {
    if (isUntitled_ == untitled)
        return;
    isUntitled_ = untitled;
    emit untitledChanged();
}

void TextDocumentBuffer::setIsDirty(bool dirty) {
    if (isDirty_ == dirty)
        return;
    isDirty_ = dirty;
    emit dirtyChanged();
}

void TextDocumentBuffer::setContent(const QString& content) {
    if (content_ == content)
        return;
    // Assigned before the hook, which reads the new text through content().
    content_ = content;
    contentDidChange();
}

void TextDocumentBuffer::setLoaded(bool loaded) {
    if (isLoaded_ == loaded)
        return;
    isLoaded_ = loaded;
    emit loadedChanged();
}

void TextDocumentBuffer::bumpRevision() {
    ++revision_;
    emit revisionChanged();
}

void TextDocumentBuffer::startUntitledWith(const QString& content) {
    setIsUntitled(true);
    setContent(content);
    setIsDirty(true);
    setLoaded(true);
    // Raised last, so a view that reloads on the revision finds the text and the flags already
    // set. No draft is scheduled on this path; edit() does that.
    bumpRevision();
}

void TextDocumentBuffer::beginOpen(const QUrl& file) {
    setFileURL(file);
    // The URL is recorded first because releaseAccess stops access by fileURL_. The answer kept
    // here decides whether there is anything to stop.
    scoped_ = access_->start(file);
}

std::optional<QString> TextDocumentBuffer::refusalBeforeRead(const QString& path, qint64 limit,
                                                             const Refusals& refusals) {
    qint64 size = 0;
    switch (pathKind(path, &size)) {
    case PathKind::Folder: return refusals.folder;
    case PathKind::NotRegular: return refusals.notRegular;
    // The limit itself still passes: with a limit of 1000, a file of 1000 bytes is read and one of
    // 1001 is refused.
    case PathKind::Regular: return size > limit ? std::optional<QString>(refusals.tooLarge) : std::nullopt;
    case PathKind::Missing: break;  // the read says why
    }
    return std::nullopt;
}

std::optional<QString> TextDocumentBuffer::finishLoading(const std::optional<QString>& draft) {
    loading_ = false;
    // An edit that arrived during the read is newer than both the file and the
    // draft, so it wins.
    std::optional<QString> unsaved = editWhileLoading_ ? editWhileLoading_ : draft;
    // Left set, this would be taken by scheduleDraft ahead of content_, and later edits would be
    // drafted with the old text.
    editWhileLoading_.reset();
    return unsaved;
}

void TextDocumentBuffer::failLoad(const QString& message, const std::optional<QString>& unsaved) {
    if (unsaved) {
        unshownText_ = unsaved;
        emit unshownTextChanged();
    }
    // The error is stored before setLoaded emits, so an observer of loadedChanged can already read
    // it. Failing twice with the same sentence emits loadErrorChanged once.
    const bool changed = loadError_ != message;
    loadError_ = message;
    setLoaded(true);
    setIsDirty(false);
    if (changed)
        emit loadErrorChanged();
}

void TextDocumentBuffer::addPendingEditSource(QObject* owner, std::function<void()> handOver) {
    // Registering is also when sources of destroyed owners are dropped, which keeps the list from
    // growing as views come and go.
    std::erase_if(pendingEditSources_, [](const auto& source) { return source.first.isNull(); });
    pendingEditSources_.emplace_back(owner, std::move(handOver));
}

void TextDocumentBuffer::takePendingEdits() {
    // A view's hand-over edits the buffer, which asks nobody again.
    if (std::exchange(takingPendingEdits_, true))
        return;
    // The loop runs over a copy because a hand-over may register another source and reallocate the
    // vector. The owner is checked at its turn, since an earlier hand-over may have destroyed it.
    const auto sources = pendingEditSources_;
    for (const auto& [owner, handOver] : sources) {
        if (owner)
            handOver();
    }
    takingPendingEdits_ = false;
}

void TextDocumentBuffer::edit(const QString& text, bool fromOutside) {
    // While a read runs, the newest text is the parked edit if there is one, otherwise content_.
    // With "ab" parked, another "ab" is ignored and "abc" replaces it. The draft is scheduled here
    // too, so the edit is kept if the buffer goes before the read ends.
    if (loading_) {
        // The read's outcome would otherwise overwrite this edit.
        if (editWhileLoading_.value_or(content_) == text)
            return;
        editWhileLoading_ = text;
        ++editGeneration_;
        scheduleDraft();
        return;
    }
    if (content_ == text)
        return;
    setContent(text);
    setIsDirty(true);
    if (fromOutside)
        bumpRevision();
    // Raised before scheduleDraft, which captures the number for its task.
    ++editGeneration_;
    scheduleDraft();
}

void TextDocumentBuffer::scheduleDraft() {
    if (draftTask_)
        draftTask_->cancel();
    pendingDraft_ = editWhileLoading_.value_or(content_);
    // A second guard beside cancel(): a task scheduled at generation 4 that still runs after an
    // edit made it 5 writes nothing.
    const qint64 generation = editGeneration_;
    QPointer<TextDocumentBuffer> self(this);
    draftTask_ = scheduler_->schedule(kDraftDelayMilliseconds, [self, generation] {
        if (self && self->editGeneration_ == generation)
            self->writePendingDraft();
    });
}

void TextDocumentBuffer::writePendingDraft() {
    // An empty optional means nothing is waiting. A document emptied by the person is still a
    // pending draft and is written as an empty file.
    if (!pendingDraft_)
        return;
    int error = 0;
    if (!writeFileAtomically(draftTextURL(tabID_), pendingDraft_->toUtf8(), FileAccess::Private, &error)) {
        // The text stays pending: the next edit, or the buffer going, tries
        // again, and the person knows meanwhile that it is not kept.
        WriteProblems::shared().report(draftWriteProblemKey(tabID_), draftWriteProblemSentence(fileURL_, error));
        return;
    }
    WriteProblems::shared().clear(draftWriteProblemKey(tabID_));
    pendingDraft_.reset();
}

void TextDocumentBuffer::discardDraft() {
    if (draftTask_)
        draftTask_->cancel();
    // Without this reset the destructor would write the draft again after its file was removed.
    pendingDraft_.reset();
    QFile::remove(draftTextURL(tabID_));
    WriteProblems::shared().clear(draftWriteProblemKey(tabID_));
}

std::optional<QString> TextDocumentBuffer::saveBytes(const QByteArray& bytes, SaveMode mode) {
    const DocumentSaveRule::Verdict verdict =
        saveRule_->check(fileURL_.toLocalFile(), {isLoaded_, loading_, loadError_}, mode);
    if (verdict.refusal)
        return verdict.refusal;
    int error = 0;
    // The write goes to the target the rule named, while the failure sentence names the file by
    // its own URL. Returning here leaves the dirty flag and the draft in place, so the edits
    // remain kept.
    if (!writeFileAtomically(verdict.target, bytes, FileAccess::AsBefore, &error))
        return saveFailureSentence(readableFileName(fileURL_.toLocalFile()), error);
    saveRule_->noteSaved(verdict.target);
    setIsDirty(false);
    discardDraft();
    return std::nullopt;
}

void TextDocumentBuffer::releaseAccess() {
    if (!scoped_ || fileURL_.isEmpty())
        return;
    access_->stop(fileURL_);
    // Makes a second call return at the guard, so one start is matched by one stop.
    scoped_ = false;
}

}  // namespace orvel

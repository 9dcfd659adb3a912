#include "OrvelBramil/Slides/SlidesBuffer.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Slides/QDFDocument.h"
#include "OrvelBramil/Slides/QdfCLI.h"
#include "OrvelBramil/WorkspaceTabs/RegularFile.h"
#include "OrvelBramil/WorkspaceTabs/Scheduler.h"
#include "OrvelBramil/WorkspaceTabs/ScopedAccess.h"
#include "OrvelBramil/Foundation/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThreadPool>

namespace orvel {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kTextProbeLength = 8192;
constexpr int kDraftDelayMilliseconds = 400;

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
    case RegularFileRead::Status::Failed:
        break;
    }
    return {std::nullopt, u"The file \u201C"_s + QFileInfo(path).fileName() + u"\u201D couldn\u2019t be read: "_s +
                              read.error + u"."_s};
}

void convertWithDeckTool(const QString& path, QObject* context,
                         std::function<void(const SlidesBuffer::Conversion&)> done) {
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

SlidesBuffer::SlidesBuffer(const QUuid& tabID, QObject* parent) : SlidesBuffer(tabID, Environment{}, parent) {}

SlidesBuffer::SlidesBuffer(const QUuid& tabID, Environment environment, QObject* parent)
    : QObject(parent), tabID_(tabID), env_(std::move(environment)) {
    for (auto signal : {&SlidesBuffer::jsonChanged, &SlidesBuffer::fileURLChanged, &SlidesBuffer::untitledChanged,
                        &SlidesBuffer::dirtyChanged, &SlidesBuffer::loadedChanged, &SlidesBuffer::loadErrorChanged,
                        &SlidesBuffer::revisionChanged})
        connect(this, signal, this, &SlidesBuffer::changed);
    if (!env_.access)
        env_.access = &defaultScopedAccess();
    if (!env_.scheduler)
        env_.scheduler = &defaultScheduler();
    if (!env_.readFile)
        env_.readFile = readWholeFile;
    if (!env_.convertMarkdown)
        env_.convertMarkdown = convertWithDeckTool;
}

SlidesBuffer::~SlidesBuffer() {
    // A pending write must not outlive the buffer it reads.
    if (draftTask_)
        draftTask_->cancel();
}

QString SlidesBuffer::suggestedJSONFileName() const {
    QString name = QFileInfo(fileURL_.toLocalFile()).fileName();
    if (name.toLower().endsWith(".qdf.md"_L1))
        name.chop(7);
    if (name.isEmpty())
        name = u"Untitled"_s;
    return name + u".qdf.json"_s;
}

void SlidesBuffer::setFileURL(const QUrl& url) {
    if (fileURL_ == url)
        return;
    fileURL_ = url;
    // A deck re-pointed at a file of its own no longer stands for Markdown.
    if (!isMarkdownDeck(url))
        convertedMarkdown_ = false;
    emit fileURLChanged();
}

void SlidesBuffer::setIsUntitled(bool untitled) {
    if (isUntitled_ == untitled)
        return;
    isUntitled_ = untitled;
    emit untitledChanged();
}

void SlidesBuffer::setIsDirty(bool dirty) {
    if (isDirty_ == dirty)
        return;
    isDirty_ = dirty;
    emit dirtyChanged();
}

void SlidesBuffer::setIsLoaded(bool loaded) {
    if (isLoaded_ == loaded)
        return;
    isLoaded_ = loaded;
    emit loadedChanged();
}

void SlidesBuffer::setJSON(const QString& text) {
    if (json_ == text)
        return;
    json_ = text;
    emit jsonChanged();
}

void SlidesBuffer::bumpRevision() {
    ++revision_;
    emit revisionChanged();
}

void SlidesBuffer::startUntitled(const std::optional<QString>& draft) {
    setIsUntitled(true);
    setJSON(draft.value_or(QDFDocument::newDeckTemplate()));
    setIsDirty(true);
    setIsLoaded(true);
    bumpRevision();
}

void SlidesBuffer::open(const QUrl& file, const std::optional<QString>& draft) {
    setFileURL(file);
    scoped_ = env_.access->start(file);

    const QString path = file.toLocalFile();
    qint64 size = 0;
    switch (pathKind(path, &size)) {
    case PathKind::Folder:
        failLoad(folderMessage(), draft);
        return;
    case PathKind::NotRegular:
        failLoad(notRegularMessage(), draft);
        return;
    case PathKind::Regular:
        if (size > largestDeck) {
            failLoad(tooLargeMessage(), draft);
            return;
        }
        break;
    case PathKind::Missing:
        break;
    }

    loading_ = true;
    QPointer<SlidesBuffer> self(this);
    if (isMarkdownDeck(file)) {
        env_.convertMarkdown(path, this, [self, draft](const Conversion& conversion) {
            if (self)
                self->applyConversion(conversion, draft);
        });
        return;
    }
    FileReader reader = env_.readFile;
    QThreadPool::globalInstance()->start([self, reader, path, draft] {
        std::optional<QString> text;
        QString error;
        ReadResult read = reader(path);
        if (!read.bytes) {
            error = read.error;
        } else if (read.bytes->size() > largestDeck) {
            error = tooLargeMessage();
        } else if (read.bytes->left(kTextProbeLength).contains('\0')) {
            error = notTextMessage();
        } else {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString decoded = decoder.decode(*read.bytes);
            if (decoder.hasError())
                error = notUtf8Message();
            else
                text = std::move(decoded);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, text, error, draft] {
                if (self)
                    self->applyLoadedText(text, error, draft);
            },
            Qt::QueuedConnection);
    });
}

void SlidesBuffer::applyLoadedText(const std::optional<QString>& text, const QString& error,
                                   const std::optional<QString>& draft) {
    loading_ = false;
    // An edit that arrived during the read is newer than both the file and the draft.
    const std::optional<QString> unsaved = editWhileLoading_ ? editWhileLoading_ : draft;
    editWhileLoading_.reset();
    if (!text) {
        failLoad(error, unsaved);
        return;
    }
    setJSON(unsaved.value_or(*text));
    setIsDirty(unsaved.has_value());
    setIsLoaded(true);
    bumpRevision();
}

void SlidesBuffer::applyConversion(const Conversion& conversion, const std::optional<QString>& draft) {
    loading_ = false;
    const std::optional<QString> unsaved = editWhileLoading_ ? editWhileLoading_ : draft;
    editWhileLoading_.reset();
    if (!conversion.text) {
        failLoad(conversion.error, unsaved);
        return;
    }
    convertedMarkdown_ = true;
    setJSON(unsaved.value_or(*conversion.text));
    // The file itself holds Markdown: the JSON is not saved anywhere yet.
    setIsDirty(true);
    setIsLoaded(true);
    bumpRevision();
}

void SlidesBuffer::failLoad(const QString& message, const std::optional<QString>& unsaved) {
    if (unsaved)
        unshownText_ = unsaved;
    const bool changed = loadError_ != message;
    loadError_ = message;
    setIsLoaded(true);
    setIsDirty(false);
    if (changed)
        emit loadErrorChanged();
}

void SlidesBuffer::updateJSON(const QString& text, bool bump) {
    if (loading_) {
        // The read's outcome would otherwise overwrite this edit.
        if (editWhileLoading_.value_or(json_) == text)
            return;
        editWhileLoading_ = text;
        ++editGeneration_;
        scheduleDraft();
        return;
    }
    if (json_ == text)
        return;
    setJSON(text);
    setIsDirty(true);
    if (bump)
        bumpRevision();
    ++editGeneration_;
    scheduleDraft();
}

void SlidesBuffer::scheduleDraft() {
    if (draftTask_)
        draftTask_->cancel();
    const qint64 generation = editGeneration_;
    const QString snapshot = editWhileLoading_.value_or(json_);
    QPointer<SlidesBuffer> self(this);
    draftTask_ = env_.scheduler->schedule(kDraftDelayMilliseconds, [self, generation, snapshot] {
        if (!self || self->editGeneration_ != generation)
            return;
        // A failed write leaves no draft for this edit; the next edit tries again.
        writeFileAtomically(draftTextURL(self->tabID_), snapshot.toUtf8(), FileAccess::Private);
    });
}

std::optional<QString> SlidesBuffer::save() {
    if (fileURL_.isEmpty() || convertedMarkdown_)
        return saveWithoutFileMessage();
    // QSaveFile keeps the deck's permissions, unlike a fresh file.
    QSaveFile file(fileURL_.toLocalFile());
    const QString name = QFileInfo(fileURL_.toLocalFile()).fileName();
    if (!file.open(QIODevice::WriteOnly))
        return u"The file \u201C"_s + name + u"\u201D couldn\u2019t be saved: "_s + file.errorString() + u"."_s;
    const QByteArray bytes = json_.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return u"The file \u201C"_s + name + u"\u201D couldn\u2019t be saved: "_s + file.errorString() + u"."_s;
    setIsDirty(false);
    discardDraft();
    return std::nullopt;
}

void SlidesBuffer::discardDraft() {
    if (draftTask_)
        draftTask_->cancel();
    QFile::remove(draftTextURL(tabID_));
}

void SlidesBuffer::releaseAccess() {
    if (!scoped_ || fileURL_.isEmpty())
        return;
    env_.access->stop(fileURL_);
    scoped_ = false;
}

bool SlidesBuffer::hasUnsavedChanges() const {
    if (unshownText_)
        return true;
    return isDirty_ && (!isUntitled_ || !json_.trimmed().isEmpty());
}

}  // namespace orvel

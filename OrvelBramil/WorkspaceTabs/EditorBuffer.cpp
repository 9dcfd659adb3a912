#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/WorkspaceTabs/Scheduler.h"
#include "OrvelBramil/WorkspaceTabs/ScopedAccess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThreadPool>

namespace orvel {
namespace {

constexpr qint64 kLargestOpenableFile = 1'000'000;
constexpr qsizetype kTextProbeLength = 8192;
constexpr int kDraftDelayMilliseconds = 400;

const QByteArray kByteOrderMark("\xEF\xBB\xBF");

std::optional<QByteArray> readWholeFile(const QString& path, QString* error) {
    RegularFileRead read = readRegularFile(path, kLargestOpenableFile);
    switch (read.status) {
    case RegularFileRead::Status::Read: return std::move(read.bytes);
    case RegularFileRead::Status::Folder: *error = EditorBuffer::folderMessage(); break;
    case RegularFileRead::Status::NotRegular: *error = EditorBuffer::notRegularMessage(); break;
    case RegularFileRead::Status::TooLarge: *error = EditorBuffer::tooLargeMessage(); break;
    case RegularFileRead::Status::Failed:
        *error = QStringLiteral("The file “%1” couldn’t be opened: %2.").arg(QFileInfo(path).fileName(), read.error);
        break;
    }
    return std::nullopt;
}

}  // namespace

QString EditorBuffer::folderMessage() { return QStringLiteral("Folders can’t be opened in the editor."); }
QString EditorBuffer::tooLargeMessage() {
    return QStringLiteral("This file is over 1 MB, so it stays closed in the editor.");
}
QString EditorBuffer::notTextMessage() {
    return QStringLiteral("This file isn’t text, so it stays closed in the editor.");
}
QString EditorBuffer::notUtf8Message() {
    return QStringLiteral("This file isn’t UTF-8 text, so it stays closed in the editor.");
}
QString EditorBuffer::notRegularMessage() {
    return QStringLiteral("This item isn’t a regular file, so it stays closed in the editor.");
}
QString EditorBuffer::saveWithoutFileMessage() { return QStringLiteral("The file couldn’t be saved."); }
QString EditorBuffer::textTooLargeMessage() {
    return QStringLiteral("The text is over 1 MB, which the editor can’t open again, so it wasn’t kept.");
}
QString EditorBuffer::tooLargeToSaveMessage(const QString& name) {
    return QStringLiteral("“%1” is over 1 MB, which the editor can’t open again, so it wasn’t saved.").arg(name);
}
QString EditorBuffer::changedOnDiskMessage(const QString& name) {
    return QStringLiteral("“%1” was changed by another program since it was opened, so it wasn’t saved over.")
        .arg(name);
}

EditorBuffer::EditorBuffer(const QUuid& tabID, QObject* parent) : EditorBuffer(tabID, Environment{}, parent) {}

EditorBuffer::EditorBuffer(const QUuid& tabID, Environment environment, QObject* parent)
    : QObject(parent), tabID_(tabID), env_(std::move(environment)) {
    for (auto signal : {&EditorBuffer::textChanged, &EditorBuffer::fileURLChanged, &EditorBuffer::untitledChanged,
                        &EditorBuffer::dirtyChanged, &EditorBuffer::loadedChanged, &EditorBuffer::loadErrorChanged,
                        &EditorBuffer::revisionChanged, &EditorBuffer::unshownTextChanged,
                        &EditorBuffer::diskConflictChanged})
        connect(this, signal, this, &EditorBuffer::changed);
    if (!env_.access)
        env_.access = &defaultScopedAccess();
    if (!env_.scheduler)
        env_.scheduler = &defaultScheduler();
    if (!env_.readFile)
        env_.readFile = readWholeFile;
}

EditorBuffer::~EditorBuffer() {
    // A pending write must not outlive the buffer it reads.
    if (draftTask_)
        draftTask_->cancel();
}

void EditorBuffer::setFileURL(const QUrl& url) {
    if (fileURL_ == url)
        return;
    fileURL_ = url;
    emit fileURLChanged();
}

void EditorBuffer::setUntitled(bool untitled) {
    if (isUntitled_ == untitled)
        return;
    isUntitled_ = untitled;
    emit untitledChanged();
}

void EditorBuffer::setDirty(bool dirty) {
    if (isDirty_ == dirty)
        return;
    isDirty_ = dirty;
    emit dirtyChanged();
}

void EditorBuffer::setText(const QString& text) {
    if (text_ == text)
        return;
    text_ = text;
    emit textChanged();
}

void EditorBuffer::setLoaded(bool loaded) {
    if (isLoaded_ == loaded)
        return;
    isLoaded_ = loaded;
    emit loadedChanged();
}

void EditorBuffer::bumpRevision() {
    ++revision_;
    emit revisionChanged();
}

void EditorBuffer::open(const QUrl& file, const std::optional<QString>& draft) {
    setFileURL(file);
    scoped_ = env_.access->start(file);

    const QString path = file.toLocalFile();
    qint64 size = 0;
    switch (pathKind(path, &size)) {
    case PathKind::Folder: failLoad(folderMessage()); return;
    case PathKind::NotRegular: failLoad(notRegularMessage()); return;
    case PathKind::Regular:
        if (size > kLargestOpenableFile) {
            failLoad(tooLargeMessage());
            return;
        }
        break;
    case PathKind::Missing: break;  // the read says why
    }

    loading_ = true;
    QPointer<EditorBuffer> self(this);
    FileReader reader = env_.readFile;
    QThreadPool::globalInstance()->start([self, reader, path, draft] {
        LoadOutcome outcome;
        QString error;
        // Taken before the read: a change during the read makes the next save ask.
        outcome.stamp = fileStamp(path);
        std::optional<QByteArray> bytes = reader(path, &error);
        if (!bytes) {
            outcome.error = error;
        } else if (bytes->left(kTextProbeLength).contains('\0')) {
            outcome.error = notTextMessage();
        } else {
            // The mark is the file's, not the text's: it is written back on save.
            outcome.byteOrderMark = bytes->startsWith(kByteOrderMark);
            if (outcome.byteOrderMark)
                bytes->remove(0, kByteOrderMark.size());
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            QString decoded = decoder.decode(*bytes);
            if (decoder.hasError())
                outcome.error = notUtf8Message();
            else
                outcome.text = std::move(decoded);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, outcome, draft] {
                if (self)
                    self->applyLoadResult(outcome, draft);
            },
            Qt::QueuedConnection);
    });
}

void EditorBuffer::applyLoadResult(const LoadOutcome& outcome, const std::optional<QString>& draft) {
    loading_ = false;
    // An edit that arrived during the read is newer than both the file and the
    // draft, so it wins.
    std::optional<QString> unsaved = editWhileLoading_ ? editWhileLoading_ : draft;
    editWhileLoading_.reset();
    if (!outcome.text) {
        if (unsaved) {
            unshownText_ = unsaved;
            emit unshownTextChanged();
        }
        failLoad(outcome.error);
        return;
    }
    diskStamp_ = outcome.stamp;
    byteOrderMark_ = outcome.byteOrderMark;
    if (unsaved) {
        setText(*unsaved);
        setDirty(true);
    } else {
        setText(*outcome.text);
        setDirty(false);
    }
    setLoaded(true);
    bumpRevision();
}

void EditorBuffer::failLoad(const QString& message) {
    const bool changed = loadError_ != message;
    loadError_ = message;
    setLoaded(true);
    setDirty(false);
    if (changed)
        emit loadErrorChanged();
}

void EditorBuffer::startUntitled(const std::optional<QString>& draft) {
    setUntitled(true);
    setText(draft.value_or(QString()));
    setDirty(true);
    setLoaded(true);
    bumpRevision();
}

void EditorBuffer::updateText(const QString& newText, bool fromOutside) {
    if (loading_) {
        // The read's outcome would otherwise overwrite this edit.
        if (editWhileLoading_.value_or(text_) == newText)
            return;
        editWhileLoading_ = newText;
        ++editGeneration_;
        scheduleDraft();
        return;
    }
    if (text_ == newText)
        return;
    setText(newText);
    setDirty(true);
    if (fromOutside)
        bumpRevision();
    ++editGeneration_;
    scheduleDraft();
}

void EditorBuffer::scheduleDraft() {
    if (draftTask_)
        draftTask_->cancel();
    const qint64 generation = editGeneration_;
    const QString snapshot = editWhileLoading_.value_or(text_);
    QPointer<EditorBuffer> self(this);
    draftTask_ = env_.scheduler->schedule(kDraftDelayMilliseconds, [self, generation, snapshot] {
        if (!self || self->editGeneration_ != generation)
            return;
        // A failed write leaves no draft for this edit; the next edit tries again.
        writeFileAtomically(draftTextURL(self->tabID_), snapshot.toUtf8(), FileAccess::Private);
    });
}

QByteArray EditorBuffer::fileBytes(const QString& text) const {
    return byteOrderMark_ ? kByteOrderMark + text.toUtf8() : text.toUtf8();
}

bool EditorBuffer::canHold(const QString& text) const {
    // UTF-8 takes at most three bytes per UTF-16 unit: most texts pass unencoded.
    const qint64 mark = byteOrderMark_ ? kByteOrderMark.size() : 0;
    if (mark + qint64(text.size()) * 3 <= kLargestOpenableFile)
        return true;
    return mark + qint64(text.toUtf8().size()) <= kLargestOpenableFile;
}

std::optional<QString> EditorBuffer::save(SaveMode mode) {
    if (fileURL_.isEmpty())
        return saveWithoutFileMessage();
    const QString path = fileURL_.toLocalFile();
    const QString name = QFileInfo(path).fileName();
    // A file the editor could not open again is not written at all.
    const QByteArray bytes = fileBytes(text_);
    if (bytes.size() > kLargestOpenableFile)
        return tooLargeToSaveMessage(name);
    if (diskStamp_ && mode == SaveMode::UnlessChangedOnDisk) {
        const std::optional<FileStamp> now = fileStamp(path);
        // A file deleted meanwhile is simply written again: this text is then
        // the only copy.
        if (now && *now != *diskStamp_) {
            setDiskConflict(true);
            return changedOnDiskMessage(name);
        }
    }
    // QSaveFile keeps the document's permissions, unlike a fresh file. In a
    // folder that takes no new files, a writable document is written in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("The file “%1” couldn’t be saved: %2.").arg(name, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("The file “%1” couldn’t be saved: %2.").arg(name, file.errorString());
    diskStamp_ = fileStamp(path);
    setDiskConflict(false);
    setDirty(false);
    discardDraft();
    return std::nullopt;
}

void EditorBuffer::setDiskConflict(bool conflict) {
    if (diskConflict_ == conflict)
        return;
    diskConflict_ = conflict;
    emit diskConflictChanged();
}

void EditorBuffer::dismissDiskConflict() { setDiskConflict(false); }

void EditorBuffer::discardDraft() {
    if (draftTask_)
        draftTask_->cancel();
    QFile::remove(draftTextURL(tabID_));
}

void EditorBuffer::releaseAccess() {
    if (!scoped_ || fileURL_.isEmpty())
        return;
    env_.access->stop(fileURL_);
    scoped_ = false;
}

bool EditorBuffer::hasUnsavedChanges() const {
    if (unshownText_)
        return true;
    return isDirty_ && (!isUntitled_ || !text_.isEmpty());
}

}  // namespace orvel

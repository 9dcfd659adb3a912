#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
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

std::optional<QByteArray> readWholeFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The file “%1” couldn’t be opened: %2.")
                     .arg(QFileInfo(path).fileName(), file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("The file “%1” couldn’t be read: %2.")
                     .arg(QFileInfo(path).fileName(), file.errorString());
        return std::nullopt;
    }
    return bytes;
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
QString EditorBuffer::saveWithoutFileMessage() { return QStringLiteral("The file couldn’t be saved."); }

EditorBuffer::EditorBuffer(const QUuid& tabID, QObject* parent) : EditorBuffer(tabID, Environment{}, parent) {}

EditorBuffer::EditorBuffer(const QUuid& tabID, Environment environment, QObject* parent)
    : QObject(parent), tabID_(tabID), env_(std::move(environment)) {
    for (auto signal : {&EditorBuffer::textChanged, &EditorBuffer::fileURLChanged, &EditorBuffer::untitledChanged,
                        &EditorBuffer::dirtyChanged, &EditorBuffer::loadedChanged, &EditorBuffer::loadErrorChanged,
                        &EditorBuffer::revisionChanged, &EditorBuffer::unshownTextChanged})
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
    const QFileInfo info(path);
    if (info.exists()) {
        if (info.isDir()) {
            failLoad(folderMessage());
            return;
        }
        if (info.size() > kLargestOpenableFile) {
            failLoad(tooLargeMessage());
            return;
        }
    }

    loading_ = true;
    QPointer<EditorBuffer> self(this);
    FileReader reader = env_.readFile;
    QThreadPool::globalInstance()->start([self, reader, path, draft] {
        LoadOutcome outcome;
        QString error;
        const std::optional<QByteArray> bytes = reader(path, &error);
        if (!bytes) {
            outcome.error = error;
        } else if (bytes->left(kTextProbeLength).contains('\0')) {
            outcome.error = notTextMessage();
        } else {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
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

std::optional<QString> EditorBuffer::save() {
    if (fileURL_.isEmpty())
        return saveWithoutFileMessage();
    // QSaveFile keeps the document's permissions, unlike a fresh file.
    QSaveFile file(fileURL_.toLocalFile());
    const QString name = QFileInfo(fileURL_.toLocalFile()).fileName();
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("The file “%1” couldn’t be saved: %2.").arg(name, file.errorString());
    const QByteArray bytes = text_.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("The file “%1” couldn’t be saved: %2.").arg(name, file.errorString());
    setDirty(false);
    discardDraft();
    return std::nullopt;
}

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

/*
 * Holds the state and file steps that document buffers share. Each setter stores the value before
 * emitting changed(), so a directly connected listener already reads the new one. EditorBuffer's
 * open runs beginOpen, then refusal, and queues the actual read through finishLater; its save goes
 * through writeToFile.
 */
#include "OrvelBramil/Workspace/Standins/DocumentBufferBase.h"

#include "OrvelBramil/Foundation/AtomicFile.h"

#include <QFileInfo>

namespace orvel {

void DocumentBufferBase::setFileURL(const QUrl& url) {
    if (fileURL_ == url)
        return;
    fileURL_ = url;
    emit changed();
}

void DocumentBufferBase::setIsUntitled(bool value) {
    if (isUntitled_ == value)
        return;
    isUntitled_ = value;
    emit changed();
}

void DocumentBufferBase::setIsDirty(bool value) {
    if (isDirty_ == value)
        return;
    isDirty_ = value;
    emit changed();
}

void DocumentBufferBase::setLoaded(bool value) {
    if (isLoaded_ == value)
        return;
    isLoaded_ = value;
    emit changed();
}

void DocumentBufferBase::setLoadError(const std::optional<QString>& error) {
    if (loadError_ == error)
        return;
    loadError_ = error;
    emit changed();
}

// Can emit changed() twice, both before accessStarted_ is set, so a listener may still see
// holdsAccess() as false.
void DocumentBufferBase::beginOpen(const QUrl& url) {
    setFileURL(url);
    setIsUntitled(false);
    accessStarted_ = true;
}

std::optional<QString> DocumentBufferBase::refusal(const QUrl& url, qint64 maxBytes, const QString& folderError,
                                                   const QString& tooLargeError) {
    const QFileInfo info(url.toLocalFile());
    if (info.isDir())
        return folderError;
    // A file of exactly maxBytes passes. A missing file has size 0 and passes too, so its failure
    // shows up only when it is read.
    if (info.size() > maxBytes)
        return tooLargeError;
    return std::nullopt;
}

std::optional<QString> DocumentBufferBase::writeToFile(const QByteArray& bytes) {
    // The empty check comes first, so an untitled buffer fails without a write being tried.
    if (fileURL_.isEmpty() || !writeFileAtomically(fileURL_.toLocalFile(), bytes)) {
        const QString name =
            fileURL_.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(fileURL_.toLocalFile()).fileName();
        return QStringLiteral("The file \u201C%1\u201D couldn\u2019t be saved.").arg(name);
    }
    setIsDirty(false);
    return std::nullopt;
}

void DocumentBufferBase::finishLater(std::function<void()> finish) {
    // Queued with the buffer as context: a buffer released meanwhile never finishes.
    QMetaObject::invokeMethod(this, std::move(finish), Qt::QueuedConnection);
}

}  // namespace orvel

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace orvel {

// Stand-in: the state the editor, deck and workbook buffers share (file,
// untitled/dirty/loaded flags, load error, file access). Main thread only.
// `changed()` is emitted only when a value really changes.
class DocumentBufferBase : public QObject {
    Q_OBJECT
public:
    QUuid tabID() const { return tabID_; }

    QUrl fileURL() const { return fileURL_; }  // empty while untitled
    void setFileURL(const QUrl& url);
    bool isUntitled() const { return isUntitled_; }
    void setIsUntitled(bool value);
    bool isDirty() const { return isDirty_; }
    void setIsDirty(bool value);
    bool isLoaded() const { return isLoaded_; }
    std::optional<QString> loadError() const { return loadError_; }

    // Stops the file access the buffer started, if any.
    void releaseAccess() { accessStarted_ = false; }
    bool holdsAccess() const { return accessStarted_; }

signals:
    void changed();

protected:
    explicit DocumentBufferBase(const QUuid& tabID) : tabID_(tabID) {}

    void setLoaded(bool value);
    void setLoadError(const std::optional<QString>& error);
    // Records the file and starts access to it (always granted on Linux).
    void beginOpen(const QUrl& url);
    // nullopt, or the refusal sentence for a folder or a file over `maxBytes`.
    static std::optional<QString> refusal(const QUrl& url, qint64 maxBytes, const QString& folderError,
                                          const QString& tooLargeError);
    // Writes `bytes` atomically to `fileURL` and clears the dirty mark;
    // nullopt on success, else the failure's description (nothing changed).
    std::optional<QString> writeToFile(const QByteArray& bytes);
    // Runs `finish` on a later turn of the event loop, unless the buffer is gone.
    void finishLater(std::function<void()> finish);

private:
    QUuid tabID_;
    QUrl fileURL_;
    bool isUntitled_ = false;
    bool isDirty_ = false;
    bool isLoaded_ = false;
    std::optional<QString> loadError_;
    bool accessStarted_ = false;
};

}  // namespace orvel

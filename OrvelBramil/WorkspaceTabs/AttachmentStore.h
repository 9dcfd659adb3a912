#pragma once

#include "ScrivletCore/Services/DroppedFile.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace orvel {

using scrivlet::DroppedFile;

// What a drop onto a Markdown document produced.
struct AttachmentDrop {
    std::optional<QString> links;  // one Markdown link per stored file, "\n"-joined; none when nothing was stored
    std::optional<QString> note;   // the sentence to show under the toolbar; none when all went well
};

// What one drop stores at most (docs/dropped-file-links.md): the files' sizes
// added up, and the files and folders counted, a dropped folder's contents
// included, and how deep a dropped folder's folders may nest. An item that
// would pass a bound is not stored, and the note says so.
inline constexpr qint64 maxDroppedBytes = qint64(4) << 30;
inline constexpr qsizetype maxDroppedEntries = 10'000;
inline constexpr int maxDroppedFolderDepth = 64;

// Copies dropped files and folders into "_attachments" beside the document
// (made when missing) and returns the links to insert. Each copy is written
// beside its destination, flushed to disk and renamed into place, so an older
// item of the same name is replaced only by a whole copy, and a failed copy
// keeps it and leaves nothing behind; the note then names the item and says
// why. A file's holes stay holes in its copy. A file dropped from its own
// place in "_attachments" is linked, not touched. A document without a file
// stores nothing. Any thread; it takes as long as the copies, which stop soon
// after `cancelled` (when given) is set, storing nothing more.
AttachmentDrop storeDroppedFiles(const std::optional<QUrl>& documentURL, const QList<DroppedFile>& files,
                                 const std::atomic<bool>* cancelled = nullptr);

// The sentence shown while a drop's copies run.
QString storingNote(const QList<DroppedFile>& files);

// Runs storeDroppedFiles on a thread of its own and hands the result to `done`
// on `context`'s thread, unless `context` is gone by then. Setting the flag it
// returns cancels the copies; `done` is then not called. Main thread.
std::shared_ptr<std::atomic<bool>> storeDroppedFilesInBackground(const std::optional<QUrl>& documentURL,
                                                                 const QList<DroppedFile>& files, QObject* context,
                                                                 std::function<void(const AttachmentDrop&)> done);

}  // namespace orvel

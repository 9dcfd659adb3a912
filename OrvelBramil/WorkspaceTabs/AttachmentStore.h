#pragma once

#include "ScrivletCore/Services/DroppedFile.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvel {

using scrivlet::DroppedFile;

// What a drop onto a Markdown document produced.
struct AttachmentDrop {
    std::optional<QString> links;  // one Markdown link per stored file, "\n"-joined; none when nothing was stored
    std::optional<QString> note;   // the sentence to show under the toolbar; none when all went well
};

// Copies dropped files and folders into "_attachments" beside the document
// (made when missing) and returns the links to insert. Each copy is written
// beside its destination, flushed to disk and renamed into place, so an older
// item of the same name is replaced only by a whole copy, and a failed copy
// keeps it and leaves nothing behind; the note then names the file and says
// why. A file dropped from its own place in "_attachments" is linked, not
// touched. A document without a file stores nothing. Main thread; copies
// synchronously.
AttachmentDrop storeDroppedFiles(const std::optional<QUrl>& documentURL, const QList<DroppedFile>& files);

}  // namespace orvel

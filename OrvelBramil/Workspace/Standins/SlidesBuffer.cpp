/*
 * Holds a slide deck as JSON text, taken from a template, a draft or a file. open() refuses what
 * it can at once, and finishOpen() reads the file on a later turn. Both ways of starting store the
 * text before setting the loaded flag and emit changed() last, so its listeners find the deck in
 * place.
 */
#include "OrvelBramil/Workspace/Standins/SlidesBuffer.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/WorkspaceTabs/RegularFile.h"

#include <QFile>

namespace orvel {

namespace {
constexpr qint64 kLargestDeck = 4 * 1024 * 1024;
const char kNewDeckTemplate[] = R"({"slides":[{"elements":[]}],"title":"Untitled Deck"})";
}

void SlidesBuffer::startUntitled(const std::optional<QString>& draft) {
    setIsUntitled(true);
    json_ = draft.value_or(QString::fromLatin1(kNewDeckTemplate));
    setIsDirty(true);
    setLoaded(true);
    emit changed();
}

void SlidesBuffer::open(const QUrl& url, const std::optional<QString>& draft) {
    beginOpen(url);
    if (const auto refused = refusal(url, kLargestDeck, QStringLiteral("Folders can\u2019t be opened as slides."),
                                     QStringLiteral("This deck is over 4 MB, so it stays closed."))) {
        setLoadError(refused);
        return;
    }
    // The lambda copies the URL and the draft, since the caller's references may be gone when it
    // runs.
    finishLater([this, url, draft] { finishOpen(url, draft); });
}

void SlidesBuffer::finishOpen(const QUrl& url, const std::optional<QString>& draft) {
    // Only a regular file, and never past the limit: a deck named by a link
    // to a device or a FIFO must not hang or fill the app.
    const RegularFileRead read = readRegularFile(url.toLocalFile(), kLargestDeck);
    if (read.status == RegularFileRead::Status::NotRegular) {
        setLoadError(QStringLiteral("This item isn\u2019t a regular file, so it stays closed."));
        return;
    }
    if (read.status != RegularFileRead::Status::Read) {
        setLoadError(QStringLiteral("This deck couldn\u2019t be read."));
        return;
    }
    json_ = draft.value_or(QString::fromUtf8(read.bytes));
    setIsDirty(draft.has_value());
    setLoaded(true);
    emit changed();
}

// A dirty untitled deck holding only "  \n" trims to nothing and gives false; the same text in a
// titled deck gives true.
bool SlidesBuffer::hasUnsavedChanges() const { return isDirty() && (!isUntitled() || !json_.trimmed().isEmpty()); }

std::optional<QString> SlidesBuffer::save() {
    auto error = writeToFile(json_.toUtf8());
    // The draft is removed only after a successful write, so a failed save keeps it.
    if (!error)
        discardDraft();
    return error;
}

void SlidesBuffer::discardDraft() { QFile::remove(draftTextURL(tabID())); }

}  // namespace orvel

#include "OrvelBramil/Workspace/Standins/SlidesBuffer.h"

#include "OrvelBramil/Foundation/AppFolder.h"

#include <QFile>

namespace orvel {

namespace {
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
    if (const auto refused = refusal(url, 4 * 1024 * 1024, QStringLiteral("Folders can\u2019t be opened as slides."),
                                     QStringLiteral("This deck is over 4 MB, so it stays closed."))) {
        setLoadError(refused);
        return;
    }
    finishLater([this, url, draft] { finishOpen(url, draft); });
}

void SlidesBuffer::finishOpen(const QUrl& url, const std::optional<QString>& draft) {
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        setLoadError(QStringLiteral("This deck couldn\u2019t be read."));
        return;
    }
    json_ = draft.value_or(QString::fromUtf8(file.readAll()));
    setIsDirty(draft.has_value());
    setLoaded(true);
    emit changed();
}

bool SlidesBuffer::hasUnsavedChanges() const { return isDirty() && (!isUntitled() || !json_.trimmed().isEmpty()); }

std::optional<QString> SlidesBuffer::save() {
    auto error = writeToFile(json_.toUtf8());
    if (!error)
        discardDraft();
    return error;
}

void SlidesBuffer::discardDraft() { QFile::remove(draftTextURL(tabID())); }

}  // namespace orvel

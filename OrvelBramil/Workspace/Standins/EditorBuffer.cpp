/*
 * Fills a text buffer from a draft or a file and saves it back. Opening has two stages: open
 * refuses folders and oversized files at once, then finishOpen reads and checks the bytes on a
 * later turn. Until that succeeds, text_ and the revision stay as they were.
 */
#include "OrvelBramil/Workspace/Standins/EditorBuffer.h"

#include "OrvelBramil/Foundation/AppFolder.h"

#include <QFile>
#include <QStringDecoder>

namespace orvel {

void EditorBuffer::startUntitled(const std::optional<QString>& draft) {
    setIsUntitled(true);
    text_ = draft.value_or(QString());
    setIsDirty(true);
    setLoaded(true);
    ++revision_;
    // The setters stay silent when their flags already hold, so this emit is what reliably
    // announces the new text and revision.
    emit changed();
}

void EditorBuffer::open(const QUrl& url, const std::optional<QString>& draft) {
    beginOpen(url);
    if (const auto refused = refusal(url, 1'000'000, QStringLiteral("Folders can\u2019t be opened in the editor."),
                                     QStringLiteral("This file is over 1 MB, so it stays closed in the editor."))) {
        setLoadError(refused);
        return;
    }
    finishLater([this, url, draft] { finishOpen(url, draft); });
}

void EditorBuffer::finishOpen(const QUrl& url, const std::optional<QString>& draft) {
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        setLoadError(QStringLiteral("This file isn\u2019t text, so it stays closed in the editor."));
        return;
    }
    const QByteArray bytes = file.readAll();
    // A NUL byte is valid UTF-8, so the decoder below would accept it; binary content has to be
    // caught here.
    if (bytes.contains('\0')) {
        setLoadError(QStringLiteral("This file isn\u2019t text, so it stays closed in the editor."));
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString fileText = decoder.decode(bytes);
    if (decoder.hasError()) {
        setLoadError(QStringLiteral("This file isn\u2019t UTF-8 text, so it stays closed in the editor."));
        return;
    }
    // The draft replaces the text only after the file has passed every check, so an unreadable
    // file gives a load error even with a draft.
    text_ = draft.value_or(fileText);
    setIsDirty(draft.has_value());
    setLoaded(true);
    ++revision_;
    emit changed();
}

bool EditorBuffer::hasUnsavedChanges() const { return isDirty() && (!isUntitled() || !text_.isEmpty()); }

std::optional<QString> EditorBuffer::save() {
    auto error = writeToFile(text_.toUtf8());
    // A failed write keeps the draft.
    if (!error)
        discardDraft();
    return error;
}

void EditorBuffer::discardDraft() { QFile::remove(draftTextURL(tabID())); }

}  // namespace orvel

#pragma once

#include "OrvelBramil/Workspace/Standins/DocumentBufferBase.h"

namespace orvel {

// Stand-in for the editor tab's text buffer, with the members the workspace
// uses; replaced by the real buffer of the tab views. Main thread only.
class EditorBuffer : public DocumentBufferBase {
    Q_OBJECT
public:
    explicit EditorBuffer(const QUuid& tabID) : DocumentBufferBase(tabID) {}

    QString text() const { return text_; }
    int revision() const { return revision_; }

    // Untitled, dirty and loaded, with the draft or empty text.
    void startUntitled(const std::optional<QString>& draft);
    // Records the file and reads it on a later turn of the event loop; refusals
    // become `loadError`. A draft, when given, becomes the text and marks it dirty.
    void open(const QUrl& url, const std::optional<QString>& draft);
    // Dirty, and either titled or holding text.
    bool hasUnsavedChanges() const;
    // Writes the text atomically to `fileURL`, clears the dirty mark and the
    // draft. nullopt on success, else the failure's description (buffer unchanged).
    std::optional<QString> save();
    // Removes the tab's text draft; failures are ignored.
    void discardDraft();

private:
    void finishOpen(const QUrl& url, const std::optional<QString>& draft);

    QString text_;
    int revision_ = 0;
};

}  // namespace orvel

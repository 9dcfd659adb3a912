#pragma once

#include "OrvelBramil/Workspace/Standins/DocumentBufferBase.h"

namespace orvel {

// Stand-in for the slides tab's deck buffer, with the members the workspace
// uses; replaced by the real deck buffer. Main thread only.
class SlidesBuffer : public DocumentBufferBase {
    Q_OBJECT
public:
    explicit SlidesBuffer(const QUuid& tabID) : DocumentBufferBase(tabID) {}

    QString json() const { return json_; }

    // Untitled, dirty and loaded, with the draft or the new-deck template.
    void startUntitled(const std::optional<QString>& draft);
    // Records the file and reads it on a later turn of the event loop.
    void open(const QUrl& url, const std::optional<QString>& draft);
    // Dirty, and either titled or holding non-blank deck text.
    bool hasUnsavedChanges() const;
    // As EditorBuffer::save.
    std::optional<QString> save();
    void discardDraft();

private:
    void finishOpen(const QUrl& url, const std::optional<QString>& draft);

    QString json_;
};

}  // namespace orvel

#pragma once

#include "OrvelBramil/WorkspaceTabs/Views/BoundTextEdit.h"

#include <QPointer>

namespace orvel {

class EditorBuffer;

// The plain-text editor of an editor tab. Every edit goes to the buffer as
// the editor's own (no reload); text the buffer gets from elsewhere (the
// agent) is taken as one undoable edit of the stretch that changed, without
// being sent back. Typing therefore never disturbs the caret, selection or
// undo history, and undo takes back an agent's edit.
class SourceEditor final : public BoundTextEdit {
    Q_OBJECT

public:
    // The buffer is the registry's; it must outlive the editor or be deleted
    // through QObject (the editor then stops sending edits).
    explicit SourceEditor(EditorBuffer* buffer, QWidget* parent = nullptr);

    // The buffer revision whose text the editor last took.
    qint64 appliedRevision() const { return appliedRevision_; }

    // Takes the buffer's text when its revision moved on.
    void takeOutsideChanges();

private:
    QPointer<EditorBuffer> buffer_;
    qint64 appliedRevision_ = -1;
};

}  // namespace orvel

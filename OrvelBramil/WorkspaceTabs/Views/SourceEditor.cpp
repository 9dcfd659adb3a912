#include "OrvelBramil/WorkspaceTabs/Views/SourceEditor.h"

#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/Views/EditorTextBinding.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"

namespace orvel {

SourceEditor::SourceEditor(EditorBuffer* buffer, QWidget* parent) : BoundTextEdit(buffer, parent), buffer_(buffer) {
    setFont(monospacedBodyFont());
    setUndoRedoEnabled(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFrameShape(QFrame::NoFrame);
    // Inset of 8 across and 10 down around the text.
    setViewportMargins(8, 10, 8, 10);
    appliedRevision_ = buffer->revision();
    connect(buffer, &EditorBuffer::revisionChanged, this, &SourceEditor::takeOutsideChanges);
}

void SourceEditor::takeOutsideChanges() {
    if (!buffer_ || appliedRevision_ == buffer_->revision())
        return;
    // One undoable edit: the person can take back what the agent replaced.
    binding()->takeAsEdit();
    appliedRevision_ = buffer_->revision();
}

}  // namespace orvel

#include "OrvelBramil/WorkspaceTabs/Views/SourceEditor.h"

#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"

namespace orvel {

SourceEditor::SourceEditor(EditorBuffer* buffer, QWidget* parent) : QPlainTextEdit(parent), buffer_(buffer) {
    setFont(monospacedBodyFont());
    setUndoRedoEnabled(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFrameShape(QFrame::NoFrame);
    // Inset of 8 across and 10 down around the text.
    setViewportMargins(8, 10, 8, 10);
    setPlainText(buffer->text());
    appliedRevision_ = buffer->revision();
    connect(this, &QPlainTextEdit::textChanged, this, &SourceEditor::sendEdit);
    connect(buffer, &EditorBuffer::revisionChanged, this, &SourceEditor::takeOutsideChanges);
}

void SourceEditor::takeOutsideChanges() {
    if (!buffer_ || appliedRevision_ == buffer_->revision())
        return;
    suppress_ = true;
    setPlainText(buffer_->text());
    appliedRevision_ = buffer_->revision();
    suppress_ = false;
}

void SourceEditor::sendEdit() {
    if (suppress_ || !buffer_)
        return;
    buffer_->updateText(toPlainText(), false);
}

}  // namespace orvel

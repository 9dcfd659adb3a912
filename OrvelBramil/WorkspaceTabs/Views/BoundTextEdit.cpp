/*
 * Sends a plain text editor's key presses, pastes and copies through its binding, which sees a key
 * before the editor does and supplies the text that is copied.
 */
#include "OrvelBramil/WorkspaceTabs/Views/BoundTextEdit.h"

#include "OrvelBramil/WorkspaceTabs/Views/EditorTextBinding.h"

#include <QMimeData>

namespace orvel {

BoundTextEdit::BoundTextEdit(EditorBuffer* buffer, QWidget* parent)
    : QPlainTextEdit(parent), binding_(new EditorTextBinding(this, buffer)) {
    binding_->load();
}

void BoundTextEdit::keyPressEvent(QKeyEvent* event) {
    if (binding_->handleKey(event))
        return;
    QPlainTextEdit::keyPressEvent(event);
}

void BoundTextEdit::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly() || !source || !source->hasText())
        return QPlainTextEdit::insertFromMimeData(source);
    QTextCursor cursor = textCursor();
    binding_->insertText(cursor, source->text());
    // textCursor() returned a copy, so the editor's own caret moves past the inserted text when
    // that copy is set back.
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData* BoundTextEdit::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(binding_->bufferText(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

}  // namespace orvel

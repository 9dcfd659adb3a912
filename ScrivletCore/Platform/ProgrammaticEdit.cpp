/*
 * Puts an edit made from code through the delegate's approval, the replacement and the
 * announcement. performProgrammaticEdit raises the delegate's flag if it tracks one, then calls
 * shouldChangeText, replaceCharacters and didChangeText in that order. replaceCharacters neither
 * asks nor announces, so a direct caller must do both.
 */
#include "ScrivletCore/Platform/ProgrammaticEdit.h"

#include <QTextCursor>
#include <QTextDocument>

namespace scrivlet {

bool EditableTextView::shouldChangeText(TextRange range, const QString& replacement) {
    return !delegate_ || delegate_->shouldChangeText(*this, range, replacement);
}

void EditableTextView::didChangeText() {
    if (delegate_)
        delegate_->textDidChange(*this);
    emit textDidChange();
}

// The document counts its final block separator too, so an empty one has 1 character and gives 0
// here.
qsizetype EditableTextView::textLength() const { return qMax(0, document()->characterCount() - 1); }

void EditableTextView::replaceCharacters(TextRange range, const QString& replacement) {
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    cursor.insertText(replacement);
    cursor.endEditBlock();
}

void performProgrammaticEdit(EditableTextView& view, TextRange range, const QString& text) {
    ProgrammaticEditTracking* tracking = dynamic_cast<ProgrammaticEditTracking*>(view.textViewDelegate());
    if (tracking)
        tracking->setProgrammaticEdit(true);
    // Subtracting avoids overflow in location + length: with 10 positions, location 8 leaves room
    // for at most 2.
    const bool inside = range.location >= 0 && range.length >= 0 && range.location <= view.textLength() &&
                        range.length <= view.textLength() - range.location;
    if (inside && view.shouldChangeText(range, text)) {
        view.replaceCharacters(range, text);
        view.didChangeText();
    }
    if (tracking)
        tracking->setProgrammaticEdit(false);
}

}  // namespace scrivlet

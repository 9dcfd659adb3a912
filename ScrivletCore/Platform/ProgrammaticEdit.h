#pragma once

// Editing a text view's text from code as if the person had typed it: the view's
// delegate is asked first, and an accepted change takes the usual path of a typed
// change (one undo step, the change announced). Main thread only.

#include "ScrivletCore/Document/TextRange.h"

#include <QString>
#include <QTextEdit>

namespace scrivlet {

class EditableTextView;

// Adopted by a delegate that must let programmatic changes through without its own
// typing rules (list continuation, pair handling, ...) while the flag is set.
class ProgrammaticEditTracking {
public:
    virtual bool isProgrammaticEdit() const = 0;
    virtual void setProgrammaticEdit(bool on) = 0;

protected:
    ~ProgrammaticEditTracking() = default;
};

// What an EditableTextView asks of the object that controls its edits.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    // Whether `range` (UTF-16 positions of the view's document) may become `replacement`.
    virtual bool shouldChangeText(EditableTextView& view, scrivlet::TextRange range, const QString& replacement) {
        return true;
    }
    // After a change has been made.
    virtual void textDidChange(EditableTextView& view) {}
};

// A QTextEdit whose changes go through a delegate. Positions are those of its
// QTextDocument (a CR LF pair of the loaded text is one block separator there).
class EditableTextView : public QTextEdit {
    Q_OBJECT
public:
    using QTextEdit::QTextEdit;

    // Not owned; must outlive its use by the view, or be reset to null first.
    void setTextViewDelegate(TextViewDelegate* delegate) { delegate_ = delegate; }
    TextViewDelegate* textViewDelegate() const { return delegate_; }

    // The delegate's answer; yes without a delegate.
    bool shouldChangeText(scrivlet::TextRange range, const QString& replacement);
    // Announces a change that has been made: tells the delegate, then emits didChangeText.
    void didChangeText();

    // `range` replaced by `replacement` as one undoable step, without asking.
    virtual void replaceCharacters(scrivlet::TextRange range, const QString& replacement);

    // Number of positions in the document (its characters and block separators).
    qsizetype textLength() const;

signals:
    void textDidChange();

private:
    TextViewDelegate* delegate_ = nullptr;
};

// Marks a tracking delegate as being in a programmatic edit, asks the view whether
// `range` may become `text` and, only when it may, replaces it and announces the
// change; the mark is cleared whatever the answer. A range outside the document
// changes nothing.
void performProgrammaticEdit(EditableTextView& view, scrivlet::TextRange range, const QString& text);

}  // namespace scrivlet

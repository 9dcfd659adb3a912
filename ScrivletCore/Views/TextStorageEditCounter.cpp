/*
 * Moves the counting from one view to another, one connection at a time.
 */
#include "ScrivletCore/Views/TextStorageEditCounter.h"

#include "ScrivletCore/Views/NativeTextView.h"

namespace scrivlet {

void TextStorageEditCounter::attach(NativeTextView* view) {
    if (view == storage_.data())
        return;
    // Otherwise edits in the former view would still raise the generation.
    disconnect(connection_);
    storage_ = view;
    ++generation_;
    if (view)
        connection_ = connect(view, &NativeTextView::charactersEdited, this, [this] { ++generation_; });
}

}  // namespace scrivlet

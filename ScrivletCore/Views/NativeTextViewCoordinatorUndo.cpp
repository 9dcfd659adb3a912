// The binding sync after undo and redo. The text before a step is noted as before a
// typed edit, so the step is restyled as one: its scope, not the whole text, unless
// nothing was noted. The binding is written at once rather than on the next turn, so
// that a write still queued for the text the step undid is stale. A writing
// assistant's session is told of the step first; while one runs the binding is left
// alone and only the fence count and the view's size follow the text.

#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include "ScrivletCore/Views/EditorContainers.h"

namespace scrivlet {

void NativeTextViewCoordinator::syncAfterUndo(NativeTextView& view) {
    if (isWritingToolsActive)
        return;
    // Back at the text last synced (an undo before the typed text's write ran) the
    // binding needs no write, but the styling of the undone edit must go all the same.
    if (const QString text = view.bindingText(); text != lastSyncedText)
        writeBindingNow(text);
    else
        ++bindingSerial_;
    // What the step changed, as a typed edit: the text before it was noted when the
    // step began (without that, the whole text).
    restyleChange(view, !pendingPreEditNoted_);
}

void NativeTextViewCoordinator::willUndoOrRedo(NativeTextView& view) {
    if (!isWritingToolsActive)
        notePreEditState(view);
}

void NativeTextViewCoordinator::didUndoOrRedo(NativeTextView& view) {
    writingTools.didUndoOrRedo(*this, view);
    // The edit loop's bookkeeping for the change the undo made.
    pendingEditedRange_.reset();
    // Outside a writing-assistant session the sync restyles the step as an edit,
    // which also counts the fences and sizes the view.
    const bool restyles = !isWritingToolsActive;
    syncAfterUndo(view);
    pendingPreEditActiveTokenIndices_.reset();
    pendingPreEditNoted_ = false;
    previousCaretLocation_ = view.selectedRange().location;
    if (restyles)
        return;
    const QString text = view.string();
    previousBacktickCount_ = fenceCount(text);
    previousActiveTokenIndices_ = activeTokenIndices_;
    if (ClampedScrollView* scroll = view.enclosingScrollView())
        view.updateManagedFrame(scroll, std::nullopt, QStringLiteral("textDidChange"));
}

}  // namespace scrivlet

/*
 * Follows one assistant session through fields that are reset at the start and read at the end.
 * The on/off flag lives on the coordinator, not here: polling, panel pinning, undo tracking and
 * the closing step return at once when it is off. Text changes and undo steps move a shared
 * baseline of last text and undo depth, against which the next event is measured. The close picks
 * either the current text or the snapshot taken after an undo, and hands it to the binding on a
 * later event loop turn.
 */
#include "ScrivletCore/Views/WritingToolsSession.h"

#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/TextDifference.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace scrivlet {

namespace {

constexpr int panelSearchAttempts = 20;
constexpr int panelSearchIntervalMs = 50;

}  // namespace

void WritingToolsSession::begin(NativeTextViewCoordinator& coordinator, NativeTextView& view) {
    const TextRange selection = view.selectedRange();
    // Set before polling starts, because pollWindow gives up at once while the flag is off.
    coordinator.isWritingToolsActive = true;
    startDocumentId = coordinator.documentId;
    childWindow.clear();
    initialChildOrigin.reset();
    // An empty selection is stored as no range: textDidChange then settles on a rewrite without
    // measuring, and editScope returns nothing.
    initialSelectionRange = selection.length < 1 ? std::nullopt : std::optional(selection);
    detectedMode = Mode::unknown;
    undoneDuringSession = false;
    postUndoSnapshot.reset();
    lastText_ = view.string();
    undoSteps_ = view.document()->availableUndoSteps();
    pollWindow(coordinator, panelSearchAttempts);
}

void WritingToolsSession::pollWindow(NativeTextViewCoordinator& coordinator, int attempts) {
    if (attempts < 1 || !coordinator.isWritingToolsActive)
        return;
    QPointer<NativeTextViewCoordinator> weak(&coordinator);
    // The coordinator is the timer's context object, so Qt drops the call if it is destroyed
    // first. Each miss schedules one more try with a smaller count, which ends the search after
    // about a second (20 x 50 ms).
    QTimer::singleShot(panelSearchIntervalMs, &coordinator, [this, weak, attempts] {
        if (!weak || !weak->isWritingToolsActive || !weak->textView())
            return;
        captureWindow(*weak->textView());
        if (!childWindow)
            pollWindow(*weak, attempts - 1);
    });
}

void WritingToolsSession::captureWindow(const NativeTextView& view) {
    // The first match is kept, so the recorded origin stays the position where the panel was first
    // seen.
    if (childWindow)
        return;
    const QWidget* top = view.window();
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
        // Only a visible top-level widget whose parent sits in the editor's own window qualifies;
        // unparented windows and those of other editors are passed over.
        if (candidate != top && candidate->isVisible() && candidate->parentWidget() &&
            candidate->parentWidget()->window() == top) {
            childWindow = candidate;
            initialChildOrigin = candidate->pos();
            return;
        }
    }
}

void WritingToolsSession::keepPanelInPlace(const NativeTextViewCoordinator& coordinator) {
    if (!coordinator.isWritingToolsActive || !childWindow || !initialChildOrigin)
        return;
    const QPoint now = childWindow->pos();
    // Any offset, even one pixel, triggers the move; a panel already in place is not moved again.
    if (std::abs(now.x() - initialChildOrigin->x()) > 0 || std::abs(now.y() - initialChildOrigin->y()) > 0)
        childWindow->move(*initialChildOrigin);
}

bool WritingToolsSession::textDidChange(NativeTextView& view) {
    const QString text = view.string();
    // Decided once per session: later changes skip this block, and begin sets the mode back to
    // unknown.
    if (detectedMode == Mode::unknown) {
        const qsizetype edited = changedStretch(lastText_, text).addedIn(text);
        if (!initialSelectionRange || initialSelectionRange->length < 1) {
            detectedMode = Mode::rewrite;
        } else {
            // With 24 selected the threshold is trunc(14.4) = 14, so 14 edited units make a
            // rewrite. With 12 selected it is trunc(7.2) = 7, which is below 10, so the floor of
            // 10 applies.
            const qsizetype threshold = qsizetype(std::trunc(0.6 * double(initialSelectionRange->length)));
            const bool rewrite = threshold <= 9 ? edited >= 10 : edited >= threshold;
            detectedMode = rewrite ? Mode::rewrite : Mode::proofread;
        }
    }
    lastText_ = text;
    undoSteps_ = view.document()->availableUndoSteps();
    return detectedMode != Mode::proofread;
}

std::optional<TextRange> WritingToolsSession::editScope(QStringView text) const {
    if (!initialSelectionRange)
        return std::nullopt;
    // The start is clamped first so that the remaining length cannot go negative. A selection at
    // 10 of length 5 gives (10, 2) in a text of 12 and (8, 0) in a text of 8.
    const qsizetype location = std::min(text.size(), initialSelectionRange->location);
    return TextRange{location, std::min(text.size() - location, initialSelectionRange->length)};
}

void WritingToolsSession::didUndoOrRedo(const NativeTextViewCoordinator& coordinator, NativeTextView& view) {
    if (!coordinator.isWritingToolsActive)
        return;
    const int steps = view.document()->availableUndoSteps();
    // A falling step count marks an undo. Each further undo overwrites the snapshot.
    if (steps < undoSteps_) {
        undoneDuringSession = true;
        postUndoSnapshot = view.bindingText();
    }
    undoSteps_ = steps;
    lastText_ = view.string();
}

void WritingToolsSession::end(NativeTextViewCoordinator& coordinator, NativeTextView& view) {
    if (!coordinator.isWritingToolsActive)
        return;
    // Cleared first: a pending panel search stops at its next tick, and a second call to end
    // returns above.
    coordinator.isWritingToolsActive = false;
    childWindow.clear();
    initialChildOrigin.reset();
    const std::optional<QString> started = std::exchange(startDocumentId, std::nullopt);
    // The document changed during the session: nothing of it belongs here.
    if (started && (!coordinator.documentId || *coordinator.documentId != *started))
        return;
    // Worked out before the two fields are reset below. The early return above skips those resets,
    // but begin repeats them for the next session.
    const bool rebuild = undoneDuringSession && postUndoSnapshot;
    const QString result = rebuild ? *postUndoSnapshot : view.bindingText();
    undoneDuringSession = false;
    postUndoSnapshot.reset();
    if (rebuild)
        coordinator.rebuildDocument(view, result, false);
    // Written one turn later, leaving the last synced text alone: when the session
    // changed the text, the next update sees a new binding value and restyles it.
    QPointer<NativeTextViewCoordinator> weak(&coordinator);
    QTimer::singleShot(0, &coordinator, [weak, result] {
        if (weak && weak->binding().set)
            weak->binding().set(result);
    });
}

}  // namespace scrivlet

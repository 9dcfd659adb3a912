#pragma once

// The editor's side of a system writing-assistant session (proofreading or
// rewriting of the selection by the desktop). While a session runs, the
// coordinator keeps out of the way: no binding writes, no restyle of proofreading
// corrections, selection changes ignored, undo inside the session watched. The
// first text change decides the kind of session: an edit of at least 60 % of the
// selection (and at least 10 characters) is a rewrite, a smaller one proofreading.
// At the end the text goes to the binding once, after a rebuild when the person
// undid the session's changes; a session that ends on another document writes
// nothing. The panel is looked for (20 times, 0.05 s apart) and kept where it
// opened while the text scrolls.
//
// No writing assistant exists on this platform: nothing in the editor starts a
// session and no menu offers one. `begin` and `end` are the two calls an assistant
// would make; tests drive them with a fake session. Main thread only.

#include "ScrivletCore/Document/TextRange.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace scrivlet {

class NativeTextView;
class NativeTextViewCoordinator;

class WritingToolsSession {
public:
    enum class Mode { unknown, proofread, rewrite };

    std::optional<QString> startDocumentId;
    QPointer<QWidget> childWindow;  // the session's panel, once found
    std::optional<QPoint> initialChildOrigin;
    std::optional<TextRange> initialSelectionRange;  // none when the selection was empty
    Mode detectedMode = Mode::unknown;
    bool undoneDuringSession = false;
    std::optional<QString> postUndoSnapshot;  // the file text right after the last undo

    // The assistant starts (the coordinator's isWritingToolsActive turns on).
    void begin(NativeTextViewCoordinator& coordinator, NativeTextView& view);
    // The assistant ends: restores a consistent state and writes the binding once.
    void end(NativeTextViewCoordinator& coordinator, NativeTextView& view);

    // A text change during the session: decides the mode on the first one. False
    // for proofreading: the change is left alone until the session ends.
    bool textDidChange(NativeTextView& view);
    // What a rewrite restyles: the initial selection clamped to `text`, if any.
    std::optional<TextRange> editScope(QStringView text) const;
    // After an undo or redo step inside the session.
    void didUndoOrRedo(const NativeTextViewCoordinator& coordinator, NativeTextView& view);
    // The view scrolled: the panel goes back to where it opened.
    void keepPanelInPlace(const NativeTextViewCoordinator& coordinator);

private:
    void pollWindow(NativeTextViewCoordinator& coordinator, int attempts);
    void captureWindow(const NativeTextView& view);

    QString lastText_;   // the text at the last change seen, to measure the next
    int undoSteps_ = 0;  // undo steps available then: fewer after an undo
};

}  // namespace scrivlet

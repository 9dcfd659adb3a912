#pragma once

// Files dragged onto the editor become Markdown written by the host. A drag that
// carries local file URLs is offered the copy operation; on drop the files go, as
// DroppedFile values, to the host's hook, which answers later (it may copy the
// files first) with the text to insert. That text goes in at the drop point as one
// undo step, "Insert File" or "Insert Files". The drop point is a mark in the
// document: edits made while the hook works move it with the text, so the
// insertion lands where the person dropped, not at a stale offset. Drags without
// files, and any drag onto a read-only editor or one without a hook, keep the
// text view's own behaviour. Main thread only.

#include "ScrivletCore/Services/DroppedFile.h"

#include <QList>

#include <functional>
#include <optional>

class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace scrivlet {

class NativeTextView;

namespace FileDrop {

// Called once, on the main thread, with the text to insert or nothing.
using Reply = std::function<void(const std::optional<QString>&)>;
// The host's hook: may answer at once or later; must answer at most once.
using Hook = std::function<void(const QList<DroppedFile>&, Reply)>;

// The local files on a drag payload, in its order, with their content type (read
// from the file when it exists, else from the extension; none when neither tells)
// and name; nothing unless the view is editable, has a hook and files are there.
std::optional<QList<DroppedFile>> droppedFiles(const QMimeData& data, bool editable, bool hasHook);

// After the text view answered a drag entering or moving: a drag of files is
// offered the copy operation.
void offerCopy(const NativeTextView& view, QDragMoveEvent& event, const Hook& hook);

// Takes a drop of files (true), or leaves it to the text view (false).
bool performDrop(NativeTextView& view, QDropEvent& event, const Hook& hook);

// Focuses the view and asks the hook on the next turn of the event loop; its
// answer is inserted at the mark set at `location` now (clamped to the text).
void insertDroppedFiles(NativeTextView& view, const QList<DroppedFile>& files, qsizetype location, const Hook& hook);

}  // namespace FileDrop

}  // namespace scrivlet

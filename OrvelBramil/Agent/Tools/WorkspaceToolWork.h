#pragma once

#include "OrvelBramil/Workspace/WorkspaceTab.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

class WorkspaceStore;

// The work of the tab, editor and folder tools once the person has approved
// (where they ask): each changes or reads the workspace at once and returns
// the result object; the tool protocol serialises it. `tabId` and `path` are
// the argument texts exactly as the model sent them.
//
// Failures are answered as failures: a save that wrote nothing says
// "saved": false with the reason, and a close that waits for the person's
// save decision says "pending": true. Main thread only.
namespace workspacetools {

// "Untitled", "Untitled 2", … per kind; format "markdown", "plain", "qdf-json", "xlsx".
QJsonObject newDocument(WorkspaceStore& store);
QJsonObject newFile(WorkspaceStore& store);
QJsonObject newSlides(WorkspaceStore& store);
QJsonObject newSpreadsheet(WorkspaceStore& store);
QJsonObject newExplorer(WorkspaceStore& store, const std::optional<QString>& path);
QJsonObject newCommand(WorkspaceStore& store);
// Opens the file in the tab its name routes it to and answers that tab's id.
// `path` is a path or, for a name that is not UTF-8, the file URL of its bytes
// the listing gave (pathFromAgent, Foundation/SystemPath.h).
// A refusal (a folder, anything but a regular file, a link that loops, a
// legacy workbook) answers the sentence about this path, "opened": false and
// a null "tabId", whatever an earlier call left behind.
QJsonObject openFile(WorkspaceStore& store, const QString& path);
QJsonObject closeTab(WorkspaceStore& store, const QString& tabId);

// The first tab with the id `tabId` (a UUID in either case) and, when given,
// of `kind`.
std::optional<WorkspaceTab> findTab(const WorkspaceStore& store, const QString& tabId,
                                    std::optional<WorkspaceTab::Kind> kind);

// A tab as the person knows it, for an approval: a saved document by its
// file (resolved, links followed), else by its title and where it is (a
// page's address, a folder); hidden characters shown as marks.
QString nameForPerson(const WorkspaceTab& tab);
// A name in curly quotes, hidden characters shown as marks.
QString quotedForPerson(const QString& name);
// A path as the file it opens: absolute, ".." taken away, links followed,
// hidden characters shown as marks.
QString resolvedPathForPerson(const QString& path);

// Saves the selected tab through the store, as the Save command does, and
// gives the save error the store reported meanwhile, if any.
std::optional<QString> saveSelectedTabReportingError(WorkspaceStore& store);

// The editor's whole text and dirty flag; a tab whose file has not loaded yet
// answers that it is still loading (or its load error), never an empty text.
// The agent has then seen the text as it is now.
QJsonObject readEditor(WorkspaceStore& store, const QString& tabId);
// Replaces the editor's whole text (never the file) and answers its length in
// grapheme clusters; the views take it as one undoable edit. A buffer still
// reading its file takes the edit once the read ends (bounded wait); one whose
// file failed to load refuses it with the load error. When the text changed
// since the agent last saw it (a read, its own edit, or the call), the edit is
// refused: it would replace what the person typed since. `reply` may come
// later, from the event loop.
void editEditor(WorkspaceStore& store, const QString& tabId, const QString& text,
                std::function<void(QJsonObject)> reply);
// Why an editEditor call on the tab would be refused whatever the person says
// (the text changed since the agent saw it, or the agent never read it
// whole), so that it is refused before the person is asked; nullopt when it
// may go ahead, and for an id that names no editor tab.
std::optional<QString> editRefusal(WorkspaceStore& store, const QString& tabId);
QJsonObject saveEditor(WorkspaceStore& store, const QString& tabId);

// Lists the explorer tab's folder: at most `limit` (200; clamped to 1…500)
// visible entries in natural name order, hidden and dot items left out;
// "truncated" says that visible entries were left out past the limit. Names
// read with U+FFFD for bytes that are not UTF-8; paths are in the agent's
// form (pathForAgent), which openFile takes back.
QJsonObject listDirectory(WorkspaceStore& store, const QString& tabId, std::optional<int> limit);

}  // namespace workspacetools
}  // namespace orvel

#pragma once

#include <QJsonObject>
#include <QString>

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
QJsonObject openFile(WorkspaceStore& store, const QString& path);
QJsonObject closeTab(WorkspaceStore& store, const QString& tabId);

QJsonObject readEditor(WorkspaceStore& store, const QString& tabId);
QJsonObject saveEditor(WorkspaceStore& store, const QString& tabId);

// Lists the explorer tab's folder: at most `limit` (200; clamped to 1…500)
// visible entries in natural name order; hidden and dot items count toward
// "truncated".
QJsonObject listDirectory(WorkspaceStore& store, const QString& tabId, std::optional<int> limit);

}  // namespace workspacetools
}  // namespace orvel

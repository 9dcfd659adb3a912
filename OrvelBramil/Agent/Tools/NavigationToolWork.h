#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvel {

class WorkspaceStore;

// The work of the browser navigation tools once any approval is settled: each
// brings the tab forward, clears its snapshot refs, starts the navigation and
// answers at once (never waiting for the load). The agent only ever loads
// http, https and about:blank addresses. Main thread only.
namespace navigationtools {

QJsonObject back(WorkspaceStore& store, const QString& tabId);
QJsonObject forward(WorkspaceStore& store, const QString& tabId);
QJsonObject reload(WorkspaceStore& store, const QString& tabId);
QJsonObject navigate(WorkspaceStore& store, const QString& tabId, const QString& url);
// The address a step back (or forward) in the tab's history would load;
// nullopt when there is no such step or no live page.
std::optional<QUrl> historyDestination(WorkspaceStore& store, const QString& tabId, bool forward);
// Opens a new agent-controlled tab; an address the agent may not open leaves
// it a blank "New Tab" and says so ("ok": false with "error").
QJsonObject openBrowser(WorkspaceStore& store, const QString& url);

}  // namespace navigationtools
}  // namespace orvel

#pragma once

#include <QString>
#include <QUuid>

namespace orvel {

// The locations of everything the application keeps for itself. Paths are
// computed from the XDG data home on every call; only
// ensureAppSupportDirectories() touches the disk. Ids are always written in
// their upper-case UUID form, so no outside text can reach a path.

// "<XDG data home>/Orvel Bramil" (not created here).
QString appSupportDirectory();

// Moves a legacy "Orvel Computer" folder into place when only it exists, then
// creates "threads" and "drafts" (and the application folder), each one this
// creates readable by the user alone (0700): they hold private conversations.
// Failures are silent; later reads and writes meet them by their own rules.
void ensureAppSupportDirectories();

// Removes the temporary files of saves that a killed process left: those of
// "workspace.json" and the session in the application folder, of the index,
// thread files and marker in "threads", and of drafts (the tabs' and the
// chat's). Only while the data
// folder's single-instance lock is held, before any store saves.
void removeUnfinishedAppSaves();

QString threadsDirectory();                       // ".../threads"
QString threadsIndexURL();                        // ".../threads/index.json"
QString threadFileURL(const QUuid& threadID);     // ".../threads/<ID>.jsonl"
QString examplesSeededMarkerURL();                // ".../threads/.examples-seeded"
QString draftsDirectory();                        // ".../drafts"
QString draftTextURL(const QUuid& tabID);         // ".../drafts/<ID>.txt"
QString draftSpreadsheetURL(const QUuid& tabID);  // ".../drafts/<ID>.xlsx"
QString workspaceSnapshotURL();                   // ".../workspace.json"
QString authSessionURL();                         // ".../auth-session.json"
QString legacyGatewayKeyURL();                    // ".../ai-gateway-api-key"

}  // namespace orvel

#pragma once

class QAction;
class QMenu;
class QWidget;

namespace orvel {

class AppUpdater;

// Adds "Check for Updates…" to `menu` directly after `about` (at the end when
// `about` is not in the menu). The action is always enabled and calls
// `updater.checkForUpdates()`; when the updater has no presenter yet, a
// message box parented to `dialogParent` tells the person where updates come from.
QAction* installCheckForUpdatesAction(QMenu* menu, QAction* about, AppUpdater& updater, QWidget* dialogParent = nullptr);

}  // namespace orvel

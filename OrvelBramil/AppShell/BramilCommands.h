#pragma once

#include "OrvelBramil/AppShell/WorkspaceActions.h"

#include <QObject>

#include <functional>
#include <optional>

class QAction;
class QMenuBar;

namespace orvel {

class ThreadStore;

// The application's menu commands. One set of actions serves every main
// window's menu bar; each command reads the workspace actions of the window in
// front at the moment it runs, and refresh() sets enabled and visible states
// from them: without that value every workspace command is disabled and
// "Close Tab" (with its Ctrl+W) does not exist. "Show Next Tab" (Ctrl+Tab,
// Ctrl+PgDn) and "Show Previous Tab" (Ctrl+Shift+Tab, Ctrl+PgUp) go round the
// workspace's tabs, from the chat too; while the keys are in a sheet, Ctrl+PgDn
// and Ctrl+PgUp are the sheet's. "New Thread", "Check for Updates…",
// "Settings…" and "Quit" (Ctrl+Q) never need it. Main thread only.
class BramilCommands : public QObject {
    Q_OBJECT
public:
    using ActionsProvider = std::function<std::optional<WorkspaceActions>()>;

    BramilCommands(ThreadStore& threads, ActionsProvider focusedActions, QObject* parent = nullptr);

    // Adds the File, Edit, View and Help menus to a window's menu bar. Edit's
    // "Find…" and "Replace…" open the find bar of the Markdown editor that has
    // the focus (Replace only where the text can change); elsewhere they are
    // disabled, and their keys go to the widget that has the focus.
    void populate(QMenuBar* menuBar);
    // Re-reads the focused actions into the enabled and visible states.
    void refresh();

    // By title ("New Thread", "Close Tab", …); null for an unknown title.
    QAction* action(const QString& title) const;
    QList<QAction*> tableActions() const { return table_; }
    QAction* settingsAction() const { return settings_; }
    QAction* quitAction() const { return quit_; }
    std::function<void()> onShowSettings;
    std::function<void()> onQuit;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* make(const QString& title, const QKeySequence& shortcut,
                  std::function<void()> WorkspaceActions::*member);

    ThreadStore& threads_;
    ActionsProvider focusedActions_;
    QList<QAction*> table_;
    QList<QAction*> workspaceCommands_;
    QAction* newThread_ = nullptr;
    QAction* save_ = nullptr;
    QAction* find_ = nullptr;
    QAction* replace_ = nullptr;
    QAction* closeTab_ = nullptr;
    QAction* nextTab_ = nullptr;
    QAction* previousTab_ = nullptr;
    bool tabKeysLeftToSheet_ = false;
    QAction* checkForUpdates_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* quit_ = nullptr;
};

}  // namespace orvel

#pragma once

#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <functional>

namespace orvel {

// Appends a new untitled tab of `kind` titled with the first free form of
// `baseTitle`, selects it and shows the workspace.
void addUntitledTab(WorkspaceStore& workspace, WorkspaceTab::Kind kind, const QString& baseTitle,
                    bool prefersMarkdown);

// What a signed-in main window offers the menus: the workspace actions and the
// flags that enable "Save" and the moves between tabs and make "Close Tab"
// exist. A plain value, rebuilt from the window's stores whenever the menus
// look.
struct WorkspaceActions {
    std::function<void()> newBrowser;
    std::function<void()> newDocument;
    std::function<void()> newSpreadsheet;
    std::function<void()> newSlides;
    std::function<void()> newFile;
    std::function<void()> openFile;
    std::function<void()> newExplorer;
    std::function<void()> newCommand;
    std::function<void()> closeSelected;
    std::function<void()> save;
    // The tab after (before) the selected one, round from the last to the first.
    std::function<void()> showNextTab;
    std::function<void()> showPreviousTab;
    bool canSave = false;
    bool closeTabEnabled = false;
    // The workspace is shown with more than one tab.
    bool canMoveBetweenTabs = false;

    // The actions act on `workspace`, which must outlive the value's use.
    static WorkspaceActions make(WorkspaceStore& workspace, bool chatFieldFocused);
};

}  // namespace orvel

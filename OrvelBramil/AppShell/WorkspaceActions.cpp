/*
 * Builds the commands and flags that a window's menus use. The commands keep a pointer to the
 * store and act on its state when they are called, while the flags are worked out once in make()
 * and describe only that moment. New untitled tabs share addUntitledTab, and both moves between
 * tabs share selectNeighbourTab.
 */
#include "OrvelBramil/AppShell/WorkspaceActions.h"

#include "OrvelBramil/Foundation/Uuid.h"

namespace orvel {

void addUntitledTab(WorkspaceStore& workspace, WorkspaceTab::Kind kind, const QString& baseTitle,
                    bool prefersMarkdown) {
    WorkspaceTab tab;
    tab.id = makeUuid();
    tab.kind = kind;
    tab.title = workspace.uniqueUntitledTitle(baseTitle);
    tab.isUntitled = true;
    tab.prefersMarkdown = prefersMarkdown;
    workspace.addTab(tab);
}

namespace {

// With no tab selected, the first step lands on the first or the last tab.
void selectNeighbourTab(WorkspaceStore& workspace, int step) {
    const QList<WorkspaceTab>& tabs = workspace.tabs();
    if (tabs.isEmpty())
        return;
    const std::optional<QUuid> selection = workspace.selection();
    // Stays -1 both with no selection and with a selected id that no tab has.
    qsizetype at = -1;
    for (qsizetype i = 0; selection && i < tabs.size(); ++i)
        if (tabs[i].id == *selection)
            at = i;
    // Adding the size keeps the left operand of % from going negative. With 3 tabs, stepping back
    // from 0 gives (0 - 1 + 3) % 3 = 2, and stepping on from 2 gives 6 % 3 = 0.
    const qsizetype next = at < 0 ? (step > 0 ? 0 : tabs.size() - 1) : (at + step + tabs.size()) % tabs.size();
    workspace.setSelection(tabs[next].id);
}

}  // namespace

WorkspaceActions WorkspaceActions::make(WorkspaceStore& workspace, bool chatFieldFocused) {
    WorkspaceStore* store = &workspace;
    using Kind = WorkspaceTab::Kind;
    WorkspaceActions actions;
    actions.newBrowser = [store] { store->newBrowserTab(); };
    // Differs from newFile only in the Markdown preference; the kind and base title are the same.
    actions.newDocument = [store] { addUntitledTab(*store, Kind::editor, QStringLiteral("Untitled"), true); };
    actions.newSpreadsheet = [store] {
        addUntitledTab(*store, Kind::spreadsheet, QStringLiteral("Untitled Sheet"), false);
    };
    actions.newSlides = [store] { addUntitledTab(*store, Kind::slides, QStringLiteral("Untitled Deck"), false); };
    actions.newFile = [store] { addUntitledTab(*store, Kind::editor, QStringLiteral("Untitled"), false); };
    // Only raises the store's flag; WorkspaceDialogs answers the change by showing the file
    // dialog.
    actions.openFile = [store] { store->setImporterPresented(true); };
    actions.newExplorer = [store] { store->newExplorerTab(); };
    actions.newCommand = [store] { store->newCommandTab(); };
    actions.closeSelected = [store] { store->closeSelectedTab(); };
    actions.save = [store] { store->saveSelectedTab(); };
    actions.showNextTab = [store] { selectNeighbourTab(*store, 1); };
    actions.showPreviousTab = [store] { selectNeighbourTab(*store, -1); };
    std::optional<WorkspaceTab> selected = workspace.selectedTab();
    actions.canSave = selected && workspace.canSave(selected->id);
    actions.closeTabEnabled = workspace.isPresented() && selected && !chatFieldFocused;
    actions.canMoveBetweenTabs = workspace.isPresented() && workspace.tabs().size() > 1;
    return actions;
}

}  // namespace orvel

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

WorkspaceActions WorkspaceActions::make(WorkspaceStore& workspace, bool chatFieldFocused) {
    WorkspaceStore* store = &workspace;
    using Kind = WorkspaceTab::Kind;
    WorkspaceActions actions;
    actions.newBrowser = [store] { store->newBrowserTab(); };
    actions.newDocument = [store] { addUntitledTab(*store, Kind::editor, QStringLiteral("Untitled"), true); };
    actions.newSpreadsheet = [store] {
        addUntitledTab(*store, Kind::spreadsheet, QStringLiteral("Untitled Sheet"), false);
    };
    actions.newSlides = [store] { addUntitledTab(*store, Kind::slides, QStringLiteral("Untitled Deck"), false); };
    actions.newFile = [store] { addUntitledTab(*store, Kind::editor, QStringLiteral("Untitled"), false); };
    actions.openFile = [store] { store->setImporterPresented(true); };
    actions.newExplorer = [store] { store->newExplorerTab(); };
    actions.newCommand = [store] { store->newCommandTab(); };
    actions.closeSelected = [store] { store->closeSelectedTab(); };
    actions.save = [store] { store->saveSelectedTab(); };
    std::optional<WorkspaceTab> selected = workspace.selectedTab();
    actions.canSave = selected && workspace.canSave(selected->id);
    actions.closeTabEnabled = workspace.isPresented() && selected && !chatFieldFocused;
    return actions;
}

}  // namespace orvel

/*
 * Defines the menu entries that create or open tabs and puts them into a menu. The entries form
 * one shared list whose actions take the store as an argument, so the list itself is tied to no
 * workspace. Filling a menu binds each action to the given store.
 */
#include "OrvelBramil/AppShell/TabActions.h"

#include "OrvelBramil/AppShell/WorkspaceActions.h"

#include <QMenu>

namespace orvel {

const QList<TabActionItem>& tabActionItems() {
    using Kind = WorkspaceTab::Kind;
    // Built at the first call and then shared; list order is menu order. An empty entry has no
    // title and therefore counts as a divider.
    static const QList<TabActionItem> items = {
        {QStringLiteral("New Document"),
         [](WorkspaceStore& w) { addUntitledTab(w, Kind::editor, QStringLiteral("Untitled"), true); }},
        {QStringLiteral("New Sheet"),
         [](WorkspaceStore& w) { addUntitledTab(w, Kind::spreadsheet, QStringLiteral("Untitled Sheet"), false); }},
        {QStringLiteral("New Slides"),
         [](WorkspaceStore& w) { addUntitledTab(w, Kind::slides, QStringLiteral("Untitled Deck"), false); }},
        {},
        {QStringLiteral("New Browser Window"), [](WorkspaceStore& w) { w.newBrowserTab(); }},
        {},
        {QStringLiteral("New File"),
         [](WorkspaceStore& w) { addUntitledTab(w, Kind::editor, QStringLiteral("Untitled"), false); }},
        {QStringLiteral("Open File…"), [](WorkspaceStore& w) { w.setImporterPresented(true); }},
        {QStringLiteral("New File Explorer"), [](WorkspaceStore& w) { w.newExplorerTab(); }},
        {QStringLiteral("New Command"), [](WorkspaceStore& w) { w.newCommandTab(); }},
    };
    return items;
}

void addTabActions(QMenu* menu, WorkspaceStore& workspace) {
    WorkspaceStore* store = &workspace;
    for (const TabActionItem& item : tabActionItems()) {
        // Dividers must be skipped before the action is used: theirs is an empty function, and
        // calling it would throw.
        if (item.isDivider()) {
            menu->addSeparator();
            continue;
        }
        auto action = item.action;
        // With the menu as context object, the connection ends when the menu is destroyed.
        menu->addAction(item.title, menu, [store, action] { action(*store); });
    }
}

}  // namespace orvel

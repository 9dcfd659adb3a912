/*
 * Looks a tab up in the store and, when its kind is spreadsheet, returns the registry's buffer for
 * it; otherwise returns null.
 */
#include "OrvelBramil/SpreadsheetTab/Views/WorkspaceSpreadsheets.h"

#include "OrvelBramil/Workspace/RuntimeRegistry.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

namespace orvel {

SpreadsheetBuffer* WorkspaceSpreadsheets::spreadsheetBuffer(const QUuid& tabID) {
    const std::optional<WorkspaceTab> tab = store_.tab(tabID);
    if (!tab || tab->kind != WorkspaceTab::Kind::spreadsheet)
        return nullptr;
    return &store_.runtimes().spreadsheetBuffer(*tab);
}

}  // namespace orvel

#pragma once

#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetWorkspace.h"

namespace orvel {

class WorkspaceStore;

// The workspace store and its runtime registry as the spreadsheet panel sees
// them. Keeps no state; the store must outlive it. Main thread only.
class WorkspaceSpreadsheets final : public SpreadsheetWorkspace {
public:
    explicit WorkspaceSpreadsheets(WorkspaceStore& store) : store_(store) {}
    SpreadsheetBuffer* spreadsheetBuffer(const QUuid& tabID) override;

private:
    WorkspaceStore& store_;
};

}  // namespace orvel

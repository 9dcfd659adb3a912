#pragma once

#include <QUuid>

namespace orvel {

class SpreadsheetBuffer;

// The workspace as the spreadsheet panel sees it: the buffer of a tab, owned
// by the workspace's runtime registry. Main thread only.
class SpreadsheetWorkspace {
public:
    virtual ~SpreadsheetWorkspace() = default;
    // The buffer of the spreadsheet tab `tabID`, made and started on first
    // use; null when no spreadsheet tab has that id.
    virtual SpreadsheetBuffer* spreadsheetBuffer(const QUuid& tabID) = 0;
};

}  // namespace orvel

#pragma once

#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QWidget>

namespace orvel::standin {

// Stand-in for the panel of spreadsheet tabs only (every other kind has its
// real panel): names the tab and says it cannot be shown yet. Built afresh
// for each selected tab, as the real panels are. Replaced when the
// spreadsheet panel exists. `workspace` outlives it.
class SheetPanel : public QWidget {
    Q_OBJECT
public:
    SheetPanel(const QUuid& tabID, WorkspaceStore& workspace, QWidget* parent = nullptr);
    QUuid tabID() const { return tabID_; }
    // What the panel says, e.g. "Spreadsheet · Untitled Sheet".
    QString caption() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QUuid tabID_;
    WorkspaceStore& workspace_;
};

}  // namespace orvel::standin

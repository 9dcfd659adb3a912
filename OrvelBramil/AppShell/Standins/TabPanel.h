#pragma once

#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QWidget>

namespace orvel::standin {

// Stand-in for the per-kind panels of the tab views (browser, editor, command,
// slides, spreadsheet, explorer): names the tab it would show. Built afresh for
// each selected tab, as the real panels are. Replaced by the tab views.
class TabPanel : public QWidget {
    Q_OBJECT
public:
    TabPanel(const QUuid& tabID, WorkspaceStore& workspace, QWidget* parent = nullptr);
    QUuid tabID() const { return tabID_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QUuid tabID_;
    WorkspaceStore& workspace_;
};

}  // namespace orvel::standin

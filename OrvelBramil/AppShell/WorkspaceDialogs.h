#pragma once

#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QObject>
#include <QPointer>

#include <QFileDialog>
#include <QMessageBox>

namespace orvel {

// "Save changes to <title>?", or "… this file?" when the pending id names no tab.
QString saveChangesTitle(const WorkspaceStore& workspace);

// The four dialogs of a signed-in main window, each shown while its store field
// says so and clearing that field when it closes: the file importer
// (`importerPresented`), the exporter (`exporterPresented`), the save-before-
// close prompt (`pendingCloseID`) and the save-error alert (`saveError`).
// Dialogs are window-modal and never block the event loop. Main thread only;
// lives as a child of the window; `workspace` outlives it.
class WorkspaceDialogs : public QObject {
    Q_OBJECT
public:
    WorkspaceDialogs(WorkspaceStore& workspace, QWidget* window);

    QFileDialog* importer() const { return importer_; }
    QFileDialog* exporter() const { return exporter_; }
    QMessageBox* prompt() const { return prompt_; }
    QMessageBox* alert() const { return alert_; }

private:
    void syncImporter();
    void syncExporter();
    void syncPrompt();
    void syncAlert();
    void finishExport(const QString& path);

    WorkspaceStore& workspace_;
    QWidget* window_;
    QPointer<QFileDialog> importer_;
    QPointer<QFileDialog> exporter_;
    QPointer<QMessageBox> prompt_;
    QPointer<QMessageBox> alert_;
};

}  // namespace orvel

/*
 * Turns requests held in the store into dialogs on the window: opening files, saving, the question
 * about unsaved changes and the error alert. Each sync method compares the store's state with its
 * own dialog pointer, then opens, updates or closes the dialog. It runs on the store's change
 * signal and once at construction. The person's answer comes back through the dialog's finished
 * signal, whose handler clears the pointer before it changes the store, since that change can run
 * the sync method again.
 */
#include "OrvelBramil/AppShell/WorkspaceDialogs.h"

#include "OrvelBramil/AppShell/DocumentContentTypes.h"
#include "OrvelBramil/AppShell/ExportWorkspaceDocument.h"
#include "OrvelBramil/Theme/ThemedPrompt.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace orvel {

// The general wording stays when no close is pending or the pending id no longer names a tab.
QString saveChangesTitle(const WorkspaceStore& workspace) {
    QString subject = QStringLiteral("this file");
    if (std::optional<QUuid> pending = workspace.pendingCloseID())
        if (std::optional<WorkspaceTab> tab = workspace.tab(*pending))
            subject = tab->title;
    return QStringLiteral("Save changes to %1?").arg(subject);
}

WorkspaceDialogs::WorkspaceDialogs(WorkspaceStore& workspace, QWidget* window)
    : QObject(window), workspace_(workspace), window_(window) {
    connect(&workspace_, &WorkspaceStore::importerPresentedChanged, this, &WorkspaceDialogs::syncImporter);
    connect(&workspace_, &WorkspaceStore::exporterPresentedChanged, this, &WorkspaceDialogs::syncExporter);
    connect(&workspace_, &WorkspaceStore::pendingCloseIDChanged, this, &WorkspaceDialogs::syncPrompt);
    connect(&workspace_, &WorkspaceStore::saveErrorChanged, this, &WorkspaceDialogs::syncAlert);
    // The signals report only later changes, so these calls pick up requests already standing in
    // the store.
    syncImporter();
    syncExporter();
    syncPrompt();
    syncAlert();
}

void WorkspaceDialogs::syncImporter() {
    if (!workspace_.importerPresented()) {
        if (QFileDialog* closing = importer_.data()) {
            // The store withdrew the request, so the dialog must go without an answer.
            // Disconnecting before reject() keeps the finished handler from running and reporting
            // back to the store.
            importer_ = nullptr;
            closing->disconnect(this);
            closing->reject();
        }
        return;
    }
    // A repeated signal leaves the open dialog alone, along with what the person has selected in
    // it.
    if (importer_)
        return;
    importer_ = new QFileDialog(window_, QStringLiteral("Open File"), workspace_.defaultDirectory());
    importer_->setObjectName(QStringLiteral("fileImporter"));
    // The dialog deletes itself once closed, which is why the code here only drops its pointer.
    importer_->setAttribute(Qt::WA_DeleteOnClose);
    importer_->setFileMode(QFileDialog::ExistingFiles);
    importer_->setNameFilter(QStringLiteral("All files (*)"));
    importer_->setOption(QFileDialog::DontUseNativeDialog);
    connect(importer_, &QFileDialog::finished, this, [this](int result) {
        // The selection is read first because importer_ is the way to the dialog. The pointer is
        // then cleared before the flag is lowered, so a nested syncImporter finds nothing to
        // close.
        QList<QUrl> urls = importer_ ? importer_->selectedUrls() : QList<QUrl>();
        importer_ = nullptr;
        workspace_.setImporterPresented(false);
        if (result == QDialog::Accepted && !urls.isEmpty())
            workspace_.openFiles(urls);
    });
    // Returns at once; the result arrives through finished.
    importer_->open();
}

void WorkspaceDialogs::syncExporter() {
    if (!workspace_.exporterPresented()) {
        if (QFileDialog* closing = exporter_.data()) {
            exporter_ = nullptr;
            closing->disconnect(this);
            closing->reject();
        }
        return;
    }
    if (exporter_)
        return;
    // One content type decides both the name filter and the suffix, so a name typed without an
    // extension gets one that fits the filter.
    const QString contentType = workspace_.exportContentType();
    exporter_ = new QFileDialog(window_, QStringLiteral("Save"), workspace_.defaultDirectory());
    exporter_->setObjectName(QStringLiteral("fileExporter"));
    exporter_->setAttribute(Qt::WA_DeleteOnClose);
    exporter_->setAcceptMode(QFileDialog::AcceptSave);
    exporter_->setOption(QFileDialog::DontUseNativeDialog);
    exporter_->setNameFilter(nameFilterForContentType(contentType));
    exporter_->setDefaultSuffix(defaultSuffixForContentType(contentType));
    exporter_->selectFile(workspace_.exportFilename());
    // Every way out of this handler reports exactly one result to the store: saved, failed or
    // cancelled. An accepted dialog without a file counts as cancelled.
    connect(exporter_, &QFileDialog::finished, this, [this](int result) {
        QStringList files = exporter_ ? exporter_->selectedFiles() : QStringList();
        exporter_ = nullptr;
        if (result == QDialog::Accepted && !files.isEmpty())
            finishExport(files.constFirst());
        else
            workspace_.handleExportResult(ExportResult::cancelled());
    });
    exporter_->open();
}

// The content is fetched from the store when the file is written, not when the dialog was opened.
// A value returned by write() is the error text; an empty optional means success.
void WorkspaceDialogs::finishExport(const QString& path) {
    ExportWorkspaceDocument document{workspace_.exportText(), workspace_.exportData(),
                                     workspace_.exportUsesSpreadsheet()};
    if (std::optional<QString> error = document.write(path))
        workspace_.handleExportResult(ExportResult::failed(*error));
    else
        workspace_.handleExportResult(ExportResult::saved(QUrl::fromLocalFile(path)));
}

void WorkspaceDialogs::syncPrompt() {
    if (!workspace_.pendingCloseID()) {
        if (QMessageBox* closing = prompt_.data()) {
            prompt_ = nullptr;
            closing->disconnect(this);
            closing->close();
        }
        return;
    }
    // The pending close may move to another tab while the question is open. Changing the text is
    // enough, because the handler below asks the store for the pending id only when the person
    // answers.
    if (prompt_) {
        prompt_->setText(saveChangesTitle(workspace_));
        return;
    }
    prompt_ = new ThemedPrompt(QMessageBox::Warning, saveChangesTitle(workspace_), window_);
    prompt_->setObjectName(QStringLiteral("saveChangesPrompt"));
    QPushButton* save = prompt_->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* discard = prompt_->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    prompt_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // The button pointers are only compared with the clicked one, never dereferenced. Leaving the
    // prompt with Escape matches neither and so counts as Cancel.
    connect(prompt_, &QMessageBox::finished, this, [this, save, discard] {
        QAbstractButton* clicked = prompt_ ? prompt_->clickedButton() : nullptr;
        prompt_ = nullptr;
        if (clicked == save) {
            workspace_.savePendingClose();
        } else if (clicked == discard) {
            // The id is copied out first, because the next line clears it in the store while
            // closeTab still needs it.
            if (std::optional<QUuid> pending = workspace_.pendingCloseID()) {
                workspace_.setPendingCloseID(std::nullopt);
                workspace_.closeTab(*pending);
            }
        } else {
            workspace_.setPendingCloseID(std::nullopt);
        }
    });
    prompt_->open();
}

void WorkspaceDialogs::syncAlert() {
    if (!workspace_.saveError()) {
        if (QMessageBox* closing = alert_.data()) {
            alert_ = nullptr;
            closing->disconnect(this);
            closing->close();
        }
        return;
    }
    // A file refused at opening (a link that loops, a folder) is no failed save.
    const QString title = workspace_.saveErrorIsAboutOpening() ? QStringLiteral("Couldn\u2019t open the file")
                                                               : QStringLiteral("Couldn\u2019t save the file");
    // A new error while the alert is open replaces its texts instead of stacking a second alert.
    if (alert_) {
        alert_->setText(title);
        alert_->setInformativeText(*workspace_.saveError());
        return;
    }
    alert_ = new ThemedPrompt(QMessageBox::Warning, title, window_);
    alert_->setObjectName(QStringLiteral("saveErrorAlert"));
    alert_->setInformativeText(workspace_.saveError().value_or(QString()));
    // A save refused for what the file's format would lose may go ahead once
    // the person accepts the loss; one refused for characters the file's
    // encoding lacks, in UTF-8; an export to a file that cannot hold every
    // cell, as a copy cut at its grid.
    QPushButton* saveAnyway = nullptr;
    // Without a tab to save anyway, saveAnyway stays null and the handler can never take the
    // answer as accepted. When the store reports both special cases, the UTF-8 one wins.
    if (workspace_.saveAnywayTabID())
        saveAnyway = workspace_.savesAnywayAsUTF8()
                         ? alert_->addButton(QStringLiteral("Save as UTF-8"), QMessageBox::AcceptRole)
                     : workspace_.savesAnywayCutCopy()
                         ? alert_->addButton(QStringLiteral("Save Cut Copy"), QMessageBox::DestructiveRole)
                         : alert_->addButton(QStringLiteral("Save Anyway"), QMessageBox::DestructiveRole);
    alert_->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    connect(alert_, &QMessageBox::finished, this, [this, saveAnyway] {
        // The clicked button and the tab are read before the alert pointer and the error are
        // cleared. The retry comes last: clearing the error after it would wipe out a new one it
        // had set, whereas in this order a second failure can bring up a fresh alert.
        const bool accepted = saveAnyway && alert_ && alert_->clickedButton() == saveAnyway;
        const std::optional<QUuid> tab = workspace_.saveAnywayTabID();
        alert_ = nullptr;
        workspace_.setSaveError(std::nullopt);
        if (accepted && tab)
            workspace_.saveAnyway(*tab);
    });
    alert_->open();
}

}  // namespace orvel

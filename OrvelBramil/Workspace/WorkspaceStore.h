#pragma once

#include "OrvelBramil/Workspace/ExportResult.h"
#include "OrvelBramil/Workspace/RuntimePressureObserver.h"
#include "OrvelBramil/Workspace/RuntimeRegistry.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormatKind.h"
#include "OrvelBramil/Workspace/WorkspaceEnvironment.h"
#include "OrvelBramil/Workspace/WorkspaceTab.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

// The one workspace: the ordered tabs, the selection, whether the column is
// shown, the exporter and close-prompt state, and the agent-controlled browser
// tab. Owns the runtime registry and the memory-pressure observer. Every
// change of the tab list or of the column's visibility rewrites
// "workspace.json" at once. Main thread only; each change signal fires only
// when its value really changes.
class WorkspaceStore : public QObject {
    Q_OBJECT
public:
    // Restores "workspace.json" and starts the pressure observer. A file that
    // cannot be read starts an empty workspace; a file with unreadable parts
    // keeps what reads and is first copied aside (unreadableSnapshotCopy()).
    explicit WorkspaceStore(WorkspaceEnvironment environment, QObject* parent = nullptr);
    ~WorkspaceStore() override;

    // --- State -------------------------------------------------------------
    const QList<WorkspaceTab>& tabs() const { return tabs_; }
    std::optional<QUuid> selection() const { return selection_; }
    // A change re-runs the page budget once; the same value does nothing.
    void setSelection(const std::optional<QUuid>& id);
    std::optional<WorkspaceTab> selectedTab() const;
    std::optional<WorkspaceTab> tab(const QUuid& id) const;
    bool isPresented() const { return isPresented_; }
    // The person showing or hiding the column: stored and written when it changes.
    void setIsPresented(bool presented);
    bool importerPresented() const { return importerPresented_; }
    void setImporterPresented(bool presented);
    bool exporterPresented() const { return exporterPresented_; }
    void setExporterPresented(bool presented);
    std::optional<QUuid> pendingCloseID() const { return pendingCloseID_; }
    void setPendingCloseID(const std::optional<QUuid>& id);
    bool closeAfterExport() const { return closeAfterExport_; }
    void setCloseAfterExport(bool value);
    std::optional<QString> saveError() const { return saveError_; }
    // Clearing the error also withdraws saveAnywayTabID().
    void setSaveError(const std::optional<QString>& message);
    // The same alert, for a file that could not be opened: its title then
    // says so rather than that a save failed.
    void setOpenError(const QString& message);
    bool saveErrorIsAboutOpening() const { return saveErrorIsAboutOpening_; }
    // The tab whose save in place was refused for what its format would lose
    // (delimited text cannot hold formulas, formatting or other sheets): the
    // error's alert offers to save anyway.
    // Also the tab whose save was refused for characters its file's encoding
    // cannot hold: the alert then offers to save it as UTF-8.
    // And the tab whose export to a package file was refused for cells past
    // its grid: the alert then offers a copy cut at the grid.
    std::optional<QUuid> saveAnywayTabID() const { return saveAnywayTabID_; }
    bool savesAnywayAsUTF8() const;
    bool savesAnywayCutCopy() const;
    // Saves that tab in place accepting the loss (or in UTF-8), the person
    // having chosen so; a failure becomes the save error. An overwrite of another
    // program's changes the person already allowed in the tab holds too
    // (DocumentSaveRule); newer changes are asked about first.
    void saveAnyway(const QUuid& id);
    std::optional<QUuid> addressFocusID() const { return addressFocusID_; }
    void setAddressFocusID(const std::optional<QUuid>& id);
    std::optional<QUuid> browserAddressSeedID() const { return browserAddressSeedID_; }
    void setBrowserAddressSeedID(const std::optional<QUuid>& id);
    std::optional<QUuid> controlledBrowserTabID() const { return controlledBrowserTabID_; }
    // Clears or sets directly (the agent's turn ending, the person taking over).
    void setControlledBrowserTabID(const std::optional<QUuid>& id);
    std::function<void()> onBrowserTakeOver;  // installed by the window

    // What the exporter writes, set by a save of an untitled document.
    QString exportText() const { return exportText_; }
    QByteArray exportData() const { return exportData_; }
    QString exportFilename() const { return exportFilename_; }
    bool exportUsesMarkdown() const { return exportUsesMarkdown_; }
    bool exportUsesSlides() const { return exportUsesSlides_; }
    bool exportUsesSpreadsheet() const { return exportUsesSpreadsheet_; }
    SpreadsheetFormat exportSpreadsheetFormat() const { return exportSpreadsheetFormat_; }
    // The tab the exporter was prepared for; its completion acts on this tab.
    std::optional<QUuid> exportTabID() const { return exportTabID_; }
    // The MIME type the exporter offers: the workbook format's, the deck's
    // ("application/json"), "text/markdown", else "text/plain".
    QString exportContentType() const;

    RuntimeRegistry& runtimes() { return *runtimes_; }
    RuntimePressureObserver& pressureObserver() { return *pressureObserver_; }
    // Where an unreadable "workspace.json" was copied at start-up, if it was.
    std::optional<QString> unreadableSnapshotCopy() const { return unreadableSnapshotCopy_; }

    // --- Snapshot, add, close, move, replace ---------------------------------
    // Writes "workspace.json" now; a failed write is dropped.
    void saveSnapshot();
    // Appends, shows the workspace, selects the tab, writes the snapshot.
    void addTab(const WorkspaceTab& tab);
    // `base`, or "base 2", "base 3", … : the first not used by an untitled tab.
    QString uniqueUntitledTitle(const QString& base) const;
    // The selected document's folder, or folder tab's folder, else home.
    QString defaultDirectory() const;
    // Closes without asking: releases the runtimes and drafts, selects the
    // last remaining tab if it was selected, hides an empty workspace, writes.
    void closeTab(QUuid id);
    // Selects `id` and closes the others in order, stopping at the first with
    // unsaved work, which becomes `pendingCloseID`.
    void closeOtherTabs(QUuid id);
    // Puts the moved tab right before the target. False (and no write) when
    // the ids are equal or either names no tab.
    bool moveTab(const QUuid& moved, const QUuid& target);
    // Replaces the record with the same id and writes, even when equal.
    void replaceTab(const WorkspaceTab& tab);
    // "Work/Notes.md" when another document tab of its kind has the same title.
    QString displayTitle(const WorkspaceTab& tab) const;
    bool canRevealInFinder(const QUuid& id) const;
    void revealInFinder(const QUuid& id);

    // --- Opening and updating tabs -------------------------------------------
    // Opens each file in the tab its name routes it to (or selects the tab
    // already showing it), skips folders, refuses legacy .xls, anything but a
    // regular file and links that loop with `setOpenError`; selects the last one
    // and writes the snapshot once.
    void openFiles(const QList<QUrl>& urls);
    // The outcome of opening one file: the tab opened or reused (then
    // selected), or the sentence saying why no tab was made.
    struct FileOpening {
        std::optional<QUuid> tab;
        std::optional<QString> refusal;
    };
    // Opens one file as openFiles does, folders refused too, and answers for
    // that file alone; `saveError` is left as it is.
    FileOpening openFile(const QUrl& url);
    // Browser tabs only: shows and selects it, asks for an address refill,
    // runs a page-budget pass and writes the snapshot.
    void showTab(const QUuid& id);
    void newBrowserTab();
    // On `folderPath` when it is an existing folder, else on the default folder.
    void newExplorerTab(const std::optional<QString>& folderPath = std::nullopt);
    void newCommandTab();
    void setControlledBrowserTab(const QUuid& id);
    bool isAgentControlled(const QUuid& id) const;
    // An explicit address change: an empty `url` clears the stored address,
    // an empty `title` keeps the current one. Writes only on a real change.
    void updateBrowserTab(const QUuid& id, const QUrl& url, const QString& title);
    void updateExplorerTab(const QUuid& id, const QUrl& folder);
    // Always writes: the shell reports its folder after every command.
    void updateCommandTab(const QUuid& id, const QUrl& folder);
    void updateUntitledSlidesTitle(const QUuid& id, const QString& title);

    // --- Saving and closing documents ------------------------------------------
    // Whether Save is offered: a document whose buffer is loaded without
    // error, or, before any buffer exists, an untitled one.
    bool canSave(const QUuid& id) const;
    // Saves in place, or prepares the exporter for a document without a file.
    // Callers set `closeAfterExport` first.
    void saveTab(QUuid id);
    void saveSelectedTab();
    // Closes the selected tab, or asks first (pendingCloseID) when it has unsaved work.
    void closeSelectedTab();
    // The prompt's "Save": saves the pending tab and closes it once saved.
    void savePendingClose();
    // The exporter finished: re-points the exported tab to its new file, or
    // reports the failure; a cancel is silent. Acts on exportTabID(), never on
    // whatever is selected by then.
    void handleExportResult(const ExportResult& result);

signals:
    void tabsChanged();
    void selectionChanged();
    void isPresentedChanged();
    void importerPresentedChanged();
    void exporterPresentedChanged();
    void pendingCloseIDChanged();
    void closeAfterExportChanged();
    void exportContentChanged();
    void saveErrorChanged();
    void addressFocusIDChanged();
    void browserAddressSeedIDChanged();
    void controlledBrowserTabIDChanged();

private:
    // Makes (or finds) the tab of one file without selecting it.
    FileOpening addFileTab(const QUrl& url);
    void restoreSnapshot();
    void setTabs(QList<WorkspaceTab> tabs);
    void setPresentedSilently(bool presented);
    qsizetype indexOf(const QUuid& id) const;
    void recordEvictedPage(const QUuid& id, const QUrl& url, const QString& title);
    // A window a browser tab's page opened, in `page`: taken (true) unless the
    // agent controls that tab and the person did not click for the window,
    // since the agent reaches other addresses only as it is allowed to. A
    // taken window becomes a browser tab right after the page's, selected,
    // once the page's own request is done with.
    bool takePageWindow(const QUuid& openerID, const QUrl& url, bool clicked, std::shared_ptr<WebPage> page);
    void saveDocument(const WorkspaceTab& tab);
    void prepareExporter(const WorkspaceTab& tab, QString text, QByteArray data, bool markdown, bool slides,
                         std::optional<SpreadsheetFormat> workbookFormat);
    void finishSaveInPlace(const QUuid& id, const std::optional<QString>& error);
    std::optional<QString> whyNotSavable(const QUuid& id) const;

    WorkspaceEnvironment environment_;
    std::unique_ptr<RuntimeRegistry> runtimes_;
    std::unique_ptr<RuntimePressureObserver> pressureObserver_;

    QList<WorkspaceTab> tabs_;
    std::optional<QUuid> selection_;
    bool isPresented_ = false;
    bool importerPresented_ = false;
    bool exporterPresented_ = false;
    std::optional<QUuid> pendingCloseID_;
    bool closeAfterExport_ = false;
    QString exportText_;
    QByteArray exportData_;
    QString exportFilename_ = QStringLiteral("Untitled.md");
    bool exportUsesMarkdown_ = true;
    bool exportUsesSlides_ = false;
    bool exportUsesSpreadsheet_ = false;
    SpreadsheetFormat exportSpreadsheetFormat_ = SpreadsheetFormat::xlsx;
    std::optional<QUuid> exportTabID_;
    std::optional<QString> saveError_;
    bool saveErrorIsAboutOpening_ = false;
    std::optional<QUuid> saveAnywayTabID_;
    // The tab, file and format of an export refused for cells past the
    // grid, until the next refusal of a save.
    struct CutCopy {
        QUuid tab;
        QString path;
        SpreadsheetFormat format = SpreadsheetFormat::xlsx;
    };
    std::optional<CutCopy> cutCopy_;
    std::optional<QUuid> addressFocusID_;
    std::optional<QUuid> browserAddressSeedID_;
    std::optional<QUuid> controlledBrowserTabID_;
    std::optional<QString> unreadableSnapshotCopy_;
};

}  // namespace orvel

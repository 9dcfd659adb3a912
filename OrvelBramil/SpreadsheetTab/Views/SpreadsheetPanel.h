#pragma once

#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetSelection.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace orvel {

class DiskConflictBar;
class ElidedLabel;
class SpreadsheetBuffer;
class SpreadsheetGridView;
class SpreadsheetWorkspace;
class WorkspaceStore;

// The body of a spreadsheet tab: a toolbar (undo, redo, bold, fill, clear
// fill, copy, paste, insert row and column, the anchor's address), the
// formula bar, the notes about what the tab shows, the cell grid and the
// sheet tabs. While the buffer loads it shows "Opening sheet…", and a failed
// load shows its sentence alone.
//
// The panel owns the selection and the open edit; every change goes through
// the buffer, which keeps undo, drafts and saving. Ctrl+C, Ctrl+V, Ctrl+Z and
// Ctrl+Shift+Z copy, paste, undo and redo while the grid has focus; Ctrl+PgUp
// and Ctrl+PgDn show the previous and the next sheet.
//
// Main thread only. The buffer belongs to the workspace's registry.
class SpreadsheetPanel final : public QWidget {
    Q_OBJECT

public:
    // `workspace` must outlive the panel.
    SpreadsheetPanel(const QUuid& tabID, SpreadsheetWorkspace& workspace, QWidget* parent = nullptr);
    // The same over the workspace store, through an adapter the panel owns.
    SpreadsheetPanel(const QUuid& tabID, WorkspaceStore& workspace, QWidget* parent = nullptr);
    ~SpreadsheetPanel() override;

    QUuid tabID() const { return tabID_; }
    SpreadsheetBuffer* buffer() const;
    const SpreadsheetSelection& selection() const;
    void setSelection(const SpreadsheetSelection& selection);
    bool isEditing() const { return editing_; }
    QString editText() const;
    QString formulaBarText() const;
    // "B3": the anchor's address, never a range.
    QString selectionAddress() const;

    // The operations behind the toolbar, the keys and the sheet tabs.
    // Selecting, adding or deleting a sheet first enters an open edit in its
    // own cell, so the editor never stays over another sheet's cell.
    void attachBuffer();
    void refreshFormulaBar();
    // Opens an edit of the anchor with `typed` as its text, or the cell's
    // input text when none. The edit belongs to the sheet shown now: the
    // buffer knows its cell (SpreadsheetBuffer::openEdit), so the agent's
    // writes leave that cell and that sheet's place on screen alone.
    void beginCellEdit(const std::optional<QString>& typed = std::nullopt);
    // Stores the text at the anchor of the open edit's sheet (of the shown
    // sheet when no edit is open), ends the edit and moves one row down.
    void commitCellEdit(const QString& text);
    void copySelection();
    void pasteClipboard();
    void selectSheetTab(std::int64_t index);
    void addSheetTab();
    // The tab menu: both act on the tab they were opened on.
    void beginRename(std::int64_t index);
    void confirmRename();
    void deleteSheetTab(std::int64_t index);

    // Parts, for tests and screenshots.
    SpreadsheetGridView* grid() const { return grid_; }
    QLineEdit* formulaField() const { return formulaField_; }
    QToolButton* toolButton(const QString& helpText) const;
    QList<QToolButton*> sheetTabs() const;
    QToolButton* addSheetButton() const { return addSheetButton_; }
    QLabel* noteLabel() const { return note_; }
    // Asks whether to save over a file another program changed; shown while
    // the buffer reports that conflict.
    DiskConflictBar* conflictBar() const { return conflictBar_; }
    QLabel* messageLabel() const { return message_; }
    ElidedLabel* addressLabel() const { return address_; }
    QDialog* renameDialog() const { return renameDialog_; }
    QLineEdit* renameField() const { return renameField_; }
    // The context menu of the tab at `index`: "Rename…" and "Delete".
    std::unique_ptr<QMenu> makeTabMenu(std::int64_t index);
    // The tabs scroll sideways, the vertical wheel too; the selected one is
    // always scrolled into view.
    QScrollArea* sheetTabScroller() const { return tabScroller_; }
    // Opens the menu of every sheet, the shown one checked: a sheet is one
    // choice away however many there are.
    QToolButton* allSheetsButton() const { return allSheetsButton_; }
    std::unique_ptr<QMenu> makeSheetsMenu();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build();
    void buildLoaded();
    QWidget* buildToolbar(QWidget* parent);
    QWidget* buildFormulaBar(QWidget* parent);
    QWidget* buildSheetBar(QWidget* parent);
    void showState();
    void rebuildSheetTabs();
    // Scrolls the sheet tabs so that the shown sheet's is whole in view.
    void revealActiveSheetTab();
    void updateToolbar();
    void updateNotes();
    void setFormulaBarText(const QString& text);
    void applyColours();
    QString anchorInputText() const;
    // Tells the buffer which cell the open edit is on, or that none is open.
    void noteOpenEdit();
    // Commits the open edit, if any, in its own cell.
    void enterOpenEdit();

    QUuid tabID_;
    SpreadsheetWorkspace* workspace_;
    std::unique_ptr<SpreadsheetWorkspace> ownedWorkspace_;
    QPointer<SpreadsheetBuffer> buffer_;
    SpreadsheetSelection selection_;
    bool editing_ = false;
    // The sheet the open edit belongs to.
    std::int64_t editSheet_ = 0;
    QString sheetNameDraft_;

    QStackedWidget* stack_ = nullptr;
    QWidget* waiting_ = nullptr;
    QWidget* opening_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* loaded_ = nullptr;
    SpreadsheetGridView* grid_ = nullptr;
    QLineEdit* formulaField_ = nullptr;
    QLabel* note_ = nullptr;
    DiskConflictBar* conflictBar_ = nullptr;
    ElidedLabel* address_ = nullptr;
    QHBoxLayout* tabRow_ = nullptr;
    QScrollArea* tabScroller_ = nullptr;
    QToolButton* allSheetsButton_ = nullptr;
    // The sheet and the count of sheets the tabs were last scrolled for.
    std::int64_t revealedSheet_ = -1;
    std::int64_t revealedCount_ = -1;
    QToolButton* addSheetButton_ = nullptr;
    QList<QToolButton*> toolButtons_;
    QDialog* renameDialog_ = nullptr;
    QLineEdit* renameField_ = nullptr;
};

}  // namespace orvel

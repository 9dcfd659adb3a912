#pragma once

#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormatKind.h"
#include "OrvelBramil/WorkspaceTabs/SaveMode.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace razad {
class Sheet;
class Workbook;
}  // namespace razad

namespace orvel {

class DocumentSaveRule;
class ScheduledTask;
class Scheduler;
class ScopedAccess;

// The buffer of one spreadsheet tab: its workbook, the file it came from and
// saves to, whole-workbook undo, the live formula values the grid shows, and
// a draft of unsaved edits ("drafts/<TAB ID>.xlsx" in the application folder,
// written 0.5 s after the last edit of a burst, and at once when the buffer
// goes before that, as when the app quits).
//
// Nothing here loses content silently: a workbook cut short by the read's cell
// limit is never saved over its file, a save that would drop sheets,
// formulas or formatting (CSV) is refused with what it would lose unless the
// person accepts it, and a draft is shown when its file cannot be read.
//
// Main thread only (the open reads the file on a worker). Setters notify only
// on a real change. `revision` rises with every committed edit, every sheet
// selection and at the end of a successful load; views redraw on it.
class SpreadsheetBuffer final : public QObject {
    Q_OBJECT

public:
    // The largest position any edit accepts: the xlsx grid.
    static constexpr std::int64_t kMaxRow = 1048576;
    static constexpr std::int64_t kMaxColumn = 16384;
    // Files above this many bytes stay closed.
    static constexpr qint64 kLargestFile = 40000000;
    // Most snapshots kept on the undo stack.
    static constexpr int kUndoLimit = 50;
    // Live formulas run up to and including this many stored cells.
    static constexpr std::int64_t kLiveCellLimit = 50000;
    // Most cells one displayValues call returns.
    static constexpr std::int64_t kMaxDisplayCells = 10000;
    // Most characters (UTF-16 units) a cell of an xlsx or xlsm file holds;
    // spreadsheet programs refuse or cut a longer text.
    static constexpr qsizetype kLongestCellText = 32767;

    // The facilities a buffer uses; each defaults to the real one.
    struct Environment {
        ScopedAccess* access = nullptr;
        Scheduler* scheduler = nullptr;
    };

    // What a save does when the file's format cannot hold everything.
    enum class Loss {
        refuse,  // nothing is written; the error names what would be lost
        accept,  // the person knows: write what the format holds
    };

    // One cell of setCells: row, column (both from 1) and the typed text.
    struct CellUpdate {
        std::int64_t row = 1;
        std::int64_t column = 1;
        QString text;
    };

    explicit SpreadsheetBuffer(const QUuid& tabID, QObject* parent = nullptr);
    SpreadsheetBuffer(const QUuid& tabID, Environment environment, QObject* parent = nullptr);
    ~SpreadsheetBuffer() override;
    SpreadsheetBuffer(const SpreadsheetBuffer&) = delete;
    SpreadsheetBuffer& operator=(const SpreadsheetBuffer&) = delete;

    // --- State ---------------------------------------------------------------
    QUuid tabID() const { return tabID_; }
    const razad::Workbook& workbook() const;
    SpreadsheetFormat format() const { return format_; }
    void setFormat(SpreadsheetFormat format);
    // The sheet the tab shows and edits.
    std::int64_t activeSheetIndex() const { return activeSheetIndex_; }
    // The sheet at activeSheetIndex, or an empty unstored "Sheet1" past the end.
    const razad::Sheet& activeSheet() const;
    QUrl fileURL() const { return fileURL_; }
    // Set by the workspace after the workbook was exported to a file; the
    // buffer then stands for that file as it is now.
    void setFileURL(const QUrl& url);
    bool isUntitled() const { return isUntitled_; }
    void setIsUntitled(bool untitled);
    bool isDirty() const { return isDirty_; }
    void setIsDirty(bool dirty);
    bool isLoaded() const { return isLoaded_; }
    // The sentence shown instead of the grid when loading failed.
    const std::optional<QString>& loadError() const { return loadError_; }
    // A sentence shown above the grid about what the tab holds: only part of
    // its file (the read's cell limit), or a draft shown because its file
    // could not be read.
    const std::optional<QString>& notice() const { return notice_; }
    qint64 revision() const { return revision_; }
    qint64 editGeneration() const { return editGeneration_; }
    bool scoped() const { return scoped_; }
    bool holdsAccess() const { return scoped_; }
    // The workbook holds only part of its file (the read stopped at the cell
    // limit): it is never saved over that file, only under a new name.
    bool holdsPartialFile() const;
    // Dirty, or a draft kept that could not be shown (its file was refused
    // before any read): closing the tab must ask either way.
    bool hasUnsavedChanges() const { return isDirty_ || unshownDraft_; }

    // --- Live values (see LiveEvaluation) -------------------------------------
    // "Live formulas pause above 50000 cells; showing cached values." while paused.
    const std::optional<QString>& evaluationNote() const { return evaluationNote_; }
    bool canLiveEvaluate() const { return canLiveEvaluate_; }
    // The texts of the formulas of the last live pass by displayCacheKey(sheet,
    // row, column); empty while paused (the stored results show then). A
    // formula the engine cannot evaluate has none while its file holds a result.
    const QHash<QString, QString>& displayCache() const { return displayCache_; }
    // The formula pass over every sheet: live up to kLiveCellLimit stored
    // cells, else the stored results. Formulas read each cell's typed value;
    // one the engine cannot evaluate (NOW(), VLOOKUP()) keeps its file's result.
    void evaluate();
    // What the grid shows at (row, column) of the active sheet; a number in
    // full (the shortest text that reads back as the same number).
    QString displayText(std::int64_t row, std::int64_t column) const;
    // The number the cell shows, if it shows one: what the grid may round to
    // fit a narrow column.
    std::optional<double> shownNumber(std::int64_t row, std::int64_t column) const;
    // What the formula bar shows and an edit starts from: "=" and the formula,
    // or the value's text.
    QString inputText(std::int64_t row, std::int64_t column) const;
    // Inside a merged range without being its top-left cell.
    bool isCoveredByMerge(std::int64_t row, std::int64_t column) const;
    // A rectangle of cells, inclusive, counted from 1.
    struct Window {
        std::int64_t firstRow = 1;
        std::int64_t firstColumn = 1;
        std::int64_t lastRow = 1;
        std::int64_t lastColumn = 1;
        bool operator==(const Window&) const = default;
    };
    // The part of a window displayValues reads: inside kMaxRow × kMaxColumn,
    // at most kMaxDisplayCells cells, its first cell kept.
    static Window boundedWindow(Window window);
    // The display texts of a rectangle of the sheet named (letter case
    // ignored) or of the active sheet: rows of texts. An unknown sheet gives
    // no rows; the rectangle is cut to kMaxRow × kMaxColumn and to at most
    // kMaxDisplayCells cells (whole rows).
    std::vector<QStringList> displayValues(const std::optional<QString>& sheet, std::int64_t firstRow,
                                           std::int64_t firstColumn, std::int64_t lastRow,
                                           std::int64_t lastColumn) const;

    // --- File side -------------------------------------------------------------
    // An untitled xlsx workbook from the draft (read as xlsx) or a new one;
    // dirty and loaded.
    void startUntitled(const std::optional<QByteArray>& draft);
    // Records the file, starts access and reads it on a worker; returns at
    // once. Folders, files over 40,000,000 bytes and ".xls" fail at once. With
    // a draft, a read file shows the draft (dirty); a file that cannot be read
    // shows the draft too, with the reason as the notice, so nothing typed is lost.
    void open(const QUrl& url, const std::optional<QByteArray>& draft);
    // True while the worker reads the file.
    bool isLoading() const { return loading_; }
    // Writes the workbook to fileURL in `format`, whole beside the file and
    // renamed over it, keeping the file's permissions (a folder that takes no
    // new file, or a full disk, refuses it), under the save rule every document follows
    // (DocumentSaveRule: a file changed on disk since it was read is refused,
    // and hasDiskConflict() turns true, unless `mode` is Overwrite). Returns
    // nullopt on success (clean, draft gone), else the sentence for the
    // person, with nothing written and the buffer unchanged: no file, a
    // partial workbook, a refusal of the rule, a loss refused, a file the tab
    // could not open again, a write failure.
    std::optional<QString> save(Loss loss = Loss::refuse, SaveMode mode = SaveMode::UnlessChangedOnDisk);
    // The last save was refused because another program changed the file
    // since it was read; the views ask the person whether to save anyway.
    bool hasDiskConflict() const;
    // The change was a save from another tab of this app.
    bool diskConflictFromAnotherTab() const;
    void dismissDiskConflict();
    // What saving in `format` would lose, as sentences; empty when nothing.
    QStringList saveLosses() const;
    // The last save was refused only for what the format would lose, and the
    // workbook is as it was then: saving again with Loss::accept writes the
    // file. Its sentence is lossRefusal(); any edit or save withdraws it.
    bool refusedForLoss() const { return lossRefusal_.has_value(); }
    const std::optional<QString>& lossRefusal() const { return lossRefusal_; }
    // The last save was refused because the file's encoding (one a read of a
    // csv or tsv file found) cannot hold some characters of the workbook;
    // its sentence, encodingRefusal(), names them and the cell they are in.
    // saveAsUTF8() is what the person is offered; any edit or save withdraws it.
    bool refusedForEncoding() const { return encodingRefusal_.has_value(); }
    const std::optional<QString>& encodingRefusal() const { return encodingRefusal_; }
    // save() with the file's text in UTF-8 from now on, without a mark, its
    // delimiter, quote, line ends, "sep=" line and quoting kept. A refusal
    // or failure of that save leaves the choice made: the next save writes
    // UTF-8 too.
    std::optional<QString> saveAsUTF8(Loss loss = Loss::refuse, SaveMode mode = SaveMode::UnlessChangedOnDisk);
    // Whether a cell of the buffer's format holds `text` (kLongestCellText
    // for the package formats; delimited text holds any length).
    bool formatHolds(const QString& text) const;
    // The workbook serialised for saving under a new name: comma- or
    // tab-separated text for csv and tsv buffers, an xlsx package otherwise.
    bool exportData(QByteArray& bytes, QString& error) const;
    // The same in exactly the format given (a file the person named so). A
    // package format refuses what it cannot hold (PackageLimits.h) with the
    // sentence in `error`; cells past its grid are left out of a copy only
    // with Loss::accept, which the person chooses once told how many.
    bool exportData(SpreadsheetFormat format, QByteArray& bytes, QString& error, Loss loss = Loss::refuse) const;
    // Some cells lie past the grid of the package formats (column XFD, row
    // 1,048,576), as only a delimited text file can hold them.
    bool holdsCellsPastGrid() const;
    // Cancels the pending draft write and deletes the draft file.
    void discardDraft();
    // Stops the access the open started, once.
    void releaseAccess();

    // --- Edits (see SpreadsheetEdits) ------------------------------------------
    // Positions run from 1 to kMaxRow and kMaxColumn; an edit naming any other
    // changes nothing.
    void setCellText(std::int64_t row, std::int64_t column, const QString& text);
    // One undo step for the whole list; an empty list (or one with only
    // refused positions) does nothing.
    void setCells(const std::vector<CellUpdate>& cells);
    // The same on the sheet at `sheetIndex`, which stays shown or unshown as
    // it was; an index past the sheets does nothing.
    void setCells(std::int64_t sheetIndex, const std::vector<CellUpdate>& cells);
    void clearRange(std::int64_t firstRow, std::int64_t lastRow, std::int64_t firstColumn, std::int64_t lastColumn);
    void insertRows(std::int64_t position, std::int64_t count);
    void insertColumns(std::int64_t position, std::int64_t count);
    void insertRowOrColumn(std::int64_t position, std::int64_t count, bool rows);
    // Width in character units.
    void setColumnWidth(std::int64_t column, double width);
    void setBold(bool bold, std::int64_t firstRow, std::int64_t lastRow, std::int64_t firstColumn,
                 std::int64_t lastColumn);
    // A hexadecimal colour ("DCEBFF") or nullopt for no fill.
    void setFill(const std::optional<QString>& color, std::int64_t firstRow, std::int64_t lastRow,
                 std::int64_t firstColumn, std::int64_t lastColumn);
    void addSheet();
    // Trimmed; an empty or unchanged name does nothing. A taken or invalid
    // name is made valid and unique, and formulas follow the rename.
    void renameActiveSheet(const QString& name);
    void deleteActiveSheet();
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    std::size_t undoDepth() const;
    std::size_t redoDepth() const;
    // Shows the sheet; raises revision even when it already showed. No undo
    // step, no draft.
    void selectSheet(std::int64_t index);
    // Coalesces the edits until endEditGroup() into one undo step (a column
    // drag that reports many widths).
    void beginEditGroup();
    void endEditGroup();

    // --- The person's open edit ------------------------------------------------
    // The cell the person is typing in, not yet entered: set by the view that
    // holds the in-cell editor while it is open. Others' writes leave that cell
    // and its sheet's place on screen to the person. No signal, no revision.
    struct OpenEdit {
        std::int64_t sheet = 0;
        std::int64_t row = 1;
        std::int64_t column = 1;
        bool operator==(const OpenEdit&) const = default;
    };
    const std::optional<OpenEdit>& openEdit() const { return openEdit_; }
    void setOpenEdit(const std::optional<OpenEdit>& edit) { openEdit_ = edit; }

signals:
    void fileURLChanged();
    void formatChanged();
    void untitledChanged();
    void dirtyChanged();
    void loadedChanged();
    void loadErrorChanged();
    void noticeChanged();
    void revisionChanged();
    void workbookChanged();
    void activeSheetIndexChanged();
    void evaluationChanged();
    void undoStateChanged();
    void diskConflictChanged();
    void lossRefusalChanged();
    void encodingRefusalChanged();
    // A draft file was written (tests count them).
    void draftWritten();
    // Any of the above but draftWritten.
    void changed();

private:
    struct LoadOutcome;
    // The workbook, its history and what was found and computed of it
    // (SpreadsheetBufferContents.h), out of this header so that its includers
    // do not compile the spreadsheet library's headers.
    struct Contents;
    Contents& contents();
    const Contents& contents() const;

    // Live values.
    struct FormulaResult;
    std::int64_t storedCellCount() const;
    // Every formula the engine evaluated, per sheet, and those it cannot
    // evaluate that have no result of their file to show.
    std::vector<std::vector<FormulaResult>> formulaResults() const;
    // The workbook as files get it: each formula with its live result as its
    // cached one, or none where the engine cannot evaluate it.
    razad::Workbook workbookWithResults() const;

    // File side.
    void applyLoad(const std::shared_ptr<LoadOutcome>& outcome, const std::optional<QByteArray>& draft);
    void failLoad(const QString& sentence);
    void setLoaded(bool loaded);
    void setLoadError(const std::optional<QString>& error);
    void setNotice(const std::optional<QString>& notice);
    void setLossRefusal(const std::optional<QString>& sentence);
    void setEncodingRefusal(const std::optional<QString>& sentence);
    // The notice that says which encoding the file's text was guessed to be in.
    QString guessedEncodingNotice() const;
    // Why the workbook cannot be saved as `name` in `format` (a package
    // format) as it is; none when it can.
    std::optional<QString> packageRefusal(SpreadsheetFormat format, const QString& name) const;
    void bumpRevision();
    void scheduleDraft();
    void writePendingDraft();

    // Edits.
    bool hasActiveSheet() const;
    void pushUndo();
    void commitEdit(bool evaluateFormulas);
    void installWorkbook(razad::Workbook workbook);
    // Undo (from the undo stack to the redo stack) or redo (the other way).
    void stepThroughHistory(std::vector<razad::Workbook>& from, std::vector<razad::Workbook>& to);
    void setActiveSheetIndex(std::int64_t index);
    template <typename Change>
    void modifyActiveSheet(Change&& change);
    template <typename Change>
    void modifySheet(std::int64_t index, Change&& change);

    const QUuid tabID_;
    DocumentSaveRule* saveRule_;
    ScopedAccess* access_;
    Scheduler* scheduler_;
    const std::unique_ptr<Contents> contents_;
    SpreadsheetFormat format_ = SpreadsheetFormat::xlsx;
    std::int64_t activeSheetIndex_ = 0;
    QUrl fileURL_;
    bool isUntitled_ = false;
    bool isDirty_ = false;
    bool isLoaded_ = false;
    bool loading_ = false;
    std::optional<QString> loadError_;
    std::optional<QString> notice_;
    bool unshownDraft_ = false;
    std::optional<QString> lossRefusal_;
    std::optional<QString> encodingRefusal_;
    // The file whose read stopped at the cell limit, while fileURL names it.
    QUrl partialFile_;
    // The first cell whose field the read cut to a cell's length, when the
    // cell limit did not also stop it: what the partial file's sentences name.
    QString cutField_;
    qint64 revision_ = 0;
    std::optional<QString> evaluationNote_;
    QHash<QString, QString> displayCache_;
    QHash<QString, double> liveNumbers_;
    bool canLiveEvaluate_ = true;
    bool scoped_ = false;
    std::shared_ptr<ScheduledTask> draftTask_;
    SpreadsheetFormat pendingDraftFormat_ = SpreadsheetFormat::xlsx;
    qint64 editGeneration_ = 0;
    int editGroupDepth_ = 0;
    bool editGroupPushed_ = false;
    std::optional<OpenEdit> openEdit_;
};

}  // namespace orvel

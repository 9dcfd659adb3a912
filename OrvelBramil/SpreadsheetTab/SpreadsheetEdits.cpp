// Every change the tab makes to the workbook, with whole-workbook undo.
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"

#include "OrvelBramil/SpreadsheetTab/CellText.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBufferContents.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvel {

namespace {

// Rows and columns count from 1 and both limits belong to the grid, so row 0 and row kMaxRow + 1
// are refused while row kMaxRow is accepted.
bool validPosition(std::int64_t row, std::int64_t column) {
    return row >= 1 && row <= SpreadsheetBuffer::kMaxRow && column >= 1 && column <= SpreadsheetBuffer::kMaxColumn;
}

// The rectangle inside the grid, or nullopt when nothing of it is.
std::optional<razad::CellRange> gridRange(std::int64_t firstRow, std::int64_t lastRow, std::int64_t firstColumn,
                                          std::int64_t lastColumn) {
    if (firstRow > lastRow || firstColumn > lastColumn)
        return std::nullopt;
    // Cut the rectangle to the grid: rows -2 to 3 become 1 to 3. One that lies wholly outside, say
    // from kMaxRow + 1 on, ends with its first row above its last, which the second test turns
    // into nullopt.
    firstRow = std::max<std::int64_t>(firstRow, 1);
    firstColumn = std::max<std::int64_t>(firstColumn, 1);
    lastRow = std::min(lastRow, SpreadsheetBuffer::kMaxRow);
    lastColumn = std::min(lastColumn, SpreadsheetBuffer::kMaxColumn);
    if (firstRow > lastRow || firstColumn > lastColumn)
        return std::nullopt;
    razad::CellRange range;
    range.minRow = firstRow;
    range.minColumn = firstColumn;
    range.maxRow = lastRow;
    range.maxColumn = lastColumn;
    return range;
}

}  // namespace

// The guard the edits of the active sheet run before they index into the workbook's sheets: it
// fails during a load and for an index with no sheet behind it.
bool SpreadsheetBuffer::hasActiveSheet() const {
    return !loading_ && activeSheetIndex_ >= 0 && activeSheetIndex_ < contents().workbook.sheets.size();
}

// Moves only the buffer's own index and signals only a real change. The workbook keeps an active
// index of its own, which callers set separately so that the two agree.
void SpreadsheetBuffer::setActiveSheetIndex(std::int64_t index) {
    if (activeSheetIndex_ == index)
        return;
    activeSheetIndex_ = index;
    emit activeSheetIndexChanged();
}

// Swaps in a whole workbook and does nothing else: callers save the old one to a history stack
// first and call commitEdit afterwards.
void SpreadsheetBuffer::installWorkbook(razad::Workbook workbook) {
    contents().workbook = std::move(workbook);
    emit workbookChanged();
}

// The index is not checked here, so callers must have done it. The signal follows the change, so
// listeners find the new content, though commitEdit has not evaluated the formulas yet.
template <typename Change>
void SpreadsheetBuffer::modifySheet(std::int64_t index, Change&& change) {
    contents().workbook.sheets.modify(index, change);
    emit workbookChanged();
}

template <typename Change>
void SpreadsheetBuffer::modifyActiveSheet(Change&& change) {
    modifySheet(activeSheetIndex_, std::forward<Change>(change));
}

// Must run before the workbook is changed, since it stores the workbook as it stands. An edit that
// turns out to do nothing should return before this call, or it would leave an empty undo step and
// lose the redo history.
void SpreadsheetBuffer::pushUndo() {
    // Inside an edit group only the first edit takes a snapshot.
    if (editGroupDepth_ > 0) {
        if (editGroupPushed_)
            return;
        editGroupPushed_ = true;
    }
    contents().undoStack.push_back(contents().workbook);  // shares every sheet until one side changes it
    // Drops the oldest snapshots and keeps the newest kUndoLimit. The whole excess goes at once,
    // because redo can have left the stack more than one over the limit.
    if (contents().undoStack.size() > std::size_t(kUndoLimit))
        contents().undoStack.erase(contents().undoStack.begin(), contents().undoStack.end() - kUndoLimit);
    // The redo snapshots continue from a state that this edit departs from, so they no longer
    // apply.
    contents().redoStack.clear();
    emit undoStateChanged();
}

// The closing step of an edit, called once the workbook holds its new content. Callers pass false
// for changes of width or style, which leave the cell values alone; the draft is scheduled last,
// after any evaluation.
void SpreadsheetBuffer::commitEdit(bool evaluateFormulas) {
    setIsDirty(true);
    bumpRevision();
    if (evaluateFormulas)
        evaluate();
    scheduleDraft();
}

// Groups nest, and only the outermost begin resets the flag: begin, begin, edit, end, edit, end
// takes one snapshot, at the first edit, so a single undo reverts both.
void SpreadsheetBuffer::beginEditGroup() {
    if (editGroupDepth_++ == 0)
        editGroupPushed_ = false;
}

// An end without a begin is ignored, which keeps the depth from going negative and disturbing the
// next group.
void SpreadsheetBuffer::endEditGroup() {
    if (editGroupDepth_ > 0)
        --editGroupDepth_;
}

void SpreadsheetBuffer::setCellText(std::int64_t row, std::int64_t column, const QString& text) {
    setCells({CellUpdate{row, column, text}});
}

void SpreadsheetBuffer::setCells(const std::vector<CellUpdate>& cells) { setCells(activeSheetIndex_, cells); }

// Applies the whole batch as one undo step, to any sheet and not just the active one. Positions
// off the grid are skipped, and a batch with none left returns before the snapshot. Updates are
// applied in list order, so the later of two for the same cell is set last.
void SpreadsheetBuffer::setCells(std::int64_t sheetIndex, const std::vector<CellUpdate>& cells) {
    if (loading_ || sheetIndex < 0 || sheetIndex >= contents().workbook.sheets.size())
        return;
    // The pointers refer to the caller's vector, which outlives this call, so the texts need not
    // be copied.
    std::vector<std::pair<const CellUpdate*, std::optional<razad::CellValue>>> parsed;
    parsed.reserve(cells.size());
    for (const CellUpdate& update : cells)
        if (validPosition(update.row, update.column))
            parsed.emplace_back(&update, parseCellInput(update.text));
    if (parsed.empty())
        return;
    pushUndo();
    modifySheet(sheetIndex, [&](razad::Sheet& sheet) {
        for (const auto& [update, value] : parsed)
            sheet.setValue(value, update->row, update->column);
    });
    commitEdit(true);
}

void SpreadsheetBuffer::clearRange(std::int64_t firstRow, std::int64_t lastRow, std::int64_t firstColumn,
                                   std::int64_t lastColumn) {
    if (!hasActiveSheet())
        return;
    const std::optional<razad::CellRange> range = gridRange(firstRow, lastRow, firstColumn, lastColumn);
    if (!range)
        return;
    pushUndo();
    modifyActiveSheet([&](razad::Sheet& sheet) {
        // Only stored cells can lose a value: the walk costs the cells, not the area.
        std::vector<razad::CellRef> holding;
        sheet.primaryTable().cells().forEachIn(*range, [&](const razad::CellRef& ref, const razad::Cell& cell) {
            if (cell.value())
                holding.push_back(ref);
        });
        // Cleared in a second pass, so that the table is not changed while forEachIn is still
        // walking it.
        for (const razad::CellRef& ref : holding)
            sheet.setValue(std::nullopt, ref.row, ref.column);
    });
    commitEdit(true);
}

void SpreadsheetBuffer::insertRows(std::int64_t position, std::int64_t count) { insertRowOrColumn(position, count, true); }

void SpreadsheetBuffer::insertColumns(std::int64_t position, std::int64_t count) {
    insertRowOrColumn(position, count, false);
}

// Works on a copy, and contents() keeps the old workbook until installWorkbook. The position is
// checked against the grid here; whether count fits is left to the workbook, which throws when it
// does not.
void SpreadsheetBuffer::insertRowOrColumn(std::int64_t position, std::int64_t count, bool rows) {
    if (!hasActiveSheet() || count < 1 || position < 1 || position > (rows ? kMaxRow : kMaxColumn))
        return;
    // The workbook refuses an insertion that would push content off the grid
    // before changing anything; the copy keeps the buffer whole either way.
    razad::Workbook changed = contents().workbook;
    // A copy of the name, since a reference would point into the very workbook the insertion
    // changes.
    const std::string name = changed.sheets[activeSheetIndex_].name;
    try {
        if (rows)
            changed.insertRows(name, position, count);
        else
            changed.insertColumns(name, position, count);
    } catch (const std::exception&) {
        // A refused insertion ends without a snapshot, a signal or a dirty mark.
        return;
    }
    // Still stores the state before the insertion, because only the copy has changed so far.
    pushUndo();
    installWorkbook(std::move(changed));
    commitEdit(true);
}

// The finite check keeps NaN and infinity out of the sheet; other widths are passed on as given.
void SpreadsheetBuffer::setColumnWidth(std::int64_t column, double width) {
    if (!hasActiveSheet() || column < 1 || column > kMaxColumn || !std::isfinite(width))
        return;
    pushUndo();
    modifyActiveSheet([&](razad::Sheet& sheet) { sheet.setColumnWidth(width, column); });
    commitEdit(false);
}

void SpreadsheetBuffer::setBold(bool bold, std::int64_t firstRow, std::int64_t lastRow, std::int64_t firstColumn,
                                std::int64_t lastColumn) {
    if (!hasActiveSheet())
        return;
    const std::optional<razad::CellRange> range = gridRange(firstRow, lastRow, firstColumn, lastColumn);
    if (!range)
        return;
    pushUndo();
    // Sets the one attribute in each style of the range, so the font's other attributes and the
    // fill stay as they were.
    modifyActiveSheet(
        [&](razad::Sheet& sheet) { sheet.modifyStyles(*range, [&](razad::CellStyle& style) { style.font.bold = bold; }); });
    commitEdit(false);
}

void SpreadsheetBuffer::setFill(const std::optional<QString>& color, std::int64_t firstRow, std::int64_t lastRow,
                                std::int64_t firstColumn, std::int64_t lastColumn) {
    if (!hasActiveSheet())
        return;
    const std::optional<razad::CellRange> range = gridRange(firstRow, lastRow, firstColumn, lastColumn);
    if (!range)
        return;
    // No colour means removing the fill. The fill is built once and then assigned to each style in
    // the range.
    const razad::Fill fill =
        color ? razad::Fill::solid(razad::Color::argbHex(color->toStdString())) : razad::Fill::none();
    pushUndo();
    modifyActiveSheet(
        [&](razad::Sheet& sheet) { sheet.modifyStyles(*range, [&](razad::CellStyle& style) { style.fill = fill; }); });
    commitEdit(false);
}

void SpreadsheetBuffer::addSheet() {
    if (loading_)
        return;
    // The sheet is added in place rather than on a copy, so the snapshot has to come first.
    pushUndo();
    const std::vector<std::string> names = contents().workbook.sheetNames();
    // Starts at the sheet count plus one and climbs past names in use, ignoring case: with
    // "Sheet1" and "sheet3" it tries "Sheet3", finds it taken and settles on "Sheet4".
    std::int64_t number = std::int64_t(names.size()) + 1;
    const auto taken = [&](const QString& candidate) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return QString::fromStdString(name).compare(candidate, Qt::CaseInsensitive) == 0;
        });
    };
    QString candidate = QStringLiteral("Sheet%1").arg(number);
    while (taken(candidate))
        candidate = QStringLiteral("Sheet%1").arg(++number);
    const std::int64_t index = contents().workbook.addSheet(candidate.toStdString());
    contents().workbook.setActiveSheetIndex(index);
    emit workbookChanged();
    setActiveSheetIndex(index);
    commitEdit(true);
}

void SpreadsheetBuffer::renameActiveSheet(const QString& name) {
    if (!hasActiveSheet())
        return;
    const QString trimmed = name.trimmed();
    const std::string former = contents().workbook.sheets[activeSheetIndex_].name;
    if (trimmed.isEmpty() || trimmed.toStdString() == former)
        return;
    // Through the workbook: the title is made valid and unique, and every
    // formula and name that points at the sheet follows it, so the workbook
    // stays writable.
    razad::Workbook changed = contents().workbook;
    const std::optional<std::string> final = changed.renameSheet(former, trimmed.toStdString());
    // The title the workbook settled on can differ from the one asked for, so its answer decides
    // whether anything changed. Without a change the copy is dropped and no undo step is left.
    if (!final || *final == former)
        return;
    pushUndo();
    installWorkbook(std::move(changed));
    commitEdit(true);
}

// The last remaining sheet cannot be deleted, so this never leaves the workbook without one.
void SpreadsheetBuffer::deleteActiveSheet() {
    if (loading_ || contents().workbook.sheets.size() <= 1 || activeSheetIndex_ < 0 ||
        activeSheetIndex_ >= contents().workbook.sheets.size())
        return;
    pushUndo();
    contents().workbook.removeSheet(activeSheetIndex_);
    // The sheet after the deleted one moves into its index. Only deleting the last sheet needs the
    // bound: of three sheets, removing index 2 gives min(2, 1) = 1. When the index stays the same,
    // workbookChanged is the only one of the two signals sent.
    const std::int64_t index = std::min<std::int64_t>(activeSheetIndex_, contents().workbook.sheets.size() - 1);
    contents().workbook.setActiveSheetIndex(index);
    emit workbookChanged();
    setActiveSheetIndex(index);
    commitEdit(true);
}

bool SpreadsheetBuffer::canUndo() const { return !contents().undoStack.empty(); }

bool SpreadsheetBuffer::canRedo() const { return !contents().redoStack.empty(); }

std::size_t SpreadsheetBuffer::undoDepth() const { return contents().undoStack.size(); }

std::size_t SpreadsheetBuffer::redoDepth() const { return contents().redoStack.size(); }

void SpreadsheetBuffer::undo() {
    if (!loading_)
        stepThroughHistory(contents().undoStack, contents().redoStack);
}

void SpreadsheetBuffer::redo() {
    // The undo stack may pass the limit here until the next edit trims it.
    if (!loading_)
        stepThroughHistory(contents().redoStack, contents().undoStack);
}

// Serves undo and redo alike, with the two stacks exchanged: the newest snapshot of one becomes
// the workbook, and the current workbook goes onto the other so the step can be reversed.
void SpreadsheetBuffer::stepThroughHistory(std::vector<razad::Workbook>& from, std::vector<razad::Workbook>& to) {
    if (from.empty())
        return;
    razad::Workbook snapshot = std::move(from.back());
    from.pop_back();
    to.push_back(contents().workbook);
    installWorkbook(std::move(snapshot));
    // The snapshot may have fewer sheets than the screen showed: index 2 with two sheets becomes
    // 1. The inner max keeps the upper bound at 0 for an empty workbook, as std::clamp requires a
    // range that is not reversed.
    const std::int64_t index =
        std::clamp<std::int64_t>(activeSheetIndex_, 0, std::max<std::int64_t>(contents().workbook.sheets.size() - 1, 0));
    setActiveSheetIndex(index);
    // The sheet a csv save writes is the workbook's active one: keep it the
    // one on screen.
    if (!contents().workbook.sheets.empty())
        contents().workbook.setActiveSheetIndex(index);
    emit undoStateChanged();
    // A step through the history counts as an edit too: it marks the buffer dirty and schedules a
    // draft.
    commitEdit(true);
}

// Choosing a sheet is no edit, so it takes no snapshot and leaves the dirty flag alone; only the
// revision moves on.
void SpreadsheetBuffer::selectSheet(std::int64_t index) {
    if (index < 0 || index >= contents().workbook.sheets.size())
        return;
    setActiveSheetIndex(index);
    contents().workbook.setActiveSheetIndex(index);
    bumpRevision();
}

}  // namespace orvel

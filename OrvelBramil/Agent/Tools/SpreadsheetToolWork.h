#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvel {

class WorkspaceStore;

// The work of the sheet tools once the person has approved (where they ask):
// read a window of a Sheets tab's display texts, write a batch of cells as
// one undoable edit, save the tab's workbook. `tabId` is the argument text
// exactly as the model sent it; results carry it unchanged. Main thread only.
namespace sheettools {

// A cell position, both counted from 1.
struct CellPosition {
    std::int64_t row = 1;
    std::int64_t column = 1;
    bool operator==(const CellPosition&) const = default;
};

// An inclusive window, first not after last on both axes.
struct CellWindow {
    std::int64_t firstRow = 1;
    std::int64_t firstColumn = 1;
    std::int64_t lastRow = 1;
    std::int64_t lastColumn = 1;
    bool operator==(const CellWindow&) const = default;
};

// "B7", "$b$7", "7B" (letters A to Z and ASCII digits in any order, "$"
// skipped): the position, or nullopt for anything else ("ÄÖ1", "A²"), a row
// below 1, or numbers past 64 bits. The grid's bounds are not checked here.
std::optional<CellPosition> parseA1Address(const QString& text);
// "A1:C5" in either order; a missing range, or a start that is no address
// ("Sheet1!A1", "A:C"), gives the default window A1 to (max(rows, 1),
// max(columns, 1)); an end that is no address, the start alone. A piece that
// is an address in form but names no cell of the grid (A0, past XFD1048576,
// past any number) gives nullopt: the range is refused.
std::optional<CellWindow> parseA1Range(const std::optional<QString>& text, std::int64_t rows, std::int64_t columns);
// "C7": bijective base-26 letters, then the row.
QString a1AddressText(std::int64_t row, std::int64_t column);

// The window's texts with the sheet names; the default window is at most 40
// rows by 10 columns of the sheet read. Any window is cut to the used part of
// the sheet, to what the buffer reads at once and to 48,000 characters of
// text (AnswerCap); the answer's "range" says what was read, and "truncated" whether that
// is less than "requestedRange" or cell texts were cut ("cutFrom": the first
// cell cut, the rest of its row left out). An unknown sheet or a range past
// the grid is an error; the error lists the sheet names.
QJsonObject readSheet(WorkspaceStore& store, const QString& tabId, const std::optional<QString>& sheet,
                      const std::optional<QString>& range);
// Writes every cell whose key is an address inside the grid, as one edit, on
// the sheet named (letter case ignored), which the tab then shows unless the
// person is typing in a cell (then the tab stays on that cell's sheet), or on
// the active sheet. Refused, with nothing written: a sheet that does not
// exist, a text longer than the tab's file format holds in a cell, a sheet
// that changed since the agent last saw it, and the cell the person is typing
// in. Keys that name no cell are listed in the answer ("invalid").
QJsonObject writeCells(WorkspaceStore& store, const QString& tabId, const std::optional<QString>& sheet,
                       const QJsonObject& cells);
// The name of the sheet a write naming none would land on now: the tab's
// active sheet, once its workbook is read; none before, or for an unknown tab.
std::optional<QString> activeSheetName(WorkspaceStore& store, const QString& tabId);
// Selects the tab and saves it in place; answers whether it was saved and,
// when not, why (the person sees the same in the save error).
QJsonObject saveSpreadsheet(WorkspaceStore& store, const QString& tabId);

}  // namespace sheettools
}  // namespace orvel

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

// "B7", "$b$7", "7B" (letters and digits in any order, "$" skipped): the
// position, or nullopt for anything else, a row below 1, or numbers past 64 bits.
std::optional<CellPosition> parseA1Address(const QString& text);
// "A1:C5" in either order; a missing or unreadable start gives the default
// window A1 to (max(rows, 1), max(columns, 1)); an unreadable end, the start alone.
CellWindow parseA1Range(const std::optional<QString>& text, std::int64_t rows, std::int64_t columns);
// "C7": bijective base-26 letters, then the row.
QString a1AddressText(std::int64_t row, std::int64_t column);

// The window's texts with the sheet names; the default window is at most 40
// rows by 10 columns of the active sheet, and any window is cut to what the
// buffer reads at once (the answer's "range" says what was read).
QJsonObject readSheet(WorkspaceStore& store, const QString& tabId, const std::optional<QString>& sheet,
                      const std::optional<QString>& range);
// Switches to the sheet named (letter case ignored) when there is one, then
// writes every cell whose key is an address inside the grid, as one edit.
QJsonObject writeCells(WorkspaceStore& store, const QString& tabId, const std::optional<QString>& sheet,
                       const QJsonObject& cells);
// Selects the tab and saves it in place; answers whether it was saved and,
// when not, why (the person sees the same in the save error).
QJsonObject saveSpreadsheet(WorkspaceStore& store, const QString& tabId);

}  // namespace sheettools
}  // namespace orvel

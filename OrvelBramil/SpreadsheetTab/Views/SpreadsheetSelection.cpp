/*
 * Turns column numbers into letters through razad's own conversion and builds a selection's
 * address from its start cell alone.
 */
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetSelection.h"

#include "RazadUved/Model/CellAddress.h"

namespace orvel {

QString columnLetters(std::int64_t column) {
    return QString::fromLatin1(razad::columnLetters(column));
}

QString selectionAddress(const SpreadsheetSelection& selection) {
    return columnLetters(selection.startColumn) + QString::number(selection.startRow);
}

}  // namespace orvel

#pragma once

// The part of SpreadsheetBuffer that holds the spreadsheet library's types,
// for the buffer's own sources only.

#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"

#include "RazadUved/IO/CSVOptions.h"
#include "RazadUved/Sheet/Workbook.h"

#include <optional>
#include <vector>

namespace orvel {

struct SpreadsheetBuffer::FormulaResult {
    razad::CellRef ref;
    std::optional<razad::CellValue> value;
    bool evaluated = true;  // false: the engine cannot evaluate it and the file holds no result
};

struct SpreadsheetBuffer::Contents {
    razad::Workbook workbook;
    std::vector<razad::Workbook> undoStack;
    std::vector<razad::Workbook> redoStack;
    // The workbook of the newest edit while its draft is not written yet.
    std::optional<razad::Workbook> pendingDraft;
    // The form the read found a csv or tsv file's text in, which its saves
    // keep; none for other files, and before a read.
    std::optional<razad::CSVTextForm> foundText;
    // The notice that named foundText's encoding when the read guessed it.
    QString encodingNotice;
    std::vector<std::vector<FormulaResult>> liveResults;
};

inline SpreadsheetBuffer::Contents& SpreadsheetBuffer::contents() { return *contents_; }
inline const SpreadsheetBuffer::Contents& SpreadsheetBuffer::contents() const { return *contents_; }

}  // namespace orvel

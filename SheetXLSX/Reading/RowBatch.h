#pragma once

#include "RazadUved/Formulas/FormulaExpr.h"
#include "RazadUved/IO/StreamingReading.h"
#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/Sheet/CellStore.h"
#include "RazadUved/Sheet/SheetRecords.h"
#include "SheetXLSX/Reading/StylesPart.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sheetxlsx {

// The attributes of a worksheet "row" that the readers use (views into the
// tag, valid while it is).
struct RowAttributes {
    std::optional<std::string_view> r, ht, hidden, collapsed, thickTop, thickBot, outlineLevel, s;

    // Takes one attribute; any other name is ignored. A repeated name keeps the last value.
    void take(std::string_view name, std::string_view value) noexcept;
    // The row's record; the style from the styles part when "s" names one.
    razad::RowDimension dimension(const StylesParser& styles) const;
};

// A run of complete rows read away from the worksheet reader, on any
// thread, and applied by it later in document order (SheetParser). Values
// are made here; what depends on the cells before (positions without "r",
// shared formulas, the cell limit) and what shares holders across threads
// (shared strings, styles) is left to the reader.
struct RowBatch {
    struct Row {
        std::optional<std::int64_t> number;  // a readable "r"
        std::int32_t dimension = -1;         // into dimensions; -1: the default record
        std::size_t cellsEnd = 0;            // this row's cells end here in cells
    };
    // The flag sits beside the index, not in front of the wide fields: a
    // record of 64 bytes rather than 72, and a run's list of them is the
    // largest memory of a run read.
    struct Cell {
        std::int64_t row = 0, column = 0;
        std::int64_t style = 0;
        std::int64_t sharedString = -1;  // the value is this shared string
        std::int32_t extra = -1;         // into extras
        bool hasReference = false;       // a readable "r": row and column
        std::optional<razad::CellValue> value;
    };
    // The rare parts of a cell: metadata indices and its formula.
    struct Extra {
        std::optional<std::string> cellMetadata, valueMetadata;
        bool hasFormula = false;
        std::string formulaText;
        std::optional<std::string> formulaType, formulaRef, sharedFormulaIndex;
        std::optional<razad::FormulaExpr> parsed;  // of a non-empty text, when formulas are read
    };

    std::vector<Row> rows;
    std::vector<Cell> cells;
    std::vector<razad::RowDimension> dimensions;
    std::vector<Extra> extras;
    bool anyInlineString = false;
    // When every row and cell has its own reference, the cells come in
    // reading order and none needs the reader's state (formulas, metadata,
    // phonetic readings), they are made here too: `made` holds them (the
    // records keep only their positions) within `madeBounds`.
    bool cellsMade = false;
    razad::CellStore made;
    razad::CellRange madeBounds;
    // For a streaming read of such a batch: its rows as they are handed out.
    bool rowsMade = false;
    std::vector<razad::StreamedRow> streamed;
    // The rows read end here; from here on (the start of a row) the text
    // needs the general reader: a construct or a fault this one leaves to it.
    std::size_t readBytes = 0;

    void clear();
    // The last row's last cell; null when that row has none.
    const Cell* lastCellOfLastRow() const noexcept;
};

struct RowBatchContext {
    const std::vector<razad::CellValue>& sst;
    StylesParser& styles;  // prepared: only read
    razad::DateEpoch epoch;
    bool readFormulas;
    bool sharedStringsHavePhonetics;
    const std::vector<std::int64_t>* sstIndices = nullptr;  // as PlainValueContext's
};

// Reads rows from the start of `text` (which begins between rows, inside
// "sheetData", and holds valid UTF-8) into `out` until the end or the first
// row it leaves to the general reader. Only plain forms are read: unprefixed
// "row", "c", "v", "f", "is" and "t" elements, attribute values without
// references or white-space characters, text with the five named entities
// only, nothing else between rows than text without references.
void readRowBatch(std::string_view text, const RowBatchContext& context, RowBatch& out);

// Makes the batch's cells when it allows (RowBatch::cellsMade).
void makeCells(const RowBatchContext& context, RowBatch& batch);

// Every row has its number and every cell its reference, in reading order:
// the rows' places need nothing from the rows before them.
bool placedInReadingOrder(const RowBatch& batch) noexcept;

}  // namespace sheetxlsx

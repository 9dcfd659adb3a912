#pragma once

#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/CellMetadata.h"
#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/IO/ConversionWarning.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace razad {
class FormulaExpr;
class Table;
}  // namespace razad

namespace sheetxlsx {

class PieceBuffer;
class SharedStringTable;
class StyleRegistry;
class WarningSink;

namespace WorkbookWriter {

// The cell-metadata attributes (cm, vm) to put on cells, by cell.
using CellMetadataEntry = std::map<razad::CellRef, razad::XLSXCellMetadata>;

// What the file format cannot hold of a value, and what is written instead.
struct ValueLoss {
    razad::ConversionWarning::Kind kind;
    std::string message;
};

// The value as a cell of the format holds it: text beyond 32,767 UTF-16 code
// units cut to them, an error code other than the eight the format knows
// written as text. None when the value fits as it is.
struct FittedValue {
    razad::CellValue value;
    ValueLoss loss;
};
std::optional<FittedValue> fittedValue(const razad::CellValue& value);

// The t attribute and v text of one value. Plain mode puts text into the
// shared strings (t="s"); inline mode, for a formula's cached value, writes
// it in the cell (t="str"). A date before the first day the epoch's serials
// count is written as ISO text (t="d").
struct CellValueXML {
    const char* type = nullptr;    // none when null
    std::string content;           // the v text
    bool hasValue = false;         // false: no v element
    std::optional<ValueLoss> loss;  // for the caller's warning
};
CellValueXML cellValueXML(const razad::CellValue& value, const razad::DateEpoch& epoch, SharedStringTable& strings,
                          bool inlineText, const std::optional<razad::PhoneticText>& phonetic);

// Why a formula is written as its cached value only: its text was never
// parsed and comes from another dialect, or it calls a live-data function
// Excel lacks. None when it is written as a formula.
std::optional<std::string> cachedOnlyReason(const razad::FormulaExpr& formula);

// The cells with a cm or vm that the table stores nothing at, by row and column.
std::vector<razad::CellRef> metadataOnlyCells(const razad::Table& table, const CellMetadataEntry& cellMetadata);

// automatic walks a table that fills its used range row by row without
// sorting; general always sorts the storage. Both write the same bytes.
enum class SheetDataPath { automatic, general };

// The whole sheetData element into `pieces`, row text handed on once it
// reaches 64 KiB. Fails only with the buffer's sink error, at once.
void writeSheetData(PieceBuffer& pieces, const razad::Table& table, StyleRegistry& styles,
                    const CellMetadataEntry& cellMetadata, WarningSink& warnings, const std::string& sheetName,
                    const razad::DateEpoch& epoch, SharedStringTable& strings,
                    const std::vector<razad::CellRef>& metadataOnlyCells,
                    SheetDataPath path = SheetDataPath::automatic);

}  // namespace WorkbookWriter

}  // namespace sheetxlsx

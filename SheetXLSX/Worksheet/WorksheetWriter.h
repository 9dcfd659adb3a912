#pragma once

#include "SheetXLSX/Worksheet/SheetData.h"
#include "SheetXLSX/Writing/PartPlans.h"
#include "SheetXLSX/Writing/PieceBuffer.h"

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Model/CivilDate.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace razad {
class Sheet;
}

namespace sheetxlsx {

class SharedStringTable;
class StyleRegistry;
class WarningSink;

namespace WorkbookWriter {

// The notes parts of a sheet whose notes are written anew (NotePlans.h).
// Without a plan the sheet's source notes parts stay linked.
struct CommentPlan;

// A drawing written anew (part path, drawing text without declaration, the
// finished text of its relationships part), or the source drawing given up.
struct ImagePlan {
    std::optional<std::tuple<std::string, std::string, std::string>> newDrawing;
    bool replacesSourceDrawing = false;
};

// One written worksheet: the text around its rows, the rows as a step that
// writes into the entry's piece buffer, its relationships part and the
// parts it brings along (tables first, then the drawing).
struct SheetPart {
    std::string head;
    std::string tail;
    std::function<void(PieceBuffer&)> rows;
    std::optional<std::string> rels;  // the relationships part, no declaration
    std::vector<std::pair<std::string, razad::Bytes>> parts;

    // head, the rows, tail; the first failure of the buffer's sink ends it.
    void write(PieceBuffer& pieces) const;
};

struct SheetWriteInputs {
    const razad::Sheet& sheet;
    razad::DateEpoch epoch;
    StyleRegistry& styles;
    SharedStringTable& strings;
    bool keptSource = false;  // read from xlsx or xlsm: what the sheet kept is written back
    bool isActiveSheet = false;
    const CommentPlan* comments = nullptr;
    std::vector<TablePlan> tables;
    std::vector<PivotPlan> pivots;
    const ImagePlan* image = nullptr;
    std::set<std::int64_t> sharedDifferentialStyleIDs;
    CellMetadataEntry cellMetadata;
    WarningSink& warnings;
    // The package writer planned the sheet's notes and drawing: a sheet
    // without a plan keeps what it was read with. Left false, notes and
    // drawing objects that differ from the kept ones are reported instead.
    bool attachedPartsPlanned = false;
};

// The worksheet part of one sheet and what hangs off it. Never fails: what
// it cannot carry is a warning in `inputs.warnings`. The rows step borrows
// the sheet's grid and the registries: run it once, within the same save.
SheetPart writeSheet(const SheetWriteInputs& inputs);

// Whether writing the sheet puts any text into the shared strings: a text
// or rich-text cell, or a formula written as its cached text only.
bool sheetUsesSharedStrings(const razad::Sheet& sheet);

}  // namespace WorkbookWriter

}  // namespace sheetxlsx

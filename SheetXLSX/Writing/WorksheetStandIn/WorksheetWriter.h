#pragma once

// STAND-IN until the worksheet writer lands: the smallest worksheet part the
// package writer needs, so that whole packages can be written and tested
// meanwhile. It writes the cells (values, formulas, styles), the merged
// ranges, the dimension and the active tab, and nothing else a sheet holds
// (no columns, views, filters, validations, conditional formats, tables,
// notes, drawings or kept fragments and relationships). The worksheet
// writer's own issue replaces this folder.

#include "SheetXLSX/Writing/PartPlans.h"
#include "SheetXLSX/Writing/PieceBuffer.h"
#include "SheetXLSX/Writing/StyleRegistry.h"
#include "SheetXLSX/Writing/WarningSink.h"
#include "SheetXLSX/Writing/WorksheetStandIn/SharedStringTable.h"

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Model/CellMetadata.h"
#include "RazadUved/Model/CivilDate.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace razad {
class Sheet;
}

namespace sheetxlsx::WorkbookWriter {

struct CommentPlan;
struct ImagePlan;

// One written worksheet: the text around its rows, the rows as a step that
// writes into the entry's piece buffer, its relationships part and the
// parts it brings along.
struct SheetPart {
    std::string head;
    std::string tail;
    std::function<void(PieceBuffer&)> rows;
    std::optional<std::string> rels;
    std::vector<std::pair<std::string, razad::Bytes>> parts;

    // head, the rows, tail.
    void write(PieceBuffer& pieces) const;
};

// The cell-metadata attributes to put on cells, by cell.
using CellMetadataEntry = std::map<razad::CellRef, razad::XLSXCellMetadata>;

struct SheetWriteInputs {
    const razad::Sheet& sheet;
    razad::DateEpoch epoch;
    StyleRegistry& styles;
    SharedStringTable& strings;
    bool keptSource = false;
    bool isActiveSheet = false;
    const CommentPlan* comments = nullptr;
    std::vector<TablePlan> tables;
    std::vector<PivotPlan> pivots;
    const ImagePlan* image = nullptr;
    std::set<std::int64_t> sharedDifferentialStyleIDs;
    CellMetadataEntry cellMetadata;
    WarningSink& warnings;
};

// Never fails; the rows step fails only with its piece buffer's error.
SheetPart writeSheet(const SheetWriteInputs& inputs);

// Whether the sheet's cells put any text into the shared strings.
bool sheetUsesSharedStrings(const razad::Sheet& sheet);

}  // namespace sheetxlsx::WorkbookWriter

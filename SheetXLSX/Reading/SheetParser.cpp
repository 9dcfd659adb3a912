/*
 * Builds a Sheet from the SAX events of one worksheet part. The start handler opens a pending cell
 * at "c", the text handler gathers its value, formula or inline string, and the end of "c" turns
 * them into a typed value and stores it. For a large part the rows can instead be read in batches
 * by RowLanes, and applyRowBatch repeats the same steps on each batch. Both ways share
 * currentRow_, lastColumn_, cellRef_, the cell allowance and the shared formula anchors, so rows
 * and batches must come in document order.
 */
#include "SheetXLSX/Reading/SheetParser.h"

#include "RazadUved/Formulas/FormulaParser.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXDriver.h"
#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Reading/RowBatch.h"
#include "SheetXLSX/Reading/RowLanes.h"

#include <array>
#include <algorithm>

namespace sheetxlsx {

using razad::Cell;
using razad::CellRange;
using razad::CellRef;
using razad::CellValue;
using razad::FormulaExpr;
using razad::SheetError;
using razad::XMLAttributes;

namespace {

// A child of the root that is missing here is captured raw and gets no handler. Adding a name
// stops that capture, so a handler must then read the element or its content is lost.
constexpr std::array<std::string_view, 20> knownChildren{
    "sheetPr",         "dimension",  "sheetViews",  "sheetFormatPr",        "cols",
    "sheetData",       "sheetProtection", "protectedRanges", "scenarios",   "autoFilter",
    "mergeCells",      "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
    "pageMargins",     "pageSetup",  "headerFooter", "rowBreaks",           "colBreaks"};

}  // namespace

bool SheetParser::isKnownWorksheetChild(std::string_view name) noexcept {
    return tokenIndex(name, knownChildren) != knownChildren.size();
}

// The shared strings, phonetics and styles are held by reference and must outlive the parser. The
// relationships are only read here, and just the hyperlink targets are copied.
SheetParser::SheetParser(std::string sheetName, const std::vector<CellValue>& sst,
                         const std::vector<std::optional<razad::PhoneticText>>& phonetics, StylesParser& styles,
                         razad::DateEpoch epoch, bool dataOnly, const std::vector<razad::Relationship>& relationships)
    : sheet(std::move(sheetName)),
      sst_(sst),
      phonetics_(phonetics),
      styles_(styles),
      epoch_(epoch),
      dataOnly_(dataOnly) {
    // table() takes the front of sheet.tables, so there must be one table before any row arrives.
    if (sheet.tables.empty()) sheet.tables.emplace_back();
    // Worked out once, so the phonetics must be filled in before the parser is constructed.
    anyPhonetic_ = std::any_of(phonetics.begin(), phonetics.end(), [](const auto& p) { return p.has_value(); });
    for (const razad::Relationship& r : relationships) {
        // Only the end of the type is compared, so the namespace in front of "/hyperlink" may
        // differ between files.
        if (std::string_view(r.type).ends_with("/hyperlink")) hyperlinkRels_[r.id] = r.target;
    }
}

// Defined here because the header only forward-declares RowLanes, and the unique_ptr in lanes_
// needs the complete type to delete it.
SheetParser::~SheetParser() = default;

// --- Dispatch ---------------------------------------------------------------

void SheetParser::startElement(std::string_view name, const XMLAttributes& attributes) {
    // Counted before any early return, as endElement does, so that skipped elements keep the depth
    // in balance.
    ++depth_;
    if (depth_ == 1) worksheetRoot_ = name == "worksheet";
    if (depth_ == 2) {
        if (!isKnownWorksheetChild(name)) {
            captureElement(false);
            return;
        }
        // These three are captured raw and still go on to the handlers below, unlike an unknown
        // child, which returns above.
        if (name == "autoFilter" || name == "conditionalFormatting" || name == "dataValidations") captureElement(true);
        if (name == "sheetData") startRowLanes();
    }
    // skipDepth_ counts the open elements of a skipped subtree. An "rPh" holding a "t" takes it
    // from 1 to 2, back to 1 and then to 0, and none of these events after the first start reaches
    // a handler.
    if (skipDepth_ > 0) {
        ++skipDepth_;
        return;
    }
    if (name == "c") return startCell(attributes);
    if (name == "row") return startRow(attributes);
    if (cellContentStart(name, attributes)) return;
    if (featureStart(name, attributes)) return;
    layoutStart(name, attributes);
}

void SheetParser::characters(std::string_view text) {
    // A text may arrive in several pieces, so each branch appends; the buffers are cleared when a
    // cell starts.
    if (inV_) {
        vText_.append(text);
    } else if (inF_) {
        fText_.append(text);
    } else if (inlineString_.inText() && skipDepth_ == 0) {
        // The text of a phonetic run belongs to the reading, and added to the string it would show
        // up in the cell's value.
        if (isPhonetic_.inRPh) isPhonetic_.runText.append(text);
        else inlineString_.characters(text);
    } else if (!featureText(text) && headerFooterPart_) {
        headerFooterText_.append(text);
    }
}

void SheetParser::endElement(std::string_view name) {
    --depth_;
    if (skipDepth_ > 0) {
        --skipDepth_;
        return;
    }
    if (name == "c") return commitCell();
    if (cellContentEnd(name)) return;
    if (featureEnd(name)) return;
    layoutEnd(name);
}

// --- Rows and cells -----------------------------------------------------------

void SheetParser::startRow(const XMLAttributes& attributes) {
    RowAttributes read;
    for (const auto& [name, value] : attributes) read.take(name, value);
    std::optional<std::int64_t> number;
    // A row without "r" is allowed and follows the previous one, but an "r" that cannot be read
    // stops the parse, since the place of its cells would be a guess.
    if (read.r) {
        number = parseRowNumber(*read.r);
        if (!number) return fail(SheetError::malformedPart("worksheet", "invalid row number " + std::string(*read.r)));
    }
    razad::RowDimension dimension = read.dimension(styles_);
    // A row with only default settings passes null, so rowDimensions gets no entry for it.
    beginRow(number, dimension.isDefault() ? nullptr : &dimension);
}

// Shared by the event path and both batch paths. A missing number means the row after the current
// one: after row 5 comes 6, and the first row of a sheet is 1. Clearing lastColumn_ makes the next
// cell without a reference start at column 1. The dimension is moved from, so the caller must not
// use it afterwards.
void SheetParser::beginRow(std::optional<std::int64_t> number, razad::RowDimension* dimension) {
    const std::int64_t row = number.value_or(currentRow_ + 1);
    currentRow_ = row;
    lastColumn_ = 0;
    if (row > CellRef::rowLimit) {
        // Its cells are dropped one by one as they are placed.
        if (dimension) dropPastGrid("row " + std::to_string(row));
        return;
    }
    // Provisional: the end of sheetData sets it again from the table's last row when there is one.
    table().nextAppendRow = row + 1;
    if (dimension) table().rowDimensions[row] = std::move(*dimension);
}

void SheetParser::startCell(const XMLAttributes& attributes) {
    // commitCell clears cellRef_, so one still set here belongs to a cell that has not ended. It
    // is stored with its style alone before its state is overwritten.
    if (cellRef_) storePendingCell();
    const CellAttributes read = cellAttributes(attributes);
    std::optional<CellRef> ref;
    if (const auto r = read.reference()) ref = cellPositionFromA1(*r);
    // The place must be settled before the metadata is noted, because noteCellMetadata files it
    // under cellRef_ and ignores a dropped cell.
    placeCell(ref);
    const auto cm = read.cellMetadata();
    const auto vm = read.valueMetadata();
    if (cm || vm) {
        noteCellMetadata(cm ? std::optional<std::string>(*cm) : std::nullopt,
                         vm ? std::optional<std::string>(*vm) : std::nullopt);
    }
    cellKind_ = read.kind;
    cellStyle_ = read.style;
    vText_.clear();
    inlineString_.clear();
    // The formula fields are only filled along with sawFormula_, so without the flag they are
    // already empty and need no clearing.
    if (sawFormula_) {
        fText_.clear();
        formulaType_.reset();
        formulaRef_.reset();
        sharedFormulaIndex_.reset();
        sawFormula_ = false;
    }
    pendingCell_ = Cell();
    pendingCell_.setStyleRef(styles_.sharedStyle(cellStyle_));
}

// A reference also moves the current position, so a cell without one lands right after it: after
// E7 the next such cell is F7. The position moves even when the cell is dropped, which keeps later
// cells in their own columns. An empty cellRef_ afterwards tells the callers to skip the cell.
void SheetParser::placeCell(std::optional<CellRef> ref) {
    if (ref) {
        currentRow_ = ref->row;
    } else {
        ref = CellRef{currentRow_, lastColumn_ + 1};
    }
    lastColumn_ = ref->column;
    // A cell before any row, without a reference of its own, has no place on
    // the grid: it is read and dropped.
    cellRef_ = ref->row >= 1 ? ref : std::nullopt;
    if (ref->row > CellRef::rowLimit || ref->column > CellRef::columnLimit) {
        // No sheet has this place: kept, it would be written back as a part
        // no reader takes.
        dropPastGrid(razad::columnLetters(ref->column) + std::to_string(ref->row));
        cellRef_.reset();
    }
}

void SheetParser::dropPastGrid(std::string name) {
    // At most three names are kept for the message, while the count takes in each drop.
    if (droppedPastGridNames.size() < 3) droppedPastGridNames.push_back(std::move(name));
    ++droppedPastGrid;
}

void SheetParser::noteCellMetadata(std::optional<std::string> cell, std::optional<std::string> value) {
    if (cellRef_) table().xlsxCellMetadata[*cellRef_] = razad::XLSXCellMetadata{std::move(cell), std::move(value)};
}

// Returns true when the element has been dealt with, which keeps it from the feature and layout
// handlers.
bool SheetParser::cellContentStart(std::string_view name, const XMLAttributes& attributes) {
    if (name == "v") {
        inV_ = true;
    } else if (name == "f") {
        inF_ = true;
        // Set even when the element has no text, since a cell that follows a shared formula may
        // carry only its type and index.
        sawFormula_ = true;
        const auto text = [](std::optional<std::string_view> v) {
            return v ? std::optional<std::string>(*v) : std::nullopt;
        };
        // Copied into strings because they are needed at commitCell, well after this event.
        formulaType_ = text(attributes.get("t"));
        formulaRef_ = text(attributes.get("ref"));
        sharedFormulaIndex_ = text(attributes.get("si"));
    } else if (name == "is") {
        inlineString_.begin();
        isPhonetic_ = PhoneticCollector();
    } else if (inlineString_.inString() && isPhonetic_.startElement(name, attributes)) {
        return true;
    } else if (name == "rPh") {
        skipDepth_ = 1;  // a reading outside an inline string is not kept
    } else if (inlineString_.startElement(name, attributes)) {
        if (auto refusal = inlineString_.refusal()) fail(std::move(*refusal));
    } else {
        // Rich text elements outside an inline string are claimed too, without being kept.
        return name == "r" || name == "rPr" || name == "t";
    }
    return true;
}

bool SheetParser::cellContentEnd(std::string_view name) {
    if (name == "v") {
        inV_ = false;
    } else if (name == "f") {
        inF_ = false;
    } else if (name == "rPh") {
        if (!isPhonetic_.endRun()) fail(tooManyRuns("worksheet"));
    } else if (inlineString_.endElement(name)) {
        if (auto refusal = inlineString_.refusal()) fail(std::move(*refusal));
    } else if (name == "sheetData") {
        if (cellRef_) storePendingCell();
        // Rows without cells may have pushed the append row down. If the last "row" was 10 but
        // maxRow() gives 4, the next append goes to row 5; an empty table keeps what beginRow set.
        if (const std::int64_t last = table().maxRow(); last > 0) table().nextAppendRow = last + 1;
    } else {
        return name == "r" || name == "rPr";
    }
    return true;
}

// Spends one cell. Without a budget there is no limit; otherwise a new chunk is asked for only
// when the last is used up, so a chunk of 100 serves 100 cells before the next call.
bool SheetParser::takeAllowance() {
    if (!budget) return true;
    if (allowance == 0) allowance = budget();
    if (allowance < 1) return false;
    --allowance;
    return true;
}

void SheetParser::stopAtCellLimit() {
    // Set before failing, so that the caller can tell this stop from other errors.
    stoppedAtCellLimit = true;
    cellRef_.reset();
    fail(SheetError::invalidWorkbook("the cell limit was reached"));
}

void SheetParser::storePendingCell() {
    if (takeAllowance()) table().setCell(pendingCell_, *cellRef_);
    cellRef_.reset();
}

void SheetParser::commitCell() {
    if (!cellRef_) return;
    // Taken before the value is worked out, so a cell over the limit adds nothing to the number
    // notes or the shared formulas.
    if (!takeAllowance()) return stopAtCellLimit();
    // Moving from an optional leaves it engaged, so without this reset a cell could be given the
    // leftover reading of an earlier one.
    pendingPhonetic_.reset();
    std::optional<CellValue> value = plainValue();
    if (sawFormula_) {
        // formulaValue reads the position from cellRef_, which is why that is cleared only at the
        // end.
        value = formulaValue(std::move(value), FormulaParts{fText_, formulaType_, formulaRef_, sharedFormulaIndex_});
    }
    pendingCell_.setValue(std::move(value));
    if (pendingPhonetic_) pendingCell_.setPhonetic(std::move(pendingPhonetic_));
    // The next "c" starts from a fresh pendingCell_.
    table().setCell(std::move(pendingCell_), *cellRef_);
    cellRef_.reset();
}

// Gives the cell's value without its formula and leaves any reading in pendingPhonetic_, which
// commitCell must have reset beforehand.
std::optional<CellValue> SheetParser::plainValue() {
    if (cellKind_ == CellKind::inlineString) {
        pendingPhonetic_ = isPhonetic_.phoneticText(styles_.fonts);
        return inlineString_.take();
    }
    // Stays -1 unless the value came from a shared string, and is asked for only when some shared
    // string has a reading.
    std::int64_t sharedIndex = -1;
    NumberNotes notes;
    auto value = plainCellValue(PlainValueContext{sst_, styles_, epoch_, sharedStringIndices}, cellKind_, vText_, cellStyle_,
                                anyPhonetic_ ? &sharedIndex : nullptr, &notes);
    // Counts each case met but names only the first three cells.
    const auto note = [this](bool met, std::int64_t& count, std::vector<std::string>& names) {
        if (!met) return;
        if (names.size() < 3 && cellRef_) names.push_back(cellRef_->a1Text());
        ++count;
    };
    note(notes.pastLargest, numbersPastLargest, numbersPastLargestNames);
    note(notes.keptAsText, numbersKeptAsText, numbersKeptAsTextNames);
    note(notes.notFinite, numbersNotFinite, numbersNotFiniteNames);
    note(notes.dateKeptAsText, datesKeptAsText, datesKeptAsTextNames);
    if (sharedIndex >= 0 && sharedIndex < static_cast<std::int64_t>(phonetics_.size())) {
        pendingPhonetic_ = phonetics_[static_cast<std::size_t>(sharedIndex)];
    }
    return value;
}

// --- Rows read on helper threads ---------------------------------------------

void SheetParser::startRowLanes() {
    lanes_.reset();
    // The qualified name must match exactly, so a prefixed "x:sheetData" is read through events on
    // this thread.
    if (partSize < rowLanesFrom || !driver || driver->currentQualifiedName() != "sheetData") return;
    // Under another root (a "c", an "rPh", a header) the rows' events meet a
    // state of the root's making; only the plain case is read apart.
    if (!worksheetRoot_ || skipDepth_ > 0 || cellRef_) return;
    // The helpers only read the styles' caches, which must be filled first.
    styles_.prepareSharedStyles();
    // When this gives false, lanes_ stays null and the rows arrive as ordinary events.
    if (!readContentItself()) return;
    // sharedStringIndices is copied in here, so it must be set before sheetData starts.
    const RowBatchContext context{sst_, styles_, epoch_, !dataOnly_, anyPhonetic_, sharedStringIndices};
    // The first callback captures only the context and so has no access to the parser's fields;
    // the second writes to the sheet through this.
    lanes_ = std::make_unique<RowLanes>(
        context, rowLaneWorkers, rowLaneChunkBytes, [context](RowBatch& batch) { makeCells(context, batch); },
        [this](RowBatch& batch) { return applyRowBatch(batch); });
}

razad::SAXHandler::RawStep SheetParser::rawContent(razad::ByteView offered, bool final) {
    return RowLanes::step(lanes_, offered, final);
}

// The same steps as startRow, startCell and commitCell, with what the
// helpers read.
bool SheetParser::applyRowBatch(RowBatch& batch) {
    // A false here has changed no row or cell, so the loop below can start from the first row and
    // store cells up to the exact limit.
    if (batch.cellsMade && applyMadeCells(batch)) return true;
    // Runs on across the rows, as cellsEnd is an index into the whole batch: with ends 3 and 5 the
    // first row takes cells 0 to 2 and the second 3 and 4.
    std::size_t c = 0;
    for (RowBatch::Row& row : batch.rows) {
        beginRow(row.number, row.dimension >= 0 ? &batch.dimensions[static_cast<std::size_t>(row.dimension)] : nullptr);
        for (; c < row.cellsEnd; ++c) {
            RowBatch::Cell& read = batch.cells[c];
            RowBatch::Extra* extra = read.extra >= 0 ? &batch.extras[static_cast<std::size_t>(read.extra)] : nullptr;
            placeCell(read.hasReference ? std::optional(CellRef{read.row, read.column}) : std::nullopt);
            if (extra && (extra->cellMetadata || extra->valueMetadata)) {
                noteCellMetadata(std::move(extra->cellMetadata), std::move(extra->valueMetadata));
            }
            if (!cellRef_) continue;
            if (!takeAllowance()) {
                stopAtCellLimit();
                return false;
            }
            // The cell is already built, so the value, formula and style steps below are not
            // repeated.
            if (batch.cellsMade) {
                table().setCell(*batch.made.get(*cellRef_), *cellRef_);
                cellRef_.reset();
                continue;
            }
            std::optional<CellValue> value;
            std::optional<razad::PhoneticText> phonetic;
            if (read.sharedString >= 0) {
                const auto index = static_cast<std::size_t>(read.sharedString);
                value = sst_[index];
                if (anyPhonetic_ && index < phonetics_.size()) phonetic = phonetics_[index];
            } else {
                value = std::move(read.value);
            }
            // Done here in document order, so a shared formula finds its anchor even when an
            // earlier batch held it. Passing the parsed formula saves parsing the text again.
            if (extra && extra->hasFormula) {
                value = formulaValue(std::move(value), FormulaParts{extra->formulaText, extra->formulaType,
                                                                    extra->formulaRef, extra->sharedFormulaIndex,
                                                                    &extra->parsed});
            }
            Cell cell;
            cell.setStyleRef(styles_.sharedStyle(read.style));
            cell.setValue(std::move(value));
            if (phonetic) cell.setPhonetic(std::move(phonetic));
            table().setCell(std::move(cell), *cellRef_);
            cellRef_.reset();
        }
    }
    if (batch.anyInlineString) {
        // As an inline string read through events leaves them.
        inlineString_.clear();
        isPhonetic_ = PhoneticCollector();
    }
    return true;
}

bool SheetParser::applyMadeCells(RowBatch& batch) {
    // The allowance for all the cells at once, asked of the budget as cell
    // by cell; when it falls short they go in one by one up to the limit.
    const auto need = static_cast<std::int64_t>(batch.cells.size());
    if (budget) {
        std::int64_t taken = 0;
        // Gathers chunks until the batch is covered. With 250 cells, 30 left over and chunks of
        // 100, it takes 30, 100, 100 and 20, which leaves 80 for later cells.
        while (taken < need) {
            if (allowance == 0) allowance = budget();
            if (allowance < 1) break;
            const std::int64_t take = std::min(need - taken, allowance);
            allowance -= take;
            taken += take;
        }
        if (taken < need) {
            // Gives back what was gathered, so the cell by cell path can spend it: with 130 of 250
            // gathered, 130 cells still go in before the budget is asked again.
            allowance += taken;
            return false;
        }
    }
    for (RowBatch::Row& row : batch.rows) {
        beginRow(row.number, row.dimension >= 0 ? &batch.dimensions[static_cast<std::size_t>(row.dimension)] : nullptr);
    }
    // The last row's last cell, if it has one, is where a cell without a
    // reference would go next.
    if (const RowBatch::Cell* last = batch.lastCellOfLastRow()) {
        currentRow_ = last->row;
        lastColumn_ = last->column;
    }
    // The cells go in as a whole after the rows have been started; batch.made is moved from and
    // must not be read again.
    table().absorbCells(std::move(batch.made), batch.madeBounds);
    return true;
}

// --- Formulas -----------------------------------------------------------------

std::optional<CellValue> SheetParser::formulaValue(std::optional<CellValue> plain, const FormulaParts& formula) {
    // With dataOnly_ the stored result is the cell's value and no formula is parsed or remembered.
    // Otherwise the result travels along inside the formula value.
    if (dataOnly_) return plain;
    // Both callers make sure that cellRef_ is set before they come here.
    const CellRef at = *cellRef_;
    if (!formula.text.empty()) {
        FormulaExpr expr = formula.parsed && *formula.parsed ? std::move(**formula.parsed)
                                                             : razad::parseFormula(formula.text, razad::SheetFormat::xlsx);
        if (formula.type == "shared" && formula.sharedIndex) {
            // Keeps a copy, because expr itself is moved into the cell below. A later anchor with
            // the same index replaces this one for the cells after it.
            sharedFormulas_.insert_or_assign(*formula.sharedIndex, std::make_pair(expr, at));
        }
        if (formula.type == "array" && formula.ref) {
            // If the range cannot be read, the formula is still stored, just without an array
            // range.
            if (const auto range = CellRange::fromA1(*formula.ref)) table().arrayFormulas[at] = *range;
        }
        return CellValue::formula(std::move(expr), std::move(plain));
    }
    // A shared formula without text is the anchor's, moved by the distance between the cells. With
    // =A1+$C$1 anchored in B2, the cell B4 is two rows down and gets =A3+$C$1.
    if (formula.type == "shared" && formula.sharedIndex) {
        const auto anchor = sharedFormulas_.find(*formula.sharedIndex);
        if (anchor != sharedFormulas_.end()) {
            const CellRef origin = anchor->second.second;
            return CellValue::formula(movedFormula(anchor->second.first, at.row - origin.row, at.column - origin.column),
                                      std::move(plain));
        }
    }
    // Reached when there is no text and no known anchor, so an anchor must come before the cells
    // that use it; the plain value is kept.
    return plain;
}

FormulaExpr SheetParser::movedFormula(const FormulaExpr& anchor, std::int64_t rows, std::int64_t columns) {
    using Kind = FormulaExpr::Kind;
    // Rows and columns count from 1, and the limit itself is still on the grid.
    const auto onGrid = [](std::int64_t v, std::int64_t last) { return v >= 1 && v <= last; };
    return anchor.transformReferences([&](const FormulaExpr& node) -> FormulaExpr {
        switch (node.kind()) {
        case Kind::ref: {
            const CellRef cell = node.cell();
            // Each axis moves on its own, so $A1 moved by two rows and one column becomes $A3. A2
            // moved up three rows would be row -1 and turns into #REF!.
            const std::int64_t row = node.absRow() ? cell.row : cell.row + rows;
            const std::int64_t column = node.absCol() ? cell.column : cell.column + columns;
            if (!onGrid(row, CellRef::rowLimit) || !onGrid(column, CellRef::columnLimit)) return FormulaExpr::error("#REF!");
            if (row == cell.row && column == cell.column) return node;
            return FormulaExpr::ref(CellRef{row, column}, node.sheet(), node.absRow(), node.absCol());
        }
        case Kind::column: {
            // A whole column has no row part, so only the column distance matters; whole rows
            // below mirror this.
            if (node.isAbsolute() || columns == 0) return node;
            const std::int64_t column = node.index() + columns;
            if (!onGrid(column, CellRef::columnLimit)) return FormulaExpr::error("#REF!");
            return FormulaExpr::column(column, node.sheet(), false);
        }
        case Kind::row: {
            if (node.isAbsolute() || rows == 0) return node;
            const std::int64_t row = node.index() + rows;
            if (!onGrid(row, CellRef::rowLimit)) return FormulaExpr::error("#REF!");
            return FormulaExpr::row(row, node.sheet(), false);
        }
        case Kind::range:
            // One end off the grid spoils the whole range: A1:B2 moved up one row puts A1 at row
            // 0, so the result is a single #REF! and not a range with an error inside.
            if (node.rangeStart().kind() == Kind::error || node.rangeEnd().kind() == Kind::error) {
                return FormulaExpr::error("#REF!");
            }
            return node;
        default: return node;
        }
    });
}

}  // namespace sheetxlsx

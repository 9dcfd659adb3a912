/*
 * Streams worksheet rows out of an XLSX package without building a workbook. Opening resolves the
 * workbook part, loads strings, date epoch and styles into one shared block and maps sheet names
 * to part paths; a walk pairs that block with a new parser and a stream over the sheet's part. The
 * parser builds cells from SAX events and hands a row over at its end, or, for large parts, has
 * helper threads read batches of rows that it applies in order. A walk stops by failing the
 * driver, and the parser's state then tells a finished sheet or a handler's error from a real read
 * error.
 */
#include "SheetXLSX/Package/StreamingReader.h"

#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/Formulas/FormulaParser.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/IO/UnopenableInput.h"
#include "RazadUved/XML/SAXDriver.h"
#include "SheetXLSX/Package/PartExtraction.h"
#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Reading/CellValueReading.h"
#include "SheetXLSX/Reading/PartPaths.h"
#include "SheetXLSX/Reading/SharedStringsRead.h"
#include "SheetXLSX/Reading/RowBatch.h"
#include "SheetXLSX/Reading/RowLanes.h"
#include "SheetXLSX/Reading/WorkbookPart.h"

namespace sheetxlsx {

using razad::CellValue;
using razad::SheetError;
using razad::StreamedCell;
using razad::StreamedRow;
using razad::XMLAttributes;

namespace {

// The stop texts only carry a stop through the driver; no caller sees them.
const char* const handlerStopped = "the row handler stopped the walk";
const char* const readerFinished = "streaming reader finished";

}  // namespace

// --- Open ---------------------------------------------------------------------

XLSXStreamingReader::XLSXStreamingReader(razad::ZipArchive archive)
    : zip_(std::move(archive)), shared_(std::make_shared<Shared>()) {}

std::shared_ptr<XLSXStreamingReader> XLSXStreamingReader::open(const std::filesystem::path& file,
                                                               const razad::ZipLimits& limits) {
    auto source = std::make_shared<razad::FileByteSource>(file);
    // Probed before the ZIP reader sees the input, so a recognised kind is reported as unopenable
    // and not as a ZIP error.
    if (const auto kind = razad::UnopenableProbe::probeSource(*source)) throw SheetError::unopenable(*kind);
    // The constructor is private, which std::make_shared could not call, hence the plain new.
    std::shared_ptr<XLSXStreamingReader> reader(new XLSXStreamingReader(razad::ZipArchive::open(source, limits)));
    reader->readSharedParts();
    return reader;
}

std::shared_ptr<XLSXStreamingReader> XLSXStreamingReader::open(razad::Bytes data, const razad::ZipLimits& limits) {
    // The probe has to come first: the next statement moves the bytes into the archive.
    if (const auto kind = razad::UnopenableProbe::probe(data)) throw SheetError::unopenable(*kind);
    std::shared_ptr<XLSXStreamingReader> reader(
        new XLSXStreamingReader(razad::ZipArchive::open(std::move(data), limits)));
    reader->readSharedParts();
    return reader;
}

// Fills the shared block and the sheet maps. Both open functions call it once, before the reader
// is handed out, which is what lets the walks read these members without a lock.
void XLSXStreamingReader::readSharedParts() {
    if (const auto kind = razad::UnopenableProbe::probeArchive(zip_)) throw SheetError::unopenable(*kind);
    const auto packageRels = readRelationships(zip_, "");
    const auto main = relationshipWithTypeSuffix(packageRels, "/officeDocument");
    // A package without the officeDocument relationship falls back to the usual path; the same
    // pattern serves the strings and styles parts below. Only the workbook part is required, the
    // other two are skipped when they have no entry.
    const std::string workbookPath = main ? resolvePartPath(main->target, "") : "xl/workbook.xml";
    if (!zip_.entry(workbookPath)) throw SheetError::malformedPart(workbookPath, "workbook part missing");
    WorkbookXMLParser workbook;
    readPart(zip_, workbookPath, workbook);
    shared_->epoch = workbook.date1904 ? razad::DateEpoch::system1904() : razad::DateEpoch::system1900();
    const std::string folder(folderOf(workbookPath));
    const auto rels = readRelationships(zip_, workbookPath);

    const auto strings = relationshipWithTypeSuffix(rels, "/sharedStrings");
    const std::string stringsPath = strings ? resolvePartPath(strings->target, folder) : "xl/sharedStrings.xml";
    // Runs parallel to workbook.sheets: an entry without a value is a sheet with no usable part,
    // and it keeps its slot so that the indexes still match in the loop at the end.
    const auto parts = sheetParts(workbook.sheets, rels, folder, workbookPath);
    if (zip_.entry(stringsPath)) {
        std::vector<std::string> worksheets;
        for (const auto& part : parts)
            if (part) worksheets.push_back(part->path);
        // The worksheet paths let the read keep only the strings that cells name. When it does,
        // the indices come along and must be stored with the strings, since a cell's number is
        // then no longer a direct position in sst.
        SharedStringsRead read = readSharedStrings(zip_, stringsPath, worksheets);
        shared_->sst = std::move(read.strings);
        shared_->sstIndices = std::move(read.indices);
    }
    const auto styles = relationshipWithTypeSuffix(rels, "/styles");
    const std::string stylesPath = styles ? resolvePartPath(styles->target, folder) : "xl/styles.xml";
    if (zip_.entry(stylesPath)) readPart(zip_, stylesPath, shared_->styles);
    // Filled now, the caches are only read by the walks, whatever thread they run on.
    shared_->styles.prepareSharedStyles();

    // Names are taken by index from the workbook's list, so a sheet without a part is left out of
    // both the name list and the path map.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i]) continue;
        sheetNames_.push_back(workbook.sheets[i].name);
        partPaths_[workbook.sheets[i].name] = parts[i]->path;
    }
    if (sheetNames_.empty()) throw SheetError::invalidWorkbook("workbook has no sheets");
}

// A worksheet counts as a single table, so the map lookup serves only to refuse unknown names.
std::int64_t XLSXStreamingReader::tableCount(const std::string& sheet) const {
    if (!partPaths_.count(sheet)) throw SheetError::invalidWorkbook("no sheet named " + sheet);
    return 1;
}

// The returned reference points into partPaths_, which does not change after open, so it stays
// valid as long as the reader does. The table index is checked before the name.
const std::string& XLSXStreamingReader::partPath(const std::string& sheet, std::int64_t table) const {
    checkTableIndex(table, sheet);
    const auto found = partPaths_.find(sheet);
    if (found == partPaths_.end()) throw SheetError::invalidWorkbook("no sheet named " + sheet);
    return found->second;
}

// --- Walks --------------------------------------------------------------------

void XLSXStreamingReader::forEachRow(const std::string& sheet, std::int64_t table,
                                     const razad::StreamingReadOptions& options, const RowBody& body) const {
    const std::string& path = partPath(sheet, table);
    razad::ZipEntryStream stream = zip_.entryStream(path);
    StreamingSheetParser parser(shared_, options, [&](StreamedRow row) { body(row); });
    // The uncompressed size decides in startRowLanes whether helper threads are worth starting; a
    // part that is not found counts as 0.
    parser.partSize = zip_.find(path) ? zip_.find(path)->uncompressedSize : 0;
    try {
        razad::SAXDriver::parsePieces(stream, path, parser);
    } catch (...) {
        // The order matters. A handler's error is rethrown first, in place of the stop error that
        // carried it through the driver. An error after the end of the sheet data is the planned
        // stop and is swallowed; anything else is a real failure and passes on.
        if (parser.thrown()) std::rethrow_exception(parser.thrown());
        if (!parser.reachedEnd()) throw;
    }
}

std::unique_ptr<razad::StreamingRowWalk> XLSXStreamingReader::rowWalk(const std::string& sheet, std::int64_t table,
                                                                      const razad::StreamingReadOptions& options) const {
    const std::string& path = partPath(sheet, table);
    razad::ZipEntryStream stream = zip_.entryStream(path);
    // The empty handler is a placeholder: setRowHandler can replace it after construction. The
    // parser shares ownership of the shared block, so the strings and styles live as long as the
    // walk's parser.
    auto parser = std::make_unique<StreamingSheetParser>(shared_, options, [](StreamedRow) {});
    parser->partSize = zip_.find(path) ? zip_.find(path)->uncompressedSize : 0;
    return std::make_unique<razad::PieceFedRowWalk>(std::move(parser), std::move(stream), path);
}

// --- Parser -------------------------------------------------------------------

StreamingSheetParser::StreamingSheetParser(std::shared_ptr<XLSXStreamingReader::Shared> shared,
                                           razad::StreamingReadOptions options, RowHandler body)
    : shared_(std::move(shared)), styles_(shared_->styles), options_(options), body_(std::move(body)) {}

// Defined here because the header only forward-declares RowLanes, and destroying the unique_ptr
// needs the complete type.
StreamingSheetParser::~StreamingSheetParser() = default;

void StreamingSheetParser::startElement(std::string_view name, const XMLAttributes& attributes) {
    // Inside a skipped element only the depth is tracked, so that the matching end tag can be
    // found whatever is nested in it.
    if (skipDepth_ > 0) {
        ++skipDepth_;
        return;
    }
    if (name == "sheetData") {
        inSheetData_ = true;
        startRowLanes();
        return;
    }
    if (!inSheetData_) return;
    if (name == "row") {
        const auto r = attributes.get("r");
        const auto row = r ? parseRowNumber(*r) : std::nullopt;
        // A row without a readable number follows the one before: after row 7 it becomes row 8.
        currentRow_ = row ? *row : currentRow_ + 1;
        lastColumn_ = 0;
        cells_.clear();
    } else if (name == "c") {
        const CellAttributes read = cellAttributes(attributes);
        const auto r = read.reference();
        cellRef_ = r ? cellPositionFromA1(*r) : std::nullopt;
        if (cellRef_) {
            // The cell's own reference wins over the row's number, and the row delivered later
            // carries it.
            currentRow_ = cellRef_->row;
        } else {
            // Without a readable reference the cell goes right of the previous one: after C5,
            // lastColumn_ is 3 and the cell lands in D5. In a new row lastColumn_ is 0, so the
            // first such cell goes to column A.
            cellRef_ = razad::CellRef{currentRow_, lastColumn_ + 1};
        }
        // Recorded before the grid check, so a dropped cell still advances the position for those
        // after it.
        lastColumn_ = cellRef_->column;
        // No sheet has a place past the grid: the whole read drops such a cell too.
        if (cellRef_->row > razad::CellRef::rowLimit || cellRef_->column > razad::CellRef::columnLimit) cellRef_.reset();
        cellKind_ = read.kind;
        cellStyle_ = read.style;
        // Cleared per cell, or a cell without a value or formula would take over the text of the
        // one before.
        vText_.clear();
        fText_.clear();
        inlineString_.clear();
    } else if (name == "v") {
        inV_ = true;
    } else if (name == "f") {
        inF_ = true;
    } else if (name == "is") {
        inlineString_.begin();
    } else if (name != "rPh" && inlineString_.startElement(name, attributes)) {
        if (auto refusal = inlineString_.refusal()) return fail(std::move(*refusal));
    } else if (name == "rPh") {
        // Starts at 1 for the rPh element itself. A t inside raises it to 2, its end tag brings it
        // back to 1, and the end of rPh to 0, where normal reading resumes.
        skipDepth_ = 1;
    }
}

void StreamingSheetParser::characters(std::string_view text) {
    if (inV_) {
        vText_.append(text);
    } else if (inF_) {
        fText_.append(text);
    } else if (inlineString_.inText() && skipDepth_ == 0) {
        inlineString_.characters(text);
    }
}

void StreamingSheetParser::endElement(std::string_view name) {
    if (skipDepth_ > 0) {
        --skipDepth_;
        return;
    }
    if (!inSheetData_) return;
    if (name == "v") {
        inV_ = false;
    } else if (name == "f") {
        // The inline string reader sees end tags before the cell and row branches and claims its
        // own by returning true.
        inF_ = false;
    } else if (inlineString_.endElement(name)) {
        if (auto refusal = inlineString_.refusal()) return fail(std::move(*refusal));
    } else if (name == "c") {
        endCell();
    } else if (name == "row") {
        endRow();
    } else if (name == "sheetData") {
        inSheetData_ = false;
        // Set before failing, because callers judge the stop error by this flag. Stopping here
        // spares the walk whatever follows the sheet data in the part.
        reachedEnd_ = true;
        fail(SheetError::invalidWorkbook(readerFinished));
    }
}

void StreamingSheetParser::endCell() {
    // No position means the cell was past the grid, so nothing is added to the row.
    if (!cellRef_) return;
    auto value = cellKind_ == CellKind::inlineString
                     ? std::optional(inlineString_.take())
                     : plainCellValue(PlainValueContext{shared_->sst, styles_, shared_->epoch, shared_->indices()}, cellKind_, vText_,
                                      cellStyle_);
    // The value read so far becomes the formula's cached result. A formula element without text
    // leaves the plain value in place.
    if (options_.formulaCells == razad::FormulaCellReading::formulas && !fText_.empty()) {
        value = CellValue::formula(razad::parseFormula(fText_, razad::SheetFormat::xlsx), std::move(value));
    }
    // Made in place: a streamed cell is mostly its (optional) style.
    StreamedCell& cell = cells_.emplace_back();
    cell.ref = *cellRef_;
    cell.value = std::move(value);
    if (options_.includesStyles) cell.style = styles_.cellStyle(cellStyle_);
    // Marks that no cell is open, which startRowLanes also relies on.
    cellRef_.reset();
}

void StreamingSheetParser::endRow() {
    lastRowCells_ = cells_.size();
    StreamedRow row{currentRow_, std::move(cells_)};
    // A moved-from vector has no promised content, so it is replaced by an empty one before room
    // is reserved for the next row.
    cells_ = {};
    cells_.reserve(lastRowCells_);
    if (!options_.includesEmptyRows && row.isEmpty()) return;
    if (row.index > razad::CellRef::rowLimit) return;  // past the grid: its cells were dropped
    deliver(std::move(row));
}

bool StreamingSheetParser::deliver(StreamedRow row) {
    try {
        body_(std::move(row));
    } catch (...) {
        thrown_ = std::current_exception();
        fail(SheetError::invalidWorkbook(handlerStopped));
        return false;
    }
    return true;
}

// --- Rows read on helper threads ---------------------------------------------

void StreamingSheetParser::startRowLanes() {
    lanes_.reset();
    // Helpers need a large enough part, a driver, and an unprefixed sheetData as the current
    // element; otherwise the rows arrive as ordinary events.
    if (partSize < rowLanesFrom || !driver || driver->currentQualifiedName() != "sheetData") return;
    // Inside a cell, a value or an inline string the rows' events would meet
    // that state; only the plain case is read apart.
    if (cellRef_ || inV_ || inF_ || inlineString_.open()) return;
    // When the driver does not agree to hand over the raw content, no lanes are made and the event
    // route goes on.
    if (!readContentItself()) return;
    const bool formulas = options_.formulaCells == razad::FormulaCellReading::formulas;
    // The first callback runs on a helper and may only read the parser, hence the const makeRows.
    // The second runs on the walk's thread, where the running position and the handler may be
    // touched.
    lanes_ = std::make_unique<RowLanes>(
        RowBatchContext{shared_->sst, styles_, shared_->epoch, formulas, false, shared_->indices()}, rowLaneWorkers, rowLaneChunkBytes,
        [this](RowBatch& batch) { makeRows(batch); }, [this](RowBatch& batch) { return applyRowBatch(batch); });
}

// On the helper thread: the rows of a batch whose places need nothing from
// the rows before it, as they are handed out. Only reads this parser's
// settings and the shared parts.
void StreamingSheetParser::makeRows(RowBatch& batch) const {
    // A batch that depends on earlier rows is left as it is, with rowsMade unset, and
    // applyRowBatch builds its rows once the position before it is known.
    if (!placedInReadingOrder(batch)) return;
    std::size_t c = 0;
    for (const RowBatch::Row& row : batch.rows) {
        StreamedRow streamed{*row.number, {}};
        streamed.cells.reserve(row.cellsEnd - c);
        for (; c < row.cellsEnd; ++c) {
            StreamedCell& cell = streamed.cells.emplace_back();
            RowBatch::Cell& read = batch.cells[c];
            cell.ref = razad::CellRef{read.row, read.column};
            // The last cell's row becomes the row's index, just as a cell's reference moves
            // currentRow_ on the event route.
            streamed.index = read.row;
            cell.value = cellValue(batch, read);
            if (options_.includesStyles) cell.style = styles_.cellStyle(read.style);
        }
        if (options_.includesEmptyRows || !streamed.isEmpty()) batch.streamed.push_back(std::move(streamed));
    }
    // Set last, once the whole batch is built: it tells applyRowBatch that the cells' values have
    // been moved out and that streamed holds the rows.
    batch.rowsMade = true;
}

// Uses up the batch: plain values and parsed formulas are moved out, so it may run only once per
// cell. Shared strings are copied, since other cells and walks read the same entry. A negative
// sharedString or extra means there is none.
std::optional<CellValue> StreamingSheetParser::cellValue(RowBatch& batch, RowBatch::Cell& read) const {
    std::optional<CellValue> value =
        read.sharedString >= 0 ? shared_->sst[static_cast<std::size_t>(read.sharedString)] : std::move(read.value);
    if (read.extra >= 0) {
        RowBatch::Extra& extra = batch.extras[static_cast<std::size_t>(read.extra)];
        if (extra.hasFormula && options_.formulaCells == razad::FormulaCellReading::formulas &&
            !extra.formulaText.empty()) {
            // Takes the expression already parsed with the batch when there is one, and parses the
            // text here otherwise.
            razad::FormulaExpr expr =
                extra.parsed ? std::move(*extra.parsed) : razad::parseFormula(extra.formulaText, razad::SheetFormat::xlsx);
            value = CellValue::formula(std::move(expr), std::move(value));
        }
    }
    return value;
}

razad::SAXHandler::RawStep StreamingSheetParser::rawContent(razad::ByteView offered, bool final) {
    return RowLanes::step(lanes_, offered, final);
}

// The steps of the row, cell and row-end events, with what the helper read.
bool StreamingSheetParser::applyRowBatch(RowBatch& batch) {
    // Two routes: rows finished on the helper are only delivered, while the others are placed here
    // from the running position. Both must leave currentRow_ and lastColumn_ as the events would,
    // because the next batch may continue from them.
    if (batch.rowsMade) {
        for (StreamedRow& row : batch.streamed) {
            if (!deliver(std::move(row))) return false;
        }
        // The last row's last cell, if it has one, is where a cell without
        // a reference would go next.
        if (!batch.rows.empty()) {
            // Taken from the batch and not from the delivered rows, since empty rows may have been
            // left out of those yet still count. If the last row is 9 and has no cells, the next
            // unnumbered row is 10.
            const RowBatch::Cell* last = batch.lastCellOfLastRow();
            currentRow_ = last ? last->row : *batch.rows.back().number;
            lastColumn_ = last ? last->column : 0;
        }
        return true;
    }
    // Runs on across the rows, as cellsEnd is a position in the batch's whole cell list: with ends
    // 3 and 5 the first row takes cells 0 to 2 and the second 3 and 4.
    std::size_t c = 0;
    for (RowBatch::Row& row : batch.rows) {
        currentRow_ = row.number ? *row.number : currentRow_ + 1;
        lastColumn_ = 0;
        cells_.clear();
        for (; c < row.cellsEnd; ++c) {
            RowBatch::Cell& read = batch.cells[c];
            const razad::CellRef ref =
                read.hasReference ? razad::CellRef{read.row, read.column} : razad::CellRef{currentRow_, lastColumn_ + 1};
            currentRow_ = ref.row;
            lastColumn_ = ref.column;
            StreamedCell& cell = cells_.emplace_back();
            cell.ref = ref;
            cell.value = cellValue(batch, read);
            if (options_.includesStyles) cell.style = styles_.cellStyle(read.style);
        }
        endRow();
        // endRow returns nothing, so a handler's failure shows only in thrown_; without this test
        // the remaining rows would still be handed out.
        if (thrown_) return false;
    }
    return true;
}

}  // namespace sheetxlsx

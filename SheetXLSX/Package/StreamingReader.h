#pragma once

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/PieceFedRowWalk.h"
#include "RazadUved/IO/ReadWriteOptions.h"
#include "RazadUved/IO/StreamingReading.h"
#include "RazadUved/Model/CivilDate.h"
#include "SheetXLSX/Reading/CellValueReading.h"
#include "SheetXLSX/Reading/RowBatch.h"
#include "SheetXLSX/Reading/SharedStrings.h"
#include "SheetXLSX/Reading/StylesPart.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sheetxlsx {

class RowLanes;

// The rows of one worksheet at a time, without a workbook: opening reads the
// relationships, the workbook part, the shared strings and the styles once;
// every walk inflates its sheet part piece by piece and hands each row out
// when the row ends. Only the sheet data is read: no merges, links, notes,
// drawings, properties or theme, no phonetic text, no cell limit; a shared
// formula's followers give their cached values only.
//
// Immutable after open; walks of one reader may run on several threads at
// once (the styles' caches are filled at open and only read afterwards).
class XLSXStreamingReader final : public razad::StreamingRowSource {
public:
    // Fails with unopenable (a kind the library cannot open), the ZIP
    // reader's errors, malformedPart(path, "workbook part missing"), the
    // errors of the workbook, shared strings and styles parts, and
    // invalidWorkbook("workbook has no sheets") when no sheet has a part.
    static std::shared_ptr<XLSXStreamingReader> open(const std::filesystem::path& file, const razad::ZipLimits& limits);
    static std::shared_ptr<XLSXStreamingReader> open(razad::Bytes data, const razad::ZipLimits& limits);

    std::vector<std::string> sheetNames() const override { return sheetNames_; }
    // 1; invalidWorkbook("no sheet named NAME") for another name.
    std::int64_t tableCount(const std::string& sheet) const override;
    // Calls the body on this thread with each row, in document order; the
    // body's own error ends the walk and passes on unchanged.
    void forEachRow(const std::string& sheet, std::int64_t table, const razad::StreamingReadOptions& options,
                    const RowBody& body) const override;
    std::unique_ptr<razad::StreamingRowWalk> rowWalk(const std::string& sheet, std::int64_t table,
                                                     const razad::StreamingReadOptions& options) const override;

    struct Shared;  // the parts read at open, shared by the walks

private:
    explicit XLSXStreamingReader(razad::ZipArchive archive);
    void readSharedParts();
    const std::string& partPath(const std::string& sheet, std::int64_t table) const;

    razad::ZipArchive zip_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::string> sheetNames_;
    std::map<std::string, std::string> partPaths_;
};

struct XLSXStreamingReader::Shared {
    std::vector<razad::CellValue> sst;
    std::optional<std::vector<std::int64_t>> sstIndices;  // when sst holds only the strings the cells name
    const std::vector<std::int64_t>* indices() const { return sstIndices ? &*sstIndices : nullptr; }
    StylesParser styles;
    razad::DateEpoch epoch = razad::DateEpoch::system1900();
};

// The parser behind every walk: rows of one sheet part, delivered at each
// row's end. A row "r" that does not read continues the count (no error); a
// cell's "r" moves the row. Stops the driver at the end of the sheet data.
class StreamingSheetParser final : public razad::StreamingRowParser {
public:
    StreamingSheetParser(std::shared_ptr<XLSXStreamingReader::Shared> shared,
                         razad::StreamingReadOptions options, RowHandler body);
    ~StreamingSheetParser() override;
    StreamingSheetParser(const StreamingSheetParser&) = delete;
    StreamingSheetParser& operator=(const StreamingSheetParser&) = delete;

    // As for SheetParser: the rows of a part of at least rowLanesFrom bytes
    // (by partSize) are read on helper threads when it is fed piece by
    // piece, and delivered in order on this thread, the same rows as without.
    // Runs are shorter than the worksheet reader's: a streamed row is large
    // and the rows in flight are most of what a walk holds.
    std::int64_t partSize = 0;
    std::int64_t rowLanesFrom = razad::ReadOptions::singleWorkerBytes + 1;
    std::size_t rowLaneChunkBytes = std::size_t(64) << 10;
    int rowLaneWorkers = 0;

    bool reachedEnd() const override { return reachedEnd_; }
    std::exception_ptr thrown() const override { return thrown_; }
    void setRowHandler(RowHandler handler) override { body_ = std::move(handler); }

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;
    RawStep rawContent(razad::ByteView offered, bool final) override;

private:
    void endCell();
    void endRow();
    // Hands a row to the body; false (the walk stopped) when the body fails.
    bool deliver(razad::StreamedRow row);
    void startRowLanes();
    void makeRows(RowBatch& batch) const;
    std::optional<razad::CellValue> cellValue(RowBatch& batch, RowBatch::Cell& read) const;
    // Rows read on a helper thread, in order; false when the walk stopped.
    bool applyRowBatch(RowBatch& batch);

    std::shared_ptr<XLSXStreamingReader::Shared> shared_;
    StylesParser& styles_;
    razad::StreamingReadOptions options_;
    RowHandler body_;
    std::exception_ptr thrown_;
    bool reachedEnd_ = false;
    bool inSheetData_ = false;
    std::int64_t currentRow_ = 0;
    std::int64_t lastColumn_ = 0;
    std::vector<razad::StreamedCell> cells_;
    // Cells of the last row delivered: the room a new row starts with, since
    // rows are mostly alike and a streamed cell is large to move.
    std::size_t lastRowCells_ = 0;
    std::optional<razad::CellRef> cellRef_;
    CellKind cellKind_ = CellKind::number;
    std::int64_t cellStyle_ = 0;
    std::string vText_, fText_;
    bool inV_ = false, inF_ = false;
    InlineStringReader inlineString_;
    std::int64_t skipDepth_ = 0;
    std::unique_ptr<RowLanes> lanes_;
};

}  // namespace sheetxlsx

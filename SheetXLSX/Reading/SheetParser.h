#pragma once

#include "RazadUved/Features/ConditionalFormatting.h"
#include "RazadUved/Features/Scenarios.h"
#include "RazadUved/Formulas/FormulaExpr.h"
#include "RazadUved/IO/ReadWriteOptions.h"
#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/Sheet/DataValidation.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/XML/SAXHandler.h"
#include "SheetXLSX/Reading/CellValueReading.h"
#include "SheetXLSX/Reading/SharedStrings.h"
#include "SheetXLSX/Reading/StylesPart.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sheetxlsx {

class RowLanes;
struct RowBatch;

// One worksheet part into a Sheet: rows and cells with typed values,
// formulas (shared ones expanded, array ranges recorded), the sheet-level
// records (properties, views, columns, merges, hyperlinks, page setup,
// breaks, filters, protection, scenarios, conditional formats, validations),
// and every other child of the root kept raw in document order.
//
// One parser per part, on one thread; several may run at once over the same
// shared strings and (prepared) styles reader. Fed piece by piece by the
// driver. Stops the parse with malformedPart("worksheet", "invalid row number
// TEXT") for an unreadable row number, and with invalidWorkbook("the cell
// limit was reached") when the cell allowance runs out (then
// stoppedAtCellLimit is set); the sheet keeps what was stored before.
class SheetParser final : public razad::SAXHandler {
public:
    // Takes the next chunk of the workbook's cell budget; 0 when it is spent.
    using CellAllowanceSource = std::function<std::int64_t()>;

    SheetParser(std::string sheetName, const std::vector<razad::CellValue>& sst,
                const std::vector<std::optional<razad::PhoneticText>>& phonetics, StylesParser& styles,
                razad::DateEpoch epoch, bool dataOnly, const std::vector<razad::Relationship>& relationships);
    ~SheetParser() override;
    SheetParser(const SheetParser&) = delete;
    SheetParser& operator=(const SheetParser&) = delete;

    razad::Sheet sheet;
    // Set after construction when the shared strings hold only those the
    // cells name: the part's index of each (PlainValueContext::sstIndices).
    const std::vector<std::int64_t>* sharedStringIndices = nullptr;
    // Set after construction when the read has a cell limit.
    CellAllowanceSource budget;
    // Cells this parser may still store before asking the budget again;
    // the caller gives what is left back to the budget.
    std::int64_t allowance = 0;
    bool stoppedAtCellLimit = false;
    // Cells (and formatted rows) placed past the grid's last column (XFD) or
    // row (1,048,576): they are dropped, and the first few named here.
    std::int64_t droppedPastGrid = 0;
    std::vector<std::string> droppedPastGridNames;
    // Numbers past the largest double, read as the largest of their sign:
    // how many, and the first few cells that hold them.
    std::int64_t numbersPastLargest = 0;
    std::vector<std::string> numbersPastLargestNames;
    // Number cells whose text is no number, kept as that text: how many,
    // and the first few.
    std::int64_t numbersKeptAsText = 0;
    std::vector<std::string> numbersKeptAsTextNames;
    // Numbers that are no finite number ("nan", "-inf"), read as #NUM!.
    std::int64_t numbersNotFinite = 0;
    std::vector<std::string> numbersNotFiniteNames;
    // Date cells whose text names no date, kept as that text.
    std::int64_t datesKeptAsText = 0;
    std::vector<std::string> datesKeptAsTextNames;
    // A size hint: the part's uncompressed size, which bounds how many
    // cells a declared dimension may reserve room for.
    std::int64_t partSize = 0;
    // Rows of a part of at least this size (by partSize) are read by helper
    // threads, in runs of about rowLaneChunkBytes, when the part is fed piece
    // by piece; the sheet, its errors and the cell limit stay those of a
    // reading on this thread. Smaller parts stay on one thread, as the
    // package reader keeps worksheets that small together. rowLaneWorkers 0
    // chooses by the machine.
    std::int64_t rowLanesFrom = razad::ReadOptions::singleWorkerBytes + 1;
    std::size_t rowLaneChunkBytes = std::size_t(256) << 10;
    int rowLaneWorkers = 0;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;
    void capturedFragment(std::string_view name, std::string_view xml) override;
    RawStep rawContent(razad::ByteView offered, bool final) override;

    // The known children of the worksheet root (20 names).
    static bool isKnownWorksheetChild(std::string_view name) noexcept;

private:
    // Rows, cells and values.
    void startRow(const razad::XMLAttributes& attributes);
    void beginRow(std::optional<std::int64_t> number, razad::RowDimension* dimension);
    void startCell(const razad::XMLAttributes& attributes);
    // Where a cell goes: its own reference, else after the last one; none
    // (and the cell is dropped) before any row or past the grid.
    void placeCell(std::optional<razad::CellRef> ref);
    void dropPastGrid(std::string name);
    void noteCellMetadata(std::optional<std::string> cell, std::optional<std::string> value);
    void commitCell();
    // Rows read on helper threads, in order; false when the parse stopped.
    void startRowLanes();
    bool applyRowBatch(RowBatch& batch);
    // A batch whose cells were made on the helper thread; false (nothing
    // done) when the cell limit falls within it.
    bool applyMadeCells(RowBatch& batch);
    void storePendingCell();
    bool takeAllowance();
    void stopAtCellLimit();
    razad::Table& table() { return sheet.tables.front(); }
    std::optional<razad::CellValue> plainValue();
    // A formula child as read: its text, attributes, and the parsed text when
    // it was parsed already.
    struct FormulaParts {
        const std::string& text;
        const std::optional<std::string>& type;
        const std::optional<std::string>& ref;
        const std::optional<std::string>& sharedIndex;
        std::optional<razad::FormulaExpr>* parsed = nullptr;
    };
    std::optional<razad::CellValue> formulaValue(std::optional<razad::CellValue> plain, const FormulaParts& formula);
    static razad::FormulaExpr movedFormula(const razad::FormulaExpr& anchor, std::int64_t rows, std::int64_t columns);
    bool cellContentStart(std::string_view name, const razad::XMLAttributes& attributes);
    bool cellContentEnd(std::string_view name);

    // Layout records.
    bool layoutStart(std::string_view name, const razad::XMLAttributes& attributes);
    bool layoutEnd(std::string_view name);
    void readColumn(const razad::XMLAttributes& attributes);
    void readHyperlink(const razad::XMLAttributes& attributes);
    void readSplit(const razad::XMLAttributes& attributes);
    void readSelection(const razad::XMLAttributes& attributes);
    void readPageSetup(const razad::XMLAttributes& attributes);
    void reserveForDimension(const razad::CellRange& range);

    // Feature blocks.
    bool featureStart(std::string_view name, const razad::XMLAttributes& attributes);
    bool featureEnd(std::string_view name);
    void readProtection(const razad::XMLAttributes& attributes);
    void readProtectedRange(const razad::XMLAttributes& attributes);
    void startConditionalFormatting(const razad::XMLAttributes& attributes);
    void startRule(const razad::XMLAttributes& attributes);
    bool ruleChild(std::string_view name, const razad::XMLAttributes& attributes);
    void endRule();
    void startValidation(const razad::XMLAttributes& attributes);
    bool featureText(std::string_view text);

    const std::vector<razad::CellValue>& sst_;
    const std::vector<std::optional<razad::PhoneticText>>& phonetics_;
    // Some shared string has a reading: only then are they looked up per cell.
    bool anyPhonetic_ = false;
    StylesParser& styles_;
    razad::DateEpoch epoch_;
    bool dataOnly_;
    std::map<std::string, std::string, std::less<>> hyperlinkRels_;

    std::int64_t depth_ = 0;
    bool worksheetRoot_ = false;
    std::int64_t skipDepth_ = 0;
    std::int64_t currentRow_ = 0;
    std::int64_t lastColumn_ = 0;

    // The cell being read.
    std::optional<razad::CellRef> cellRef_;
    CellKind cellKind_ = CellKind::number;
    std::int64_t cellStyle_ = 0;
    // The cell has an "f" child; only then is the formula step taken.
    bool sawFormula_ = false;
    std::string vText_, fText_;
    bool inV_ = false, inF_ = false;
    InlineStringReader inlineString_;
    PhoneticCollector isPhonetic_;
    std::optional<razad::PhoneticText> pendingPhonetic_;
    razad::Cell pendingCell_;
    std::optional<std::string> formulaType_, formulaRef_, sharedFormulaIndex_;
    std::map<std::string, std::pair<razad::FormulaExpr, razad::CellRef>, std::less<>> sharedFormulas_;
    std::unique_ptr<RowLanes> lanes_;

    // Layout records.
    std::optional<std::string> headerFooterPart_;
    std::string headerFooterText_;
    std::optional<std::string> breakAxis_;

    // Feature blocks.
    std::optional<razad::FilterColumn> filterColumn_;
    bool inSortState_ = false;
    std::optional<razad::Scenario> scenario_;
    std::optional<razad::ConditionalFormatting> conditional_;
    std::optional<razad::ConditionalFormattingRule> cfRule_;
    std::vector<razad::ConditionalValue> cfValues_;
    std::vector<razad::Color> cfColors_;
    std::optional<razad::IconSet> cfIconSet_;
    std::optional<razad::DataBar> cfDataBar_;
    bool cfFormula_ = false;
    std::string cfFormulaText_;
    bool unmodelledConditional_ = false;
    bool inCfExtension_ = false;
    bool cfExtensionField_ = false;
    std::string cfExtensionText_;
    std::optional<razad::DataValidation> validation_;
    std::optional<int> validationFormula_;
    std::string validationFormulaText_;
    bool unmodelledValidation_ = false;
};

}  // namespace sheetxlsx

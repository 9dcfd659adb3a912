// Feeds untrusted text to the sheet model's readers: the JSON forms of the
// canvas geometry and sheet state, sheet names and reference texts, table
// names, literal validation lists, the text forms of table operations, print
// titles and areas as defined names give them, and sheet titles. What the
// readers take, the writers give back: a decoded record encodes to text that
// decodes to it, a sanitized table name stays as it is, a literal list reads
// back as its items, and a name made unique is not one of those in use.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/DataValidation.h"
#include "RazadUved/Sheet/RangeView.h"
#include "RazadUved/Sheet/ReferenceText.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/Sheet/SheetJSON.h"
#include "RazadUved/Sheet/Sheets.h"
#include "RazadUved/Sheet/StructuredTable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A broken invariant ends the run as a crash does, so the input is kept.
void require(bool holds, const char* what, const std::string& printed) {
    if (holds)
        return;
    std::fprintf(stderr, "%s: \"%s\"\n", what, printed.c_str());
    std::abort();
}

// The record decoded again from the text its encoder writes; a record that
// no JSON holds (NaN, infinity) is refused by the encoder.
template <typename Record, typename Decode>
void requireReadsBack(const Record& record, Decode decode, const char* what) {
    std::string encoded;
    try {
        encoded = razad::jsonText(record);
    } catch (const razad::SheetError&) {
        return;
    }
    require(decode(encoded) == record, what, encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        requireReadsBack(razad::decodeCanvasRect(text), razad::decodeCanvasRect, "a rectangle reads back as another");
    } catch (const razad::SheetError&) {
    }
    try {
        requireReadsBack(razad::decodeCanvasPoint(text), razad::decodeCanvasPoint, "a point reads back as another");
    } catch (const razad::SheetError&) {
    }
    try {
        requireReadsBack(razad::decodeSheetState(text), razad::decodeSheetState, "a sheet state reads back as another");
    } catch (const razad::SheetError&) {
    }
    (void)razad::referenceSheetName(text);
    (void)razad::absoluteReferenceText(text);
    const std::string tableName = razad::StructuredTable::sanitizedName(text);
    require(razad::StructuredTable::sanitizedName(tableName) == tableName, "a sanitized table name changes again",
            tableName);
    const auto validation = razad::DataValidation::listValidation(std::string(text), {}, true, true);
    if (const auto items = validation.listItems()) {
        if (const auto formula = razad::DataValidation::listFormula(*items)) {
            const auto again = razad::DataValidation::listValidation(*formula, {}, true, true).listItems();
            require(again == items, "a literal list reads back as other items", *formula);
        }
    }

    razad::Table table;
    table.setValue(razad::CellValue::integer(1), 2, 2);
    (void)table.value(text);
    (void)table.rows(text);
    (void)table.isMerged(text);
    (void)table.columnDimension(text);
    try {
        table.setValue(razad::CellValue::text(std::string(text)), text);
        (void)table.moveRange(text, 1, 1);
        table.mergeCells(text);
        (void)razad::RangeView(text, table).storedCells();
    } catch (const razad::SheetError&) {
    }

    razad::Sheet sheet{std::string(text)};
    sheet.setPrintTitles(text);
    sheet.setPrintArea(text);
    (void)sheet.printTitlesText();
    (void)sheet.printAreaText();
    (void)razad::Sheet::validateTitle(text);
    const std::vector<std::string> inUse{std::string(text), std::string(text) + "7", "Sheet"};
    const std::string unique = razad::Sheets::uniqueName(text, inUse);
    require(std::find(inUse.begin(), inUse.end(), unique) == inUse.end(), "a unique title is one in use", unique);
    try {
        (void)sheet.addStructuredTable(text, text);
        sheet.addConditionalFormat(razad::ConditionalFormattingRule::expressionRule("A1", std::nullopt, 1), text);
        sheet.addSparkline(razad::SparklineGroup::Kind::line(), std::string(text), text);
    } catch (const razad::SheetError&) {
    }
    return 0;
}

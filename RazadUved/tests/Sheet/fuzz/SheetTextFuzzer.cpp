// Feeds untrusted text to the sheet model's readers: the JSON forms of the
// canvas geometry and sheet state, sheet names and reference texts, table
// names, literal validation lists, the text forms of table operations, print
// titles and areas as defined names give them, and sheet titles.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/DataValidation.h"
#include "RazadUved/Sheet/RangeView.h"
#include "RazadUved/Sheet/ReferenceText.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/Sheet/SheetJSON.h"
#include "RazadUved/Sheet/Sheets.h"
#include "RazadUved/Sheet/StructuredTable.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)razad::decodeCanvasRect(text);
    } catch (const razad::SheetError&) {
    }
    try {
        (void)razad::decodeCanvasPoint(text);
    } catch (const razad::SheetError&) {
    }
    try {
        (void)razad::decodeSheetState(text);
    } catch (const razad::SheetError&) {
    }
    (void)razad::referenceSheetName(text);
    (void)razad::absoluteReferenceText(text);
    (void)razad::StructuredTable::sanitizedName(text);
    const auto validation = razad::DataValidation::listValidation(std::string(text), {}, true, true);
    if (const auto items = validation.listItems()) (void)razad::DataValidation::listFormula(*items);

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
    (void)razad::Sheets::uniqueName(text, {std::string(text), std::string(text) + "7", "Sheet"});
    try {
        (void)sheet.addStructuredTable(text, text);
        sheet.addConditionalFormat(razad::ConditionalFormattingRule::expressionRule("A1", std::nullopt, 1), text);
        sheet.addSparkline(razad::SparklineGroup::Kind::line(), std::string(text), text);
    } catch (const razad::SheetError&) {
    }
    return 0;
}

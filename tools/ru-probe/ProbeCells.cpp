/*
 * Reads a workbook file through one shared codec set and flattens its cells into sorted,
 * tab-separated lines. Values go through the CSV renderer and names, values and formulas through
 * appendEscaped, so a tab or line break inside them cannot split a line.
 */
#include "tools/ru-probe/ProbeCells.h"

#include "RazadUved/Formulas/FormulaPrinter.h"
#include "SheetCSV/CSVCodec.h"
#include "SheetXLSX/Package/XLSXSpreadsheetCodec.h"
#include "tools/ru-probe/ProbeEvents.h"

#include <algorithm>

namespace razad::probe {

namespace {

// Indexed by the numeric value of CellValue::Kind, so the order and number of names must follow
// that enum.
constexpr const char* kindNames[] = {"text",     "integer", "number", "boolean", "date",
                                     "time",     "duration", "formula", "error",  "richText"};

}  // namespace

const CodecSet& probeCodecs() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const CodecSet set(
        {CSVCodec::shared(), sheetxlsx::XLSXSpreadsheetCodec::shared(), sheetxlsx::XLSMSpreadsheetCodec::shared()});
    return set;
}

std::string cellLines(const Workbook& workbook) {
    // One renderer gives every value its stable text (ISO dates, TRUE/FALSE).
    const CSVCodec::FieldRenderer renderer{CSVWriteOptions{}};
    std::vector<ConversionWarning> ignored;
    std::string out;
    for (const Sheet& sheet : workbook.sheets) {
        // Cells without a value are left out here, which is what makes the dereference in the
        // printing loop valid.
        std::vector<std::pair<CellRef, const Cell*>> cells;
        for (const auto& [ref, cell] : sheet.primaryTable().cells())
            if (cell.value()) cells.emplace_back(ref, &cell);
        // Row decides before column, so B1 comes before A2.
        std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
            return std::pair(a.first.row, a.first.column) < std::pair(b.first.row, b.first.column);
        });
        for (const auto& [ref, cell] : cells) {
            const CellValue& value = *cell->value();
            appendEscaped(out, sheet.name);
            out += '\t' + ref.a1Text() + '\t' + kindNames[static_cast<int>(value.kind())] + '\t';
            if (value.kind() == CellValue::Kind::formula) {
                if (const CellValue* cached = value.cachedValue())
                    appendEscaped(out, renderer.render(*cached, ref.row, ref.column, sheet.name, ignored));
                // Written even without a cached value, so the formula text stays in the fifth
                // column.
                out += '\t';
                appendEscaped(out, formulaText(*value.formulaExpr(), SheetFormat::xlsx));
            } else {
                appendEscaped(out, renderer.render(value, ref.row, ref.column, sheet.name, ignored));
            }
            out += '\n';
        }
    }
    return out;
}

std::string cellsOfFile(const std::filesystem::path& file) {
    return cellLines(probeCodecs().readWorkbookFile(file, std::nullopt, ReadOptions{}).workbook);
}

}  // namespace razad::probe

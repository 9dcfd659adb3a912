#include "tools/ru-probe/ProbeCells.h"

#include "RazadUved/Formulas/FormulaPrinter.h"
#include "RazadUved/IO/FormatDetection.h"
#include "RazadUved/IO/SheetError.h"
#include "SheetXLSX/Package/XLSXCodec.h"
#include "tools/ru-probe/ProbeEvents.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace razad::probe {

namespace {

std::string escaped(std::string_view text) {
    std::string out;
    appendEscaped(out, text);
    return out;
}

std::string numberText(double value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// KIND<TAB>TEXT of a plain value.
std::string plainFields(const CellValue& value) {
    using Kind = CellValue::Kind;
    switch (value.kind()) {
    case Kind::text:
    case Kind::richText: return "text\t" + escaped(*value.plainText());
    case Kind::integer: return "number\t" + std::to_string(*value.integerValue());
    case Kind::number: return "number\t" + numberText(*value.doubleValue());
    case Kind::boolean: return std::string("bool\t") + (*value.boolValue() ? "true" : "false");
    case Kind::date: return "date\t" + value.dateValue()->iso8601Text();
    case Kind::time: return "time\t" + value.timeValue()->description();
    case Kind::duration: return "duration\t" + numberText(value.durationValue()->totalSeconds());
    case Kind::error: return "error\t" + escaped(*value.errorCode());
    case Kind::formula: break;
    }
    return "-\t-";
}

std::string fields(const CellValue& value) {
    if (value.kind() != CellValue::Kind::formula) return plainFields(value);
    std::string out = "formula\t=" + escaped(formulaText(*value.formulaExpr(), SheetFormat::xlsx)) + "\t";
    return out + (value.cachedValue() ? plainFields(*value.cachedValue()) : "-\t-");
}

SheetFormat packageFormat(const std::filesystem::path& file) {
    const FormatProbe verdict = FormatProbe::probe(file);
    if (const auto input = verdict.unopenableInput()) throw SheetError::unopenable(*input);
    const std::optional<SheetFormat> format = verdict.format();
    if (!format) throw SheetError::unrecognizedFormat();
    if (*format != SheetFormat::xlsx && *format != SheetFormat::xlsm) throw SheetError::noCodec(*format);
    return *format;
}

}  // namespace

std::string cellsText(const std::filesystem::path& file, bool streamed) {
    packageFormat(file);
    std::string out;
    const auto line = [&](const std::string& sheet, const CellRef& ref, const CellValue& value) {
        out += sheet + "\t" + ref.a1Text() + "\t" + fields(value) + "\n";
    };
    if (streamed) {
        const StreamingReader reader = sheetxlsx::XLSXCodec::streamingReaderFile(file);
        for (const std::string& name : reader.sheetNames()) {
            const std::string sheet = escaped(name);
            reader.forEachRow(name, 0, {}, [&](const StreamedRow& row) {
                for (const StreamedCell& cell : row.cells) {
                    if (cell.value) line(sheet, cell.ref, *cell.value);
                }
            });
        }
        return out;
    }
    const sheetxlsx::XLSXReadResult read = sheetxlsx::XLSXCodec::readFile(file);
    for (const Sheet& sheet : read.workbook.sheets) {
        std::vector<std::pair<CellRef, const CellValue*>> cells;
        for (const auto& [ref, cell] : sheet.cellStorage()) {
            if (cell.value()) cells.emplace_back(ref, &*cell.value());
        }
        std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
            return std::pair(a.first.row, a.first.column) < std::pair(b.first.row, b.first.column);
        });
        const std::string name = escaped(sheet.name);
        for (const auto& [ref, value] : cells) line(name, ref, *value);
    }
    return out;
}

}  // namespace razad::probe

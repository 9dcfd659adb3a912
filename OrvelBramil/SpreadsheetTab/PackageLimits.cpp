#include "OrvelBramil/SpreadsheetTab/PackageLimits.h"

#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"

#include "RazadUved/Formulas/FormulaPrinter.h"
#include "RazadUved/Model/UnicodeText.h"
#include "RazadUved/Sheet/Workbook.h"

#include <QLocale>

#include <vector>

namespace orvel {

namespace {

using razad::CellRef;

QString counted(std::int64_t count) { return QLocale(QLocale::English).toString(qlonglong(count)); }

bool fits(const CellRef& ref) { return ref.row <= CellRef::rowLimit && ref.column <= CellRef::columnLimit; }

// A text's length in UTF-16 units when it may pass `limit`; UTF-8 takes at
// least one byte per unit, so most texts are not converted.
std::optional<std::int64_t> lengthPast(std::string_view text, std::int64_t limit) {
    if (std::int64_t(text.size()) <= limit)
        return std::nullopt;
    const std::int64_t length = razad::text::utf16Length(text);
    return length > limit ? std::optional<std::int64_t>(length) : std::nullopt;
}

// The text of a cell that is longer than a package cell holds.
std::optional<std::int64_t> overlongText(const razad::CellValue& value) {
    if (const std::optional<std::string_view> payload = value.textPayload())
        return lengthPast(*payload, SpreadsheetBuffer::kLongestCellText);
    if (value.kind() == razad::CellValue::Kind::richText)
        if (const std::optional<std::string> plain = value.plainText())
            return lengthPast(*plain, SpreadsheetBuffer::kLongestCellText);
    return std::nullopt;
}

std::optional<std::int64_t> overlongFormula(const razad::CellValue& value) {
    const razad::FormulaExpr* formula = value.formulaExpr();
    if (!formula)
        return std::nullopt;
    return lengthPast(razad::storedFormulaText(razad::SheetFormat::xlsx, *formula), kLongestFormula);
}

}  // namespace

bool holdsPackageCells(SpreadsheetFormat format) {
    return format == SpreadsheetFormat::xlsx || format == SpreadsheetFormat::xlsm;
}

std::optional<CellsPastGrid> cellsPastGrid(const razad::Workbook& workbook) {
    std::optional<CellsPastGrid> past;
    for (const razad::Sheet& sheet : workbook.sheets) {
        // The extent is kept as cells are stored: a sheet that fits is told
        // without a look at its cells.
        if (sheet.maxRow() <= CellRef::rowLimit && sheet.maxColumn() <= CellRef::columnLimit)
            continue;
        const bool firstSheet = !past;
        if (firstSheet)
            past = CellsPastGrid{sheet.name, CellRef{}, 0, false, false};
        for (const auto& [ref, cell] : sheet.cellStorage()) {
            if (fits(ref))
                continue;
            if (firstSheet && (past->count == 0 || ref < past->first))
                past->first = ref;
            ++past->count;
            past->pastColumns = past->pastColumns || ref.column > CellRef::columnLimit;
            past->pastRows = past->pastRows || ref.row > CellRef::rowLimit;
        }
    }
    return past;
}

razad::Workbook cutToGrid(const razad::Workbook& workbook) {
    razad::Workbook cut = workbook;
    for (std::int64_t index = 0; index < cut.sheets.size(); ++index) {
        const razad::Sheet& sheet = cut.sheets[index];
        if (sheet.maxRow() <= CellRef::rowLimit && sheet.maxColumn() <= CellRef::columnLimit)
            continue;
        std::vector<CellRef> outside;
        for (const auto& [ref, cell] : sheet.cellStorage())
            if (!fits(ref))
                outside.push_back(ref);
        cut.sheets.modify(index, [&](razad::Sheet& changed) {
            for (const CellRef& ref : outside)
                changed.removeCell(ref.row, ref.column);
        });
    }
    return cut;
}

std::optional<QString> pastGridNotice(const razad::Sheet& sheet, const QString& fileName) {
    const std::int64_t columns = sheet.maxColumn();
    const std::int64_t rows = sheet.maxRow();
    const bool wide = columns > CellRef::columnLimit;
    const bool long_ = rows > CellRef::rowLimit;
    if (!wide && !long_)
        return std::nullopt;
    QString size, limit;
    if (wide) {
        size = QStringLiteral("%1 columns wide").arg(counted(columns));
        limit = QStringLiteral("%1 columns (to XFD)").arg(counted(CellRef::columnLimit));
    }
    if (long_) {
        size += (wide ? QStringLiteral(" and ") : QString()) + QStringLiteral("%1 rows long").arg(counted(rows));
        limit += (wide ? QStringLiteral(" and ") : QString()) + QStringLiteral("%1 rows").arg(counted(CellRef::rowLimit));
    }
    return QStringLiteral("\u201C%1\u201D is %2, more than the %3 an xlsx file holds, so only delimited text keeps "
                          "all of it.")
        .arg(fileName, size, limit);
}

QString pastGridRefusal(const CellsPastGrid& past, const QString& name, SpreadsheetFormat format) {
    QString line;
    if (past.pastColumns)
        line = QStringLiteral("column XFD");
    if (past.pastRows)
        line += (past.pastColumns ? QStringLiteral(" and ") : QString()) +
                QStringLiteral("row %1").arg(counted(CellRef::rowLimit));
    const QString where = past.first.column > CellRef::columnLimit
                              ? QStringLiteral("column XFD")
                              : QStringLiteral("row %1").arg(counted(CellRef::rowLimit));
    const QString others =
        past.count > 1 ? QStringLiteral(", as do %1 cells in all").arg(counted(past.count)) : QString();
    const QString them = past.count > 1 ? QStringLiteral("those %1 cells").arg(counted(past.count))
                                        : QStringLiteral("that cell");
    return QStringLiteral("\u201C%1\u201D wasn\u2019t saved as %2: cell %3 of \u201C%4\u201D lies past %5, the last "
                          "an %2 file holds%6. Save it as CSV to keep every cell, or save a copy cut at %7, "
                          "without %8.")
        .arg(name, spreadsheetFormatName(format), QString::fromStdString(past.first.a1Text()),
             QString::fromStdString(past.sheet), where, others, line, them);
}

std::optional<QString> packageLimitRefusal(const razad::Workbook& workbook, SpreadsheetFormat format,
                                           const QString& name) {
    if (!holdsPackageCells(format))
        return std::nullopt;
    const QString extension = spreadsheetFormatName(format);
    for (const razad::Sheet& sheet : workbook.sheets)
        if (const auto length = lengthPast(sheet.name, kLongestSheetName))
            return QStringLiteral("\u201C%1\u201D wasn\u2019t saved: the sheet name \u201C%2\u201D is %3 characters "
                                  "long, more than the %4 a sheet name of an %5 file can hold. Rename the sheet, and "
                                  "save again.")
                .arg(name, QString::fromStdString(sheet.name), counted(*length), counted(kLongestSheetName), extension);
    // Spreadsheet programs refuse or cut such a cell: the file is not written
    // until the person shortens it.
    for (const razad::Sheet& sheet : workbook.sheets) {
        for (const auto& [at, cell] : sheet.cellStorage()) {
            if (!cell.value())
                continue;
            const QString where = QString::fromStdString(at.a1Text());
            const QString sheetName = QString::fromStdString(sheet.name);
            if (const auto length = overlongText(*cell.value()))
                return QStringLiteral("\u201C%1\u201D wasn\u2019t saved: cell %2 of \u201C%3\u201D holds %4 "
                                      "characters, more than the 32,767 a cell of an %5 file can hold. Shorten it, "
                                      "and save again.")
                    .arg(name, where, sheetName, counted(*length), extension);
            if (const auto length = overlongFormula(*cell.value()))
                return QStringLiteral("\u201C%1\u201D wasn\u2019t saved: the formula in cell %2 of \u201C%3\u201D is "
                                      "%4 characters long, more than the %5 a formula of an %6 file can hold. "
                                      "Shorten it, and save again.")
                    .arg(name, where, sheetName, counted(*length), counted(kLongestFormula), extension);
        }
    }
    return std::nullopt;
}

}  // namespace orvel

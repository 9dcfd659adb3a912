// The formula pass and the texts the grid, the formula bar and the agent read.
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"

#include "OrvelBramil/SpreadsheetTab/CellText.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBufferContents.h"

#include "RazadUved/Formulas/FormulaPrinter.h"
#include "RazadUved/Model/DateCellValues.h"

#include "ScrivletCore/Formula/SpreadsheetFormulas.h"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace sf = scrivlet::SpreadsheetFormulas;

namespace {

// Every whole number up to here is a double exactly.
constexpr double kLargestExactInteger = 9007199254740992.0;

QString storedFormula(const razad::CellValue& formula) {
    return QString::fromStdString(razad::storedFormulaText(razad::SheetFormat::xlsx, *formula.formulaExpr()));
}

// The value a formula reads from a cell: numbers as numbers, dates, times and
// durations as their serial numbers, texts as they are (blanks and all, a
// text "5" stays text), errors as errors.
scrivlet::FormulaValue formulaValue(const razad::CellValue& value, const razad::DateEpoch& epoch) {
    using Kind = razad::CellValue::Kind;
    using scrivlet::FormulaValue;
    switch (value.kind()) {
    case Kind::integer:
    case Kind::number: return FormulaValue::number(*value.doubleValue());
    case Kind::boolean: return FormulaValue::boolean(*value.boolValue());
    case Kind::date:
    case Kind::time:
    case Kind::duration:
        if (const std::optional<double> serial = razad::serialOfCellValue(epoch, value))
            return FormulaValue::number(*serial);
        break;
    case Kind::error:
        // Codes the engine has no value for (#SPILL!, #CALC!) still are errors.
        return FormulaValue::error(scrivlet::formulaErrorFromDisplayText(QString::fromStdString(*value.errorCode()))
                                       .value_or(scrivlet::FormulaError::value));
    case Kind::formula:
        if (const razad::CellValue* cached = value.cachedValue())
            return formulaValue(*cached, epoch);
        return FormulaValue::blank();
    case Kind::text:
    case Kind::richText: break;
    }
    return FormulaValue::string(cellDisplayText(value));
}

// The value of a live result as the model holds it, for showing and for saving.
std::optional<razad::CellValue> modelValue(const scrivlet::FormulaValue& value) {
    switch (value.kind()) {
    case scrivlet::FormulaValue::Kind::number: {
        // A whole number is an integer, as typed ones are: "2" in delimited
        // text, never "2.0".
        const double number = value.numberValue();
        if (std::trunc(number) == number && std::fabs(number) <= kLargestExactInteger)
            return razad::CellValue::integer(std::int64_t(number));
        return razad::CellValue::fromDouble(number);
    }
    case scrivlet::FormulaValue::Kind::string: return razad::CellValue::text(value.stringValue().toStdString());
    case scrivlet::FormulaValue::Kind::boolean: return razad::CellValue::boolean(value.booleanValue());
    case scrivlet::FormulaValue::Kind::error: return razad::CellValue::error(value.asText().toStdString());
    case scrivlet::FormulaValue::Kind::blank: break;
    }
    return std::nullopt;
}

// The stored cells of a sheet as the engine reads them. A formula brings its
// cached result, which stands in for it where the engine cannot evaluate it.
sf::PlacedSheet placedSheet(const razad::Sheet& sheet, const razad::DateEpoch& epoch,
                            std::vector<razad::CellRef>& formulas) {
    sf::PlacedSheet placed;
    placed.name = QString::fromStdString(sheet.name);
    placed.cells.reserve(sheet.cellStorage().size());
    for (const auto& [ref, cell] : sheet.cellStorage()) {
        const razad::OptionalCellValue& value = cell.value();
        if (!value)
            continue;
        sf::Cell content;
        if (value->kind() == razad::CellValue::Kind::formula) {
            std::optional<scrivlet::FormulaValue> cached;
            if (value->cachedValue())
                cached = formulaValue(*value->cachedValue(), epoch);
            content = sf::Cell::formula(storedFormula(*value), std::move(cached));
            formulas.push_back(ref);
        } else {
            content = sf::Cell::value(formulaValue(*value, epoch));
        }
        placed.cells.push_back({ref.row - 1, ref.column - 1, std::move(content)});
    }
    return placed;
}

}  // namespace

std::int64_t SpreadsheetBuffer::storedCellCount() const {
    std::int64_t count = 0;
    for (const razad::Sheet& sheet : contents().workbook.sheets)
        count += std::int64_t(sheet.cellStorage().size());
    return count;
}

std::vector<std::vector<SpreadsheetBuffer::FormulaResult>> SpreadsheetBuffer::formulaResults() const {
    std::vector<sf::PlacedSheet> sheets;
    std::vector<std::vector<razad::CellRef>> formulas(std::size_t(contents().workbook.sheets.size()));
    sheets.reserve(std::size_t(contents().workbook.sheets.size()));
    for (std::int64_t s = 0; s < contents().workbook.sheets.size(); ++s)
        sheets.push_back(placedSheet(contents().workbook.sheets[s], contents().workbook.epoch, formulas[std::size_t(s)]));
    const std::vector<std::vector<sf::CellResult>> values = sf::evaluateCells(sheets);

    std::vector<std::vector<FormulaResult>> results(sheets.size());
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        results[s].reserve(formulas[s].size());
        for (std::size_t i = 0; i < sheets[s].cells.size(); ++i) {
            if (sheets[s].cells[i].cell.kind() != sf::Cell::Kind::formula)
                continue;
            const sf::CellResult& result = values[s][i];
            const razad::CellRef ref{sheets[s].cells[i].row + 1, sheets[s].cells[i].column + 1};
            // A formula the engine cannot evaluate keeps the file's result;
            // without one it shows the engine's error, and saves none.
            const bool hasCache = sheets[s].cells[i].cell.cachedResult().has_value();
            if (!result.evaluated && hasCache)
                continue;
            results[s].push_back({ref, modelValue(result.value), result.evaluated});
        }
    }
    return results;
}

void SpreadsheetBuffer::evaluate() {
    // Stored cells, not the area they span: one far-away cell costs one cell.
    const bool live = storedCellCount() <= kLiveCellLimit;
    QHash<QString, QString> cache;
    QHash<QString, double> numbers;
    std::vector<std::vector<FormulaResult>> results;
    if (live) {
        results = formulaResults();
        for (std::size_t s = 0; s < results.size(); ++s) {
            for (const FormulaResult& result : results[s]) {
                const QString key = displayCacheKey(std::int64_t(s), result.ref.row, result.ref.column);
                cache.insert(key, result.value ? cellDisplayText(*result.value) : QString());
                if (result.value && result.value->isNumeric())
                    numbers.insert(key, *result.value->doubleValue());
            }
        }
    }
    // Paused, the maps stay empty: every text then comes from the stored
    // value, as the file computed it (displayText below), so an edit of a
    // large workbook costs no walk over all of its cells.
    const std::optional<QString> note =
        live ? std::nullopt
             : std::optional<QString>(QStringLiteral("Live formulas pause above %1 cells; showing cached values.")
                                          .arg(kLiveCellLimit));
    evaluationNote_ = note;
    canLiveEvaluate_ = live;
    displayCache_ = std::move(cache);
    liveNumbers_ = std::move(numbers);
    contents().liveResults = std::move(results);
    emit evaluationChanged();
}

razad::Workbook SpreadsheetBuffer::workbookWithResults() const {
    // Paused, the values are computed once here: a file must not carry
    // results its edits made stale.
    const std::vector<std::vector<FormulaResult>> computed =
        canLiveEvaluate_ ? std::vector<std::vector<FormulaResult>>() : formulaResults();
    const auto& results = canLiveEvaluate_ ? contents().liveResults : computed;
    razad::Workbook workbook = contents().workbook;
    const auto& writable = razad::CellValue::knownErrorCodes();
    for (std::size_t s = 0; s < results.size() && std::int64_t(s) < workbook.sheets.size(); ++s) {
        // The new formula values, each with the result a file can hold: none
        // for a formula the engine cannot evaluate or for the engine's own
        // errors (#CYCLE!, #ERROR!), which no other program reads.
        std::vector<std::pair<razad::CellRef, razad::CellValue>> changed;
        const razad::Sheet& sheet = workbook.sheets[std::int64_t(s)];
        for (const FormulaResult& result : results[s]) {
            const std::optional<razad::CellValue> stored = sheet.value(result.ref.row, result.ref.column);
            if (!stored || stored->kind() != razad::CellValue::Kind::formula)
                continue;
            std::optional<razad::CellValue> cached = result.evaluated ? result.value : std::nullopt;
            if (cached && cached->kind() == razad::CellValue::Kind::error && !writable.contains(*cached->errorCode()))
                cached.reset();
            const razad::CellValue* before = stored->cachedValue();
            if (cached ? (before && *before == *cached) : !before)
                continue;
            changed.emplace_back(result.ref, razad::CellValue::formula(*stored->formulaExpr(), std::move(cached)));
        }
        if (changed.empty())
            continue;
        workbook.sheets.modify(std::int64_t(s), [&](razad::Sheet& target) {
            for (auto& [ref, value] : changed)
                target.setValue(std::move(value), ref.row, ref.column);
        });
    }
    return workbook;
}

std::optional<double> SpreadsheetBuffer::shownNumber(std::int64_t row, std::int64_t column) const {
    if (row < 1 || column < 1 || isCoveredByMerge(row, column))
        return std::nullopt;
    const QString key = displayCacheKey(activeSheetIndex_, row, column);
    if (const auto found = liveNumbers_.constFind(key); found != liveNumbers_.constEnd())
        return *found;
    if (displayCache_.contains(key))
        return std::nullopt;
    const std::optional<razad::CellValue> value = activeSheet().value(row, column);
    if (!value)
        return std::nullopt;
    // Looks through a formula to its stored result.
    return value->doubleValue();
}

QString SpreadsheetBuffer::displayText(std::int64_t row, std::int64_t column) const {
    if (isCoveredByMerge(row, column))
        return QString();
    if (const auto found = displayCache_.constFind(displayCacheKey(activeSheetIndex_, row, column));
        found != displayCache_.constEnd())
        return *found;
    if (row < 1 || column < 1)
        return QString();
    // A formula's stored result, else its own text; a value its text.
    const std::optional<razad::CellValue> value = activeSheet().value(row, column);
    return value ? cellDisplayText(*value) : QString();
}

QString SpreadsheetBuffer::inputText(std::int64_t row, std::int64_t column) const {
    if (row < 1 || column < 1)
        return QString();
    const std::optional<razad::CellValue> value = activeSheet().value(row, column);
    if (!value)
        return QString();
    if (value->kind() == razad::CellValue::Kind::formula)
        return QLatin1Char('=') + storedFormula(*value);
    return QString::fromStdString(value->displayText());
}

bool SpreadsheetBuffer::isCoveredByMerge(std::int64_t row, std::int64_t column) const {
    for (const razad::CellRange& range : activeSheet().merges()) {
        if (row < range.minRow || row > range.maxRow || column < range.minColumn || column > range.maxColumn)
            continue;
        return !(row == range.minRow && column == range.minColumn);
    }
    return false;
}

SpreadsheetBuffer::Window SpreadsheetBuffer::boundedWindow(Window window) {
    window.firstRow = std::clamp<std::int64_t>(window.firstRow, 1, kMaxRow);
    window.firstColumn = std::clamp<std::int64_t>(window.firstColumn, 1, kMaxColumn);
    window.lastRow = std::clamp<std::int64_t>(window.lastRow, window.firstRow, kMaxRow);
    window.lastColumn = std::clamp<std::int64_t>(window.lastColumn, window.firstColumn, kMaxColumn);
    const std::int64_t width =
        std::min<std::int64_t>(window.lastColumn - window.firstColumn + 1, kMaxDisplayCells);
    window.lastColumn = window.firstColumn + width - 1;
    const std::int64_t rows = std::max<std::int64_t>(kMaxDisplayCells / width, 1);
    window.lastRow = std::min(window.lastRow, window.firstRow + rows - 1);
    return window;
}

std::vector<QStringList> SpreadsheetBuffer::displayValues(const std::optional<QString>& sheetName,
                                                         std::int64_t firstRow, std::int64_t firstColumn,
                                                         std::int64_t lastRow, std::int64_t lastColumn) const {
    std::int64_t index = -1;
    if (sheetName) {
        for (std::int64_t i = 0; i < contents().workbook.sheets.size(); ++i) {
            if (QString::fromStdString(contents().workbook.sheets[i].name).compare(*sheetName, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        }
    } else {
        index = activeSheetIndex_;
    }
    if (index < 0 || index >= contents().workbook.sheets.size() || firstRow > lastRow || firstColumn > lastColumn)
        return {};
    const razad::Sheet& sheet = contents().workbook.sheets[index];
    const Window window = boundedWindow({firstRow, firstColumn, lastRow, lastColumn});
    std::vector<QStringList> rows;
    rows.reserve(std::size_t(window.lastRow - window.firstRow + 1));
    for (std::int64_t row = window.firstRow; row <= window.lastRow; ++row) {
        QStringList texts;
        texts.reserve(qsizetype(window.lastColumn - window.firstColumn + 1));
        for (std::int64_t column = window.firstColumn; column <= window.lastColumn; ++column) {
            if (const auto found = displayCache_.constFind(displayCacheKey(index, row, column));
                found != displayCache_.constEnd()) {
                texts.append(*found);
                continue;
            }
            const std::optional<razad::CellValue> value = sheet.value(row, column);
            texts.append(value ? cellDisplayText(*value) : QString());
        }
        rows.push_back(std::move(texts));
    }
    return rows;
}

}  // namespace orvel

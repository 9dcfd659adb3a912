// The formula pass and the texts the grid, the formula bar and the agent read.
#include "OrvelBramil/SpreadsheetTab/CellText.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"

#include "RazadUved/Formulas/FormulaPrinter.h"

#include "ScrivletCore/Formula/SpreadsheetFormulas.h"

#include <algorithm>

namespace orvel {

namespace sf = scrivlet::SpreadsheetFormulas;

namespace {

constexpr qint64 kPrecisionRounding = 4;

QString storedFormula(const razad::CellValue& formula) {
    return QString::fromStdString(razad::storedFormulaText(razad::SheetFormat::xlsx, *formula.formulaExpr()));
}

// The grid the evaluator reads: R × C of the sheet (at least 1 × 1), filled
// from the stored cells only, so a sparse sheet costs its cells plus the grid.
sf::Sheet formulaSheet(const razad::Sheet& sheet, std::int64_t rows, std::int64_t columns) {
    sf::Sheet grid;
    grid.name = QString::fromStdString(sheet.name);
    grid.cells.assign(std::size_t(rows), std::vector<sf::Cell>(std::size_t(columns)));
    for (const auto& [ref, cell] : sheet.primaryTable().cells()) {
        const std::optional<razad::CellValue>& value = cell.value();
        if (!value || ref.row > rows || ref.column > columns)
            continue;
        sf::Cell& slot = grid.cells[std::size_t(ref.row - 1)][std::size_t(ref.column - 1)];
        slot = value->kind() == razad::CellValue::Kind::formula ? sf::Cell::formula(storedFormula(*value))
                                                                 : sf::Cell::literal(cellDisplayText(*value));
    }
    return grid;
}

}  // namespace

void SpreadsheetBuffer::evaluate() {
    // The grid cells of every sheet, counted before anything is built: one
    // far-away cell must not make a grid of billions.
    std::int64_t count = 0;
    bool live = true;
    for (const razad::Sheet& sheet : workbook_.sheets) {
        const std::int64_t rows = std::max<std::int64_t>(sheet.maxRow(), 1);
        const std::int64_t columns = std::max<std::int64_t>(sheet.maxColumn(), 1);
        std::int64_t cells = 0;
        if (__builtin_mul_overflow(rows, columns, &cells) || __builtin_add_overflow(count, cells, &count) ||
            count > kLiveCellLimit) {
            live = false;
            break;
        }
    }

    // Paused, the map stays empty: every text then comes from the stored
    // value, as the file computed it (displayText below), so an edit of a
    // large workbook costs no walk over all of its cells.
    QHash<QString, QString> cache;
    if (live) {
        std::vector<sf::Sheet> sheets;
        sheets.reserve(std::size_t(workbook_.sheets.size()));
        for (const razad::Sheet& sheet : workbook_.sheets)
            sheets.push_back(formulaSheet(sheet, std::max<std::int64_t>(sheet.maxRow(), 1),
                                          std::max<std::int64_t>(sheet.maxColumn(), 1)));
        const sf::Results results = sf::evaluate(sheets, kPrecisionRounding);
        for (std::size_t s = 0; s < results.size(); ++s) {
            const razad::Sheet& sheet = workbook_.sheets[std::int64_t(s)];
            for (std::size_t r = 0; r < results[s].size(); ++r) {
                for (std::size_t c = 0; c < results[s][r].size(); ++c) {
                    const sf::DisplayValue& shown = results[s][r][c];
                    const std::int64_t row = std::int64_t(r + 1);
                    const std::int64_t column = std::int64_t(c + 1);
                    QString text = shown.text;
                    if (shown.isBlank || text.isEmpty()) {
                        const std::optional<razad::CellValue> value = sheet.value(row, column);
                        if (!value)
                            continue;
                        // The evaluator had nothing to say: a formula shows the
                        // file's own result, if any; a value its own text.
                        if (value->kind() != razad::CellValue::Kind::formula)
                            text = shown.isBlank ? cellDisplayText(*value) : text;
                        else if (value->cachedValue())
                            text = cellDisplayText(*value->cachedValue());
                        else if (shown.isBlank)
                            continue;
                    }
                    cache.insert(displayCacheKey(std::int64_t(s), row, column), text);
                }
            }
        }
    }

    const std::optional<QString> note =
        live ? std::nullopt
             : std::optional<QString>(QStringLiteral("Live formulas pause above %1 cells; showing cached values.")
                                          .arg(kLiveCellLimit));
    evaluationNote_ = note;
    canLiveEvaluate_ = live;
    displayCache_ = std::move(cache);
    emit evaluationChanged();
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
        for (std::int64_t i = 0; i < workbook_.sheets.size(); ++i) {
            if (QString::fromStdString(workbook_.sheets[i].name).compare(*sheetName, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        }
    } else {
        index = activeSheetIndex_;
    }
    if (index < 0 || index >= workbook_.sheets.size() || firstRow > lastRow || firstColumn > lastColumn)
        return {};
    const razad::Sheet& sheet = workbook_.sheets[index];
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

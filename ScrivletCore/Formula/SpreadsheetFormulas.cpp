/*
 * Computes the values of spreadsheet grids by translating the caller's cells into a workbook and
 * asking a fresh evaluator for them. contentOf() is the one place where a cell becomes engine
 * content, for full grids and for placed cells alike. Grid results then pass through
 * cellDisplay(), which chooses between a literal's own text and a rounded value, while placed
 * cells get their values back unrounded. The order in which cells are asked for is part of the
 * behaviour, and the three evaluating functions keep to the same one: sheet, row, column.
 */
#include "ScrivletCore/Formula/SpreadsheetFormulas.h"

#include "ScrivletCore/Formula/FormulaEvaluator.h"
#include "ScrivletCore/Formula/FormulaFunctions.h"
#include "ScrivletCore/Formula/FormulaParser.h"
#include "ScrivletCore/Formula/FormulaText.h"

#include <algorithm>
#include <limits>

namespace scrivlet::SpreadsheetFormulas {

namespace {

// The length of the longest row, and 0 for a sheet without rows.
size_t widthOf(const Sheet& sheet) {
    size_t width = 0;
    for (const auto& row : sheet.cells)
        width = std::max(width, row.size());
    return width;
}

// What cell (row, column) shows. A literal number keeps its own text ("007",
// "50%", "1234567"): the tab hands in what its number formats made of the
// value, and only computed results are rounded for display.
DisplayValue cellDisplay(const Sheet& sheet, qint64 s, qint64 row, qint64 column, FormulaEvaluator& evaluator,
                         qint64 precisionRounding) {
    const FormulaValue value = evaluator.value(s, row, column);
    // The evaluator's rows are padded but the caller's are not, so the column must be checked
    // against the real row before its text is read. A typed number is not a literal here and takes
    // the rounded path.
    const auto& cells = sheet.cells[size_t(row)];
    if (value.isNumber() && size_t(column) < cells.size() && cells[size_t(column)].kind() == Cell::Kind::literal)
        return {formula_text::trimmed(cells[size_t(column)].text()).toString(), false, false};
    return displayValue(value, precisionRounding);
}

// What the engine reads for one cell. A formula it cannot evaluate becomes its
// cached result when it has one: the value the file computed stands in for it,
// also in the formulas that refer to it. `evaluated` says which it was.
FormulaWorkbook::Content contentOf(const Cell& cell, bool* evaluated = nullptr) {
    if (evaluated)
        *evaluated = true;
    switch (cell.kind()) {
    case Cell::Kind::literal:
        return FormulaWorkbook::Content::literal(FormulaValue::fromCellText(cell.text()));
    case Cell::Kind::value:
        return FormulaWorkbook::Content::literal(cell.typedValue());
    case Cell::Kind::formula: {
        std::optional<FormulaExpression> expression = FormulaParser::parseExpression(cell.text());
        if (!expression || !FormulaFunctions::knowsEveryFunction(*expression)) {
            if (evaluated)
                *evaluated = false;
            // Without a cached result the formula falls through to the engine with whatever was
            // parsed, and its error becomes the cell's value.
            if (cell.cachedResult())
                return FormulaWorkbook::Content::literal(*cell.cachedResult());
        }
        return FormulaWorkbook::Content::formula(std::move(expression));
    }
    case Cell::Kind::blank:
        break;
    }
    return {};
}

FormulaEvaluator makeEvaluator(const std::vector<Sheet>& sheets, qint64 precisionRounding) {
    FormulaWorkbook workbook;
    workbook.sheets.reserve(sheets.size());
    // Sheets keep their order, so an index into the caller's list is also the evaluator's sheet
    // index.
    for (const Sheet& sheet : sheets)
        workbook.sheets.push_back(makeFormulaSheet(sheet));
    return FormulaEvaluator(std::move(workbook), precisionRounding);
}

}  // namespace

qint64 cellCount(const std::vector<Sheet>& sheets) {
    qint64 total = 0;
    for (const Sheet& sheet : sheets) {
        qint64 cells = 0;
        // Either overflow gives the largest count, so canEvaluate() refuses such sheets instead of
        // seeing a wrapped small number. Rows of 3 and 5 cells count as 2 × 5 = 10, not 8.
        if (__builtin_mul_overflow(qint64(sheet.cells.size()), qint64(widthOf(sheet)), &cells) ||
            __builtin_add_overflow(total, cells, &total))
            return std::numeric_limits<qint64>::max();
    }
    return total;
}

bool canEvaluate(const std::vector<Sheet>& sheets) { return cellCount(sheets) <= maxCells; }

FormulaWorkbook::Sheet makeFormulaSheet(const Sheet& sheet) {
    const size_t width = widthOf(sheet);
    FormulaWorkbook::Sheet out{sheet.name, {}, {}};
    out.cells.reserve(sheet.cells.size());
    for (const auto& row : sheet.cells) {
        std::vector<FormulaWorkbook::Content> cells;
        cells.reserve(width);
        for (const Cell& cell : row)
            cells.push_back(contentOf(cell));
        // Added entries are default contents, that is blank literals. The grid becomes
        // rectangular, which evaluate() and the bounds check of evaluateFormula() count on.
        cells.resize(width);
        out.cells.push_back(std::move(cells));
    }
    return out;
}

DisplayValue displayValue(const FormulaValue& value, qint64 precisionRounding) {
    const FormulaValue rounded = FormulaEvaluator::roundNumber(value, precisionRounding);
    return {rounded.asText(), rounded.isError(), rounded.isBlank()};
}

Results evaluate(const std::vector<Sheet>& sheets, qint64 precisionRounding) {
    FormulaEvaluator evaluator = makeEvaluator(sheets, precisionRounding);
    Results results;
    results.reserve(sheets.size());
    for (size_t s = 0; s < sheets.size(); ++s) {
        // The loops run over the padded grid, not the caller's, so a short row still yields a
        // blank entry for each missing column.
        const auto& grid = evaluator.workbook().sheets[s].cells;
        std::vector<std::vector<DisplayValue>> rows;
        rows.reserve(grid.size());
        for (size_t r = 0; r < grid.size(); ++r) {
            std::vector<DisplayValue> row;
            row.reserve(grid[r].size());
            for (size_t c = 0; c < grid[r].size(); ++c)
                row.push_back(cellDisplay(sheets[s], qint64(s), qint64(r), qint64(c), evaluator, precisionRounding));
            rows.push_back(std::move(row));
        }
        results.push_back(std::move(rows));
    }
    return results;
}

std::optional<DisplayValue> evaluateFormula(QStringView formula, qint64 row, qint64 column,
                                            const std::vector<Sheet>& sheets, qint64 sheetIndex,
                                            qint64 precisionRounding) {
    // The formula text is a gate: what gets computed below is the cell as it stands in the sheets,
    // even if its text differs.
    if (!isSupportedFormula(formula) || sheetIndex < 0 || size_t(sheetIndex) >= sheets.size())
        return std::nullopt;
    const Sheet& target = sheets[size_t(sheetIndex)];
    // The column is measured against the longest row, so a position past the end of a short row is
    // accepted and shows as blank.
    if (row < 0 || column < 0 || size_t(row) >= target.cells.size() || size_t(column) >= widthOf(target))
        return std::nullopt;
    // Cells are asked for in the order evaluate() asks, up to the target, so that
    // a cycle guarded by IFERROR or IF resolves as it does there.
    FormulaEvaluator evaluator = makeEvaluator(sheets, precisionRounding);
    for (qint64 s = 0; s <= sheetIndex; ++s) {
        const auto& grid = evaluator.workbook().sheets[size_t(s)].cells;
        for (qint64 r = 0; r < qint64(grid.size()); ++r) {
            for (qint64 c = 0; c < qint64(grid[size_t(r)].size()); ++c) {
                if (s == sheetIndex && r == row && c == column)
                    return cellDisplay(sheets[size_t(s)], s, r, c, evaluator, precisionRounding);
                // The value is dropped; the call is made so that the evaluator has met the earlier
                // cells by the time it reaches the target.
                evaluator.value(s, r, c);
            }
        }
    }
    // The checks at the top place the target inside the padded grid, so the loops return before
    // they run out.
    return std::nullopt;
}

std::vector<std::vector<CellResult>> evaluateCells(const std::vector<PlacedSheet>& sheets) {
    FormulaWorkbook workbook;
    std::vector<std::vector<CellResult>> results(sheets.size());
    workbook.sheets.reserve(sheets.size());
    for (size_t s = 0; s < sheets.size(); ++s) {
        FormulaWorkbook::Sheet sheet{sheets[s].name, {}, {}};
        sheet.placed.reserve(sheets[s].cells.size());
        // Sized before the loop because contentOf() writes the evaluated flag straight into its
        // entry.
        results[s].resize(sheets[s].cells.size());
        for (size_t i = 0; i < sheets[s].cells.size(); ++i) {
            const PlacedCell& cell = sheets[s].cells[i];
            sheet.placed.push_back({cell.row, cell.column, contentOf(cell.cell, &results[s][i].evaluated)});
        }
        workbook.sheets.push_back(std::move(sheet));
    }
    FormulaEvaluator evaluator(std::move(workbook), 0);
    for (size_t s = 0; s < sheets.size(); ++s) {
        const std::vector<PlacedCell>& cells = sheets[s].cells;
        std::vector<size_t> order(cells.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Positions in the list are sorted, not the cells, so values land in the order given:
        // cells at (2,0), (0,1), (0,0) are asked for as 2, 1, 0. Two entries for one position keep
        // their order and both receive the value of that position.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return cells[a].row != cells[b].row ? cells[a].row < cells[b].row : cells[a].column < cells[b].column;
        });
        for (const size_t i : order)
            results[s][i].value = evaluator.value(qint64(s), cells[i].row, cells[i].column);
    }
    return results;
}

bool isSupportedFormula(QStringView formula) { return FormulaParser::parse(formula).has_value(); }

QString columnName(qint64 column) {
    if (column < 0)
        return QString();
    QString letters;
    // Unsigned, so that the largest index does not overflow on the way.
    for (quint64 n = quint64(column) + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + char16_t((n - 1) % 26)));
    return letters;
}

}  // namespace scrivlet::SpreadsheetFormulas

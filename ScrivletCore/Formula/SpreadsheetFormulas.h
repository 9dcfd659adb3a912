#pragma once

// Live values for the spreadsheet tab: the tab hands in every sheet as a grid of
// cell texts and gets back, per sheet, row and column, the text to show. No
// state between calls: each call builds its own evaluator, so calls may run on
// any thread at once. Nothing fails or throws.

#include "ScrivletCore/Formula/FormulaWorkbook.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace scrivlet::SpreadsheetFormulas {

class Cell {
public:
    enum class Kind { literal, formula, blank, value };

    Cell() = default;
    // A value as text: a number, TRUE or FALSE in any letter case, or any other text.
    static Cell literal(QString text) { return Cell(Kind::literal, std::move(text)); }
    // The formula's text without the leading "=".
    static Cell formula(QString text) { return Cell(Kind::formula, std::move(text)); }
    // The same with the result its file holds, which the cell takes instead
    // when the engine cannot evaluate the formula (it does not parse, or it
    // calls a function outside the library).
    static Cell formula(QString text, std::optional<FormulaValue> cached) {
        Cell cell(Kind::formula, std::move(text));
        cell.cached_ = std::move(cached);
        return cell;
    }
    static Cell blank() { return {}; }
    // A typed value, taken as it is: a text stays text, blanks and all, even
    // when it reads as a number.
    static Cell value(FormulaValue value) {
        Cell cell(Kind::value, QString());
        cell.value_ = std::move(value);
        return cell;
    }

    Kind kind() const noexcept { return kind_; }
    const QString& text() const noexcept { return text_; }
    const FormulaValue& typedValue() const noexcept { return value_; }
    const std::optional<FormulaValue>& cachedResult() const noexcept { return cached_; }

    friend bool operator==(const Cell&, const Cell&) = default;

private:
    Cell(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_ = Kind::blank;
    QString text_;
    FormulaValue value_;
    std::optional<FormulaValue> cached_;
};

struct Sheet {
    QString name;
    // Row 0 first, column 0 first within a row; rows may differ in length.
    std::vector<std::vector<Cell>> cells;

    friend bool operator==(const Sheet&, const Sheet&) = default;
};

struct DisplayValue {
    QString text;          // what the grid shows
    bool isError = false;  // the value is a formula error
    bool isBlank = false;  // nothing to show

    friend bool operator==(const DisplayValue&, const DisplayValue&) = default;
};

// Per sheet, per row, per column; every row of a sheet as long as its longest row.
using Results = std::vector<std::vector<std::vector<DisplayValue>>>;

// The largest cellCount() the caller evaluates live.
inline constexpr qint64 maxCells = 50000;

// Over the sheets: rows × the longest row's length.
qint64 cellCount(const std::vector<Sheet>& sheets);
// cellCount() ≤ maxCells.
bool canEvaluate(const std::vector<Sheet>& sheets);
// Every cell of every sheet. Computed numbers are rounded to precisionRounding
// + 1 significant digits for display; a literal number shows its own text
// without surrounding blanks ("007", "12.50%"), while formulas read its value.
// Does not look at maxCells.
Results evaluate(const std::vector<Sheet>& sheets, qint64 precisionRounding);
// The display value of cell (row, column) of sheet `sheetIndex` as the sheets
// stand, when `formula` is a supported formula; none for an unsupported
// formula or a position outside the grid. The formula is only checked.
std::optional<DisplayValue> evaluateFormula(QStringView formula, qint64 row, qint64 column,
                                            const std::vector<Sheet>& sheets, qint64 sheetIndex,
                                            qint64 precisionRounding);
// Whether the text parses as a formula whose top level is not a comparison.
bool isSupportedFormula(QStringView formula);
// A, B, …, Z, AA, …; the empty text for a negative index.
QString columnName(qint64 column);

// A cell at a zero-based position: a sheet handed in by its stored cells
// rather than by rows.
struct PlacedCell {
    qint64 row = 0;
    qint64 column = 0;
    Cell cell;
};

struct PlacedSheet {
    QString name;
    std::vector<PlacedCell> cells;  // any order; positions not negative
};

struct CellResult {
    // Not rounded; a formula whose result is blank gives 0.
    FormulaValue value;
    // False for a formula the engine cannot evaluate: the value is then its
    // cached result, or the engine's error ("#NAME?", "#ERROR!") without one.
    bool evaluated = true;
};

// The value of every placed cell, per sheet, in the order given. Formulas are
// asked for sheet by sheet, row by row, left to right, as evaluate() asks.
// The work grows with the cells given, not with the area they span.
std::vector<std::vector<CellResult>> evaluateCells(const std::vector<PlacedSheet>& sheets);

// The workbook sheet of a grid: literals read as FormulaValue::fromCellText,
// formulas parsed once (a comparison may stand at the top level), rows padded
// with blanks to the longest row.
FormulaWorkbook::Sheet makeFormulaSheet(const Sheet& sheet);
// The shown form of a value after rounding to precisionRounding + 1 digits.
DisplayValue displayValue(const FormulaValue& value, qint64 precisionRounding);

}  // namespace scrivlet::SpreadsheetFormulas

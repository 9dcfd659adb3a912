#pragma once

// Computes the cells of one workbook: formula cells on demand, each at most
// once (results are kept for the evaluator's life), references into other cells
// and sheets, ranges of up to 100,000 cells, the operators of the formula
// language, and "#CYCLE!" for a cell whose evaluation needs itself. Function
// calls go to FormulaFunctions, which calls back for its arguments.
//
// Nothing is thrown: every problem is an error value that travels through
// operators and most functions. References outside the stored grid are blank.
// Chains of references of any length are followed without exhausting the stack:
// when the nesting grows deep, the deepest pending cell is set aside, computed
// first on an explicit stack, and the cells waiting for it are computed again,
// with the same cells in progress as before, so results and cycle detection are
// those of plain recursion. Nothing is cached from an abandoned attempt but the
// cells it finished before the nesting grew too deep.
//
// One thread at a time; a new workbook needs a new evaluator.

#include "ScrivletCore/Formula/FormulaExpression.h"
#include "ScrivletCore/Formula/FormulaValue.h"
#include "ScrivletCore/Formula/FormulaWorkbook.h"

#include <QStringView>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace scrivlet {

class FormulaEvaluator {
public:
    // The values of a range, row by row from the top, each row left to right;
    // never empty.
    struct Block {
        qint64 rowCount = 0;
        qint64 columnCount = 0;
        std::vector<FormulaValue> values;
    };
    using Operand = std::variant<FormulaValue, Block>;

    static constexpr qint64 maxRangeCells = 100000;

    FormulaEvaluator(FormulaWorkbook workbook, qint64 precisionRounding);
    FormulaEvaluator(const FormulaEvaluator&) = delete;
    FormulaEvaluator& operator=(const FormulaEvaluator&) = delete;

    const FormulaWorkbook& workbook() const noexcept { return workbook_; }
    qint64 precisionRounding() const noexcept { return precisionRounding_; }

    // The value of a cell; `sheet` indexes workbook().sheets. A formula cell whose
    // result is blank gives 0; a cell beyond the grid is blank.
    FormulaValue value(qint64 sheet, qint64 row, qint64 column);
    // value() rounded to precisionRounding() + 1 significant digits (roundNumber).
    FormulaValue roundedValue(qint64 sheet, qint64 row, qint64 column);
    // An expression on `sheet` (the sheet that references without a name mean).
    Operand evaluate(const FormulaExpression& expression, qint64 sheet);
    // evaluate(), with a block of one cell reduced to its value and any larger
    // block to #VALUE!.
    FormulaValue scalarValue(const FormulaExpression& expression, qint64 sheet);

    // "+", "-", "*", "/", "^", "&" and the comparisons; the left error wins, then the right one.
    static FormulaValue applyBinary(QStringView op, const FormulaValue& left, const FormulaValue& right);
    // -1, 0 or 1: blank is the empty text beside texts and 0 otherwise; kinds
    // order number < text < boolean < error; numbers that agree (numbersAgree)
    // are equal; texts compare ignoring case; errors are all equal. Every
    // comparison operator and criterion compares through it.
    static int compareValues(const FormulaValue& left, const FormulaValue& right);
    // Whether two numbers are the same number as a person reads them, to about
    // 15 significant digits, as the spreadsheet programs compare: they differ
    // by less than 2^-48 of each. Zero agrees only with zero, and whole numbers
    // below 2^53 only with themselves. Arithmetic never rounds this way: only
    // comparisons do.
    static bool numbersAgree(double a, double b);
    // A number other than zero, infinity or NaN rounded half away from zero to
    // digits + 1 significant digits; any other value unchanged.
    static FormulaValue roundNumber(const FormulaValue& value, qint64 digits);
    // The first sheet whose name equals `name` ignoring letter case.
    std::optional<qint64> sheetIndex(QStringView name) const;

private:
    enum class State : std::uint8_t { unknown, inProgress, done };
    struct Slot {
        qint64 sheet = 0;
        qint64 row = 0;
        qint64 column = 0;
        size_t index = 0;
    };

    FormulaValue cellValue(qint64 sheet, qint64 row, qint64 column);
    // The value of the stored cell in `index`, at (sheet, row, column).
    FormulaValue slotValue(qint64 sheet, qint64 row, qint64 column, size_t index);
    // The slot holding (sheet, row, column), or none for an empty position.
    std::optional<size_t> slotOf(qint64 sheet, qint64 row, qint64 column) const;
    void indexSheet(qint64 sheet);
    Operand evaluateNode(const FormulaExpression& expression, qint64 sheet);
    FormulaValue binaryChain(const FormulaExpression& expression, qint64 sheet);
    Operand rangeBlock(const FormulaExpression& expression, qint64 sheet);
    std::optional<qint64> resolveSheet(const FormulaCellRef& ref, qint64 current) const;
    void finish(const Slot& slot, FormulaValue value);
    // After an attempt: whether it was abandoned, its chain then moved to pending_.
    bool setAside();
    void settlePending();
    template <typename Root>
    auto drive(Root root) -> decltype(root());

    FormulaWorkbook workbook_;
    qint64 precisionRounding_ = 0;
    // Every position that holds a cell gets a slot: sheet by sheet, each sorted
    // by row and then column. Rows are runs of slots; in a contiguous run the
    // columns follow each other, so a column is found by subtraction (the dense
    // rows of a table), else by a binary search (cells placed far apart).
    struct RowRun {
        qint64 row = 0;
        size_t begin = 0;
        size_t end = 0;
        bool contiguous = true;
    };
    std::vector<std::vector<RowRun>> rows_;  // per sheet, by row
    std::vector<const FormulaWorkbook::Content*> contents_;
    std::vector<qint64> columns_;
    std::vector<FormulaValue> cache_;
    std::vector<State> state_;

    bool active_ = false;
    int depth_ = 0;
    // Set when the nesting grew too deep: the current attempt is abandoned, its
    // callers return at once, and no new cell is entered until it is set aside.
    bool deferred_ = false;
    // Formula cells entered by the current native recursion, outermost first.
    std::vector<Slot> chain_;
    // Cells in progress that were set aside, to be computed from the last one back.
    std::vector<Slot> pending_;
};

}  // namespace scrivlet

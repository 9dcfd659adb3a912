/*
 * Evaluates formula cells by recursion over their expressions, with a cache and a bounded native
 * stack. The constructor flattens the stored cells into slots; contents_, columns_, cache_ and
 * state_ are parallel arrays over them. An outermost call to value() or evaluate() enters drive(),
 * which runs evaluateNode() and slotValue() in mutual recursion. When depth_ passes the limit,
 * deferred_ makes the attempt unwind, setAside() moves chain_ to pending_, settlePending()
 * finishes those cells, and the root runs again. What an attempt returns with deferred_ set must
 * be discarded. The static operators and comparisons use no evaluator state.
 */
#include "ScrivletCore/Formula/FormulaEvaluator.h"

#include "ScrivletCore/Formula/FormulaFunctions.h"
#include "ScrivletCore/Formula/FormulaText.h"

#include <algorithm>
#include <cmath>

namespace scrivlet {

namespace {

// Evaluation depth (expression levels, references included) beyond which the
// next formula cell is set aside instead of entered. A cell's own expression
// adds at most a few hundred levels to it, so the native stack stays well below
// a megabyte.
constexpr int deferDepth = 384;

// The largest double below one half: adding it rounds half away from zero
// without pushing values just below an integer plus one half over it.
constexpr double justBelowHalf = 0.49999999999999994;

FormulaValue scalarOf(FormulaEvaluator::Operand&& operand) {
    if (FormulaValue* v = std::get_if<FormulaValue>(&operand))
        return std::move(*v);
    FormulaEvaluator::Block& block = std::get<FormulaEvaluator::Block>(operand);
    if (block.values.size() == 1)
        return std::move(block.values.front());
    return FormulaValue::error(FormulaError::value);
}

enum class Op { add, subtract, multiply, divide, power, concat, eq, ne, lt, le, gt, ge, unknown };

// Names the operator for applyBinary(); a text outside the list gives unknown, which ends there as
// #VALUE! once both operands convert to numbers.
Op operatorOf(QStringView op) noexcept {
    if (op.size() == 1) {
        switch (op[0].unicode()) {
        case u'+':
            return Op::add;
        case u'-':
            return Op::subtract;
        case u'*':
            return Op::multiply;
        case u'/':
            return Op::divide;
        case u'^':
            return Op::power;
        case u'&':
            return Op::concat;
        case u'=':
            return Op::eq;
        case u'<':
            return Op::lt;
        case u'>':
            return Op::gt;
        default:
            return Op::unknown;
        }
    }
    if (op == u"<>")
        return Op::ne;
    if (op == u"<=")
        return Op::le;
    if (op == u">=")
        return Op::ge;
    return Op::unknown;
}

// Order of unlike kinds in compareValues(). Blanks have been replaced by then, so only errors
// reach the default.
int kindRank(FormulaValue::Kind k) noexcept {
    switch (k) {
    case FormulaValue::Kind::number:
        return 0;
    case FormulaValue::Kind::string:
        return 1;
    case FormulaValue::Kind::boolean:
        return 2;
    default:
        return 3;
    }
}

struct DepthGuard {
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    int& depth_;
};

}  // namespace

// contents_ holds pointers into workbook_, so the workbook is moved in before indexing and must
// not change afterwards. The cache and states are sized last, when every sheet has added its
// slots.
FormulaEvaluator::FormulaEvaluator(FormulaWorkbook workbook, qint64 precisionRounding)
    : workbook_(std::move(workbook)), precisionRounding_(precisionRounding) {
    rows_.resize(workbook_.sheets.size());
    for (size_t s = 0; s < workbook_.sheets.size(); ++s)
        indexSheet(qint64(s));
    cache_.resize(contents_.size());
    state_.assign(contents_.size(), State::unknown);
}

// Appends one sheet's cells to the shared slot arrays and records its rows as runs. Grid rows
// without cells get no run, and placed cells at a negative position are left out.
void FormulaEvaluator::indexSheet(qint64 s) {
    const FormulaWorkbook::Sheet& sheet = workbook_.sheets[size_t(s)];
    struct Entry {
        qint64 row;
        qint64 column;
        const FormulaWorkbook::Content* content;
    };
    std::vector<Entry> entries;
    size_t count = sheet.placed.size();
    for (const auto& row : sheet.cells)
        count += row.size();
    entries.reserve(count);
    for (size_t r = 0; r < sheet.cells.size(); ++r) {
        for (size_t c = 0; c < sheet.cells[r].size(); ++c)
            entries.push_back({qint64(r), qint64(c), &sheet.cells[r][c]});
    }
    for (const FormulaWorkbook::Placed& placed : sheet.placed) {
        if (placed.row >= 0 && placed.column >= 0)
            entries.push_back({placed.row, placed.column, &placed.content});
    }
    // The rows are in order already; placed cells are sorted in, and of a
    // position given twice the later one stays.
    const auto before = [](const Entry& a, const Entry& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    if (!sheet.placed.empty()) {
        // Stability matters: placed cells were added after the grid, so one at the same position
        // as a grid cell stays behind it and replaces it below.
        std::stable_sort(entries.begin(), entries.end(), before);
        std::vector<Entry> unique;
        unique.reserve(entries.size());
        for (const Entry& entry : entries) {
            if (!unique.empty() && !before(unique.back(), entry))
                unique.back() = entry;
            else
                unique.push_back(entry);
        }
        entries = std::move(unique);
    }

    std::vector<RowRun>& runs = rows_[size_t(s)];
    contents_.reserve(contents_.size() + entries.size());
    columns_.reserve(columns_.size() + entries.size());
    for (const Entry& entry : entries) {
        const size_t slot = contents_.size();
        if (runs.empty() || runs.back().row != entry.row)
            runs.push_back({entry.row, slot, slot, true});
        RowRun& run = runs.back();
        // The first test keeps a new run from being compared with the previous row's last column.
        // Columns 0, 1 and 4 clear the flag at 4, and lookups in that row then use a binary
        // search.
        if (run.end > run.begin && entry.column != columns_[run.end - 1] + 1)
            run.contiguous = false;
        run.end = slot + 1;
        contents_.push_back(entry.content);
        columns_.push_back(entry.column);
    }
}

std::optional<size_t> FormulaEvaluator::slotOf(qint64 sheet, qint64 row, qint64 column) const {
    const std::vector<RowRun>& runs = rows_[size_t(sheet)];
    const auto run = std::lower_bound(runs.begin(), runs.end(), row,
                                      [](const RowRun& r, qint64 wanted) { return r.row < wanted; });
    if (run == runs.end() || run->row != row)
        return std::nullopt;
    if (run->contiguous) {
        // With columns 2 to 5 in slots 10 to 13, column 4 has offset 2 and slot 12.
        const qint64 offset = column - columns_[run->begin];
        if (offset < 0 || offset >= qint64(run->end - run->begin))
            return std::nullopt;
        return run->begin + size_t(offset);
    }
    const auto first = columns_.begin() + std::ptrdiff_t(run->begin);
    const auto last = columns_.begin() + std::ptrdiff_t(run->end);
    const auto found = std::lower_bound(first, last, column);
    if (found == last || *found != column)
        return std::nullopt;
    return size_t(found - columns_.begin());
}

// Repeats the root computation until an attempt ends without being abandoned. Each round first
// settles every cell set aside, so the next attempt finds them in the cache and gets further.
// active_ marks the loop as running, and Reset clears it on any exit.
template <typename Root>
auto FormulaEvaluator::drive(Root root) -> decltype(root()) {
    active_ = true;
    struct Reset {
        FormulaEvaluator* e;
        ~Reset() { e->active_ = false; }
    } reset{this};
    for (;;) {
        auto result = root();
        if (!setAside())
            return result;
        settlePending();
    }
}

// Must run only after the attempt has fully unwound, since it clears chain_ and depth_, which live
// calls still use.
bool FormulaEvaluator::setAside() {
    depth_ = 0;
    if (!deferred_)
        return false;
    // The cells entered so far stay in progress and wait on the explicit stack,
    // the deepest last.
    deferred_ = false;
    pending_.insert(pending_.end(), chain_.begin(), chain_.end());
    chain_.clear();
    return true;
}

// Works from the deepest cell back. The expression is evaluated directly rather than through
// slotValue(), which would report a cycle for a cell already in progress. If this attempt is
// abandoned too, its own chain lands on top and is settled first; the cell stays on the stack and
// is tried again.
void FormulaEvaluator::settlePending() {
    while (!pending_.empty()) {
        // A copy, because setAside() may grow pending_ and move its elements.
        const Slot slot = pending_.back();
        const FormulaExpression& expression = *contents_[slot.index]->expression();
        FormulaValue v = scalarOf(evaluateNode(expression, slot.sheet));
        if (setAside())
            continue;
        pending_.pop_back();
        finish(slot, std::move(v));
    }
}

// A call made while an evaluation is running joins that attempt: a second loop would move the
// outer cells' chain to pending_ in mid-evaluation.
FormulaValue FormulaEvaluator::value(qint64 sheet, qint64 row, qint64 column) {
    if (!active_)
        return drive([&] { return cellValue(sheet, row, column); });
    return cellValue(sheet, row, column);
}

// Only the returned copy is rounded; the cache and the formulas that read it keep full precision.
FormulaValue FormulaEvaluator::roundedValue(qint64 sheet, qint64 row, qint64 column) {
    return roundNumber(value(sheet, row, column), precisionRounding_);
}

FormulaEvaluator::Operand FormulaEvaluator::evaluate(const FormulaExpression& expression, qint64 sheet) {
    if (!active_)
        return drive([&] { return evaluateNode(expression, sheet); });
    return evaluateNode(expression, sheet);
}

FormulaValue FormulaEvaluator::scalarValue(const FormulaExpression& expression, qint64 sheet) {
    return scalarOf(evaluate(expression, sheet));
}

FormulaValue FormulaEvaluator::cellValue(qint64 sheet, qint64 row, qint64 column) {
    if (sheet < 0 || size_t(sheet) >= workbook_.sheets.size() || row < 0 || column < 0)
        return FormulaValue::blank();
    const std::optional<size_t> index = slotOf(sheet, row, column);
    if (!index)
        return FormulaValue::blank();
    return slotValue(sheet, row, column, *index);
}

// Gives a finished cell from the cache and a literal as it stands, without a state change. A
// formula cell is marked in progress, put on the chain, evaluated and finished. The mark is what
// reveals a cycle: with A1 as =B1+1 and B1 as =A1, asking for A1 meets A1 again, so B1 and then A1
// are cached as #CYCLE!.
FormulaValue FormulaEvaluator::slotValue(qint64 sheet, qint64 row, qint64 column, size_t index) {
    if (state_[index] == State::done)
        return cache_[index];
    const FormulaWorkbook::Content& content = *contents_[index];
    if (content.kind() == FormulaWorkbook::Content::Kind::literal)
        return content.literalValue();
    const Slot slot{sheet, row, column, index};
    if (!content.expression()) {
        finish(slot, FormulaValue::error(FormulaError::syntax));
        return cache_[index];
    }
    // An abandoned attempt enters no further cell; what it computes is dropped.
    if (deferred_)
        return FormulaValue::blank();
    if (state_[index] == State::inProgress)
        return FormulaValue::error(FormulaError::cycle);
    state_[index] = State::inProgress;
    chain_.push_back(slot);
    // The cell is already marked and on the chain here, so setAside() passes it on as the deepest
    // one. When each cell is a bare reference to the next, every cell adds one level, and the
    // 386th, counted from the outermost, meets depth 385 and is set aside.
    if (depth_ > deferDepth) {
        deferred_ = true;
        return FormulaValue::blank();
    }
    FormulaValue v = scalarOf(evaluateNode(*content.expression(), sheet));
    // Set aside below: this cell stays in progress on the chain, uncached.
    if (deferred_)
        return FormulaValue::blank();
    chain_.pop_back();
    finish(slot, std::move(v));
    return cache_[index];
}

void FormulaEvaluator::finish(const Slot& slot, FormulaValue value) {
    // A reference to an empty cell, such as =B5, therefore caches 0, while the empty cell itself
    // still reads as blank.
    cache_[slot.index] = value.isBlank() ? FormulaValue::number(0) : std::move(value);
    state_[slot.index] = State::done;
}

// Every nested evaluation passes through here and counts towards the depth limit. Ranges come back
// as blocks; operators reduce their operands with scalarOf(), so a range of several cells there
// gives #VALUE!.
FormulaEvaluator::Operand FormulaEvaluator::evaluateNode(const FormulaExpression& e, qint64 sheet) {
    const DepthGuard guard(depth_);
    switch (e.kind()) {
    case FormulaExpression::Kind::number:
        return FormulaValue::number(e.numberValue());
    case FormulaExpression::Kind::string:
        return FormulaValue::string(e.text());
    case FormulaExpression::Kind::boolean:
        return FormulaValue::boolean(e.booleanValue());
    case FormulaExpression::Kind::cell: {
        const std::optional<qint64> s = resolveSheet(e.ref(), sheet);
        if (!s)
            return FormulaValue::error(FormulaError::reference);
        return cellValue(*s, e.ref().row, e.ref().column);
    }
    case FormulaExpression::Kind::range:
        return rangeBlock(e, sheet);
    case FormulaExpression::Kind::unary: {
        const FormulaValue v = scalarOf(evaluateNode(e.operand(), sheet));
        const std::variant<double, FormulaError> n = v.asNumber();
        if (const FormulaError* error = std::get_if<FormulaError>(&n))
            return FormulaValue::error(*error);
        return FormulaValue::number(-std::get<double>(n));
    }
    case FormulaExpression::Kind::percent: {
        // A run of "%" is walked, not recursed into.
        int count = 0;
        const FormulaExpression* base = &e;
        // 50%% has count 2 and base 50, giving 0.5 and then 0.005. The whole run adds a single
        // level of depth.
        for (; base->kind() == FormulaExpression::Kind::percent; base = &base->operand())
            ++count;
        FormulaValue v = scalarOf(evaluateNode(*base, sheet));
        for (int i = 0; i < count; ++i) {
            const std::variant<double, FormulaError> n = v.asNumber();
            if (const FormulaError* error = std::get_if<FormulaError>(&n))
                return FormulaValue::error(*error);
            v = FormulaValue::number(std::get<double>(n) / 100);
        }
        return v;
    }
    case FormulaExpression::Kind::binary:
        return binaryChain(e, sheet);
    case FormulaExpression::Kind::call:
        return FormulaFunctions::call(e.text(), e.arguments(), sheet, *this);
    }
    return FormulaValue::error(FormulaError::value);
}

FormulaValue FormulaEvaluator::binaryChain(const FormulaExpression& e, qint64 sheet) {
    // Left operands of left operands (a+b+c+...) are walked, not recursed into:
    // the leftmost operand first, then each right operand in order.
    if (e.left().kind() != FormulaExpression::Kind::binary) {
        // Held in a variable so that the left side is computed before the right; C++ does not fix
        // the order in which function arguments are evaluated.
        const FormulaValue left = scalarOf(evaluateNode(e.left(), sheet));
        return applyBinary(e.text(), left, scalarOf(evaluateNode(e.right(), sheet)));
    }
    std::vector<const FormulaExpression*> spine;
    const FormulaExpression* node = &e;
    for (; node->kind() == FormulaExpression::Kind::binary; node = &node->left())
        spine.push_back(node);
    FormulaValue v = scalarOf(evaluateNode(*node, sheet));
    // The spine was gathered from the outermost operator inwards, so it is replayed in reverse.
    // For 10-3-2 the value starts at 10, becomes 7 and ends at 5. A right operand is evaluated
    // even when v is already an error.
    for (auto it = spine.rbegin(); it != spine.rend(); ++it)
        v = applyBinary((*it)->text(), v, scalarOf(evaluateNode((*it)->right(), sheet)));
    return v;
}

FormulaEvaluator::Operand FormulaEvaluator::rangeBlock(const FormulaExpression& e, qint64 sheet) {
    const std::optional<qint64> s1 = resolveSheet(e.ref(), sheet);
    const std::optional<qint64> s2 = resolveSheet(e.secondRef(), sheet);
    if (!s1 || !s2 || *s1 != *s2)
        return FormulaValue::error(FormulaError::reference);
    // The corners may come in any order: B3:A1 covers the same cells as A1:B3.
    const qint64 top = std::min(e.ref().row, e.secondRef().row);
    const qint64 bottom = std::max(e.ref().row, e.secondRef().row);
    const qint64 left = std::min(e.ref().column, e.secondRef().column);
    const qint64 right = std::max(e.ref().column, e.secondRef().column);
    // Addresses stop at row 9999999 and column ZZZ, so the product cannot overflow.
    const qint64 rows = bottom - top + 1;
    const qint64 columns = right - left + 1;
    // Checked before the block is allocated. A1:B50000 is exactly 100000 cells and passes; one
    // more row does not.
    if (rows * columns > maxRangeCells)
        return FormulaValue::error(FormulaError::reference);
    // Blank throughout, then the stored cells of the range row by row, each
    // row left to right: the order in which the cells are first asked for.
    Block block{rows, columns, std::vector<FormulaValue>(size_t(rows * columns))};
    // Indexing ends with the constructor, so the runs and the iterators into columns_ stay valid
    // while slotValue() evaluates other cells.
    const std::vector<RowRun>& runs = rows_[size_t(*s1)];
    auto run = std::lower_bound(runs.begin(), runs.end(), top,
                                [](const RowRun& r, qint64 wanted) { return r.row < wanted; });
    for (; run != runs.end() && run->row <= bottom; ++run) {
        const auto first = columns_.begin() + std::ptrdiff_t(run->begin);
        const auto last = columns_.begin() + std::ptrdiff_t(run->end);
        const auto from = std::lower_bound(first, last, left);
        const size_t base = size_t((run->row - top) * columns);
        for (auto at = from; at != last && *at <= right; ++at) {
            const size_t index = size_t(at - columns_.begin());
            // In B2:D4 the cell C3 has row offset 1, with 3 columns to a row, and column offset 1,
            // so it goes to index 4.
            block.values[base + size_t(*at - left)] = slotValue(*s1, run->row, *at, index);
        }
    }
    return block;
}

std::optional<qint64> FormulaEvaluator::resolveSheet(const FormulaCellRef& ref, qint64 current) const {
    if (!ref.sheet)
        return current;
    return sheetIndex(*ref.sheet);
}

std::optional<qint64> FormulaEvaluator::sheetIndex(QStringView name) const {
    for (size_t i = 0; i < workbook_.sheets.size(); ++i) {
        if (formula_text::compareIgnoringCase(workbook_.sheets[i].name, name) == 0)
            return qint64(i);
    }
    return std::nullopt;
}

FormulaValue FormulaEvaluator::applyBinary(QStringView op, const FormulaValue& left, const FormulaValue& right) {
    if (left.isError())
        return left;
    if (right.isError())
        return right;
    const Op o = operatorOf(op);
    // Concatenation and comparisons are decided first because they take operands of different
    // kinds as they are; only the arithmetic operators convert both sides to numbers, and a failed
    // conversion on the left is reported before one on the right.
    switch (o) {
    case Op::concat:
        return FormulaValue::string(left.asText() + right.asText());
    case Op::eq:
        return FormulaValue::boolean(compareValues(left, right) == 0);
    case Op::ne:
        return FormulaValue::boolean(compareValues(left, right) != 0);
    case Op::lt:
        return FormulaValue::boolean(compareValues(left, right) < 0);
    case Op::le:
        return FormulaValue::boolean(compareValues(left, right) <= 0);
    case Op::gt:
        return FormulaValue::boolean(compareValues(left, right) > 0);
    case Op::ge:
        return FormulaValue::boolean(compareValues(left, right) >= 0);
    default:
        break;
    }
    const std::variant<double, FormulaError> l = left.asNumber();
    if (const FormulaError* error = std::get_if<FormulaError>(&l))
        return FormulaValue::error(*error);
    const std::variant<double, FormulaError> r = right.asNumber();
    if (const FormulaError* error = std::get_if<FormulaError>(&r))
        return FormulaValue::error(*error);
    const double a = std::get<double>(l);
    const double b = std::get<double>(r);
    switch (o) {
    case Op::add:
        return FormulaValue::number(a + b);
    case Op::subtract:
        return FormulaValue::number(a - b);
    case Op::multiply:
        return FormulaValue::number(a * b);
    case Op::divide:
        if (b == 0)
            return FormulaValue::error(FormulaError::divisionByZero);
        return FormulaValue::number(a / b);
    case Op::power: {
        // pow() gives infinity for 0^-1 and NaN for a negative base with a fractional exponent;
        // both become the number error, as does overflow.
        const double p = std::pow(a, b);
        if (!std::isfinite(p))
            return FormulaValue::error(FormulaError::number);
        return FormulaValue::number(p);
    }
    default:
        return FormulaValue::error(FormulaError::value);
    }
}

bool FormulaEvaluator::numbersAgree(double a, double b) {
    if (a == b)
        return true;
    // Zero agrees only with zero: no tiny number is shown as 0.
    if (a == 0 || b == 0)
        return false;
    const double difference = std::fabs(a - b);
    if (!std::isfinite(difference))
        return false;
    const double magnitudeA = std::fabs(a);
    const double magnitudeB = std::fabs(b);
    // Whole numbers a double holds exactly differ when they differ.
    constexpr double exactWholes = 9007199254740992.0;  // 2^53
    const auto whole = [](double x) { return x < exactWholes && std::floor(x) == x; };
    // At 1000000000000000 the tolerance below is about 3.55, so without this test the next whole
    // number would count as equal.
    if (whole(difference) && whole(magnitudeA) && whole(magnitudeB))
        return false;
    // 2^-48 of either: the last two or three bits of a double, under the 15th
    // significant digit.
    constexpr double tolerance = 1.0 / (16777216.0 * 16777216.0);
    // Near 1 the limit is about 3.55e-15: 1 and 1 + 1e-15 agree, 1 and 1 + 1e-14 do not. Both
    // magnitudes must pass, which makes the result the same for either argument order.
    return difference < magnitudeA * tolerance && difference < magnitudeB * tolerance;
}

int FormulaEvaluator::compareValues(const FormulaValue& left, const FormulaValue& right) {
    using Kind = FormulaValue::Kind;
    if (left.isBlank() && right.isString())
        return formula_text::compareIgnoringCase(QStringView(), right.stringValue());
    if (right.isBlank() && left.isString())
        return formula_text::compareIgnoringCase(left.stringValue(), QStringView());
    const FormulaValue zero = FormulaValue::number(0);
    // The references may bind to the local zero, so it must outlive them. Two blanks compare as 0
    // with 0 and are equal, but a blank and FALSE are a number and a boolean and therefore differ.
    const FormulaValue& l = left.isBlank() ? zero : left;
    const FormulaValue& r = right.isBlank() ? zero : right;
    // Nothing is converted between kinds: a number sorts before a text, so 1000 is less than the
    // text "1".
    if (l.kind() != r.kind())
        return kindRank(l.kind()) < kindRank(r.kind()) ? -1 : 1;
    switch (l.kind()) {
    case Kind::number:
        if (numbersAgree(l.numberValue(), r.numberValue()))
            return 0;
        return l.numberValue() < r.numberValue() ? -1 : (l.numberValue() > r.numberValue() ? 1 : 0);
    case Kind::string:
        return formula_text::compareIgnoringCase(l.stringValue(), r.stringValue());
    case Kind::boolean:
        return l.booleanValue() == r.booleanValue() ? 0 : (l.booleanValue() ? 1 : -1);
    default:
        return 0;
    }
}

FormulaValue FormulaEvaluator::roundNumber(const FormulaValue& value, qint64 digits) {
    if (!value.isNumber())
        return value;
    const double x = value.numberValue();
    if (x == 0 || !std::isfinite(x))
        return value;
    const double magnitude = std::fabs(x);
    // Moves the last kept digit to the units place. For -1235 with digits 2 the exponent is 3 and
    // the scale 0.1; 123.5 becomes 124, and dividing by 0.1 and restoring the sign gives -1240.
    const double scale = std::pow(10.0, double(digits) - std::floor(std::log10(magnitude)));
    // More digits than a double holds leave the value as it is; fewer than none
    // round it to zero. The plain formula would give NaN in both cases.
    if (!std::isfinite(scale))
        return value;
    if (scale == 0)
        return FormulaValue::number(std::copysign(0.0, x));
    const double scaled = magnitude * scale;
    // The product can overflow even with a finite scale: 5 with digits 308 would become 5e308.
    if (!std::isfinite(scaled))
        return value;
    return FormulaValue::number(std::copysign(std::trunc(scaled + justBelowHalf) / scale, x));
}

}  // namespace scrivlet

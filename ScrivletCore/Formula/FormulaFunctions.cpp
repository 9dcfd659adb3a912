/*
 * Computes the value of one built-in function call. call() sends IF and IFERROR off with
 * unevaluated expressions; for other names it finds the Fn, has the evaluator turn each argument
 * into a list of values, and hands the lists to the function for that family. A mark on each list
 * says whether it came from a reference, because many functions skip text and booleans in cells
 * but convert or reject them when given directly. Errors travel as ordinary return values. The
 * state kept between calls is two lookup tables, filled on first use and then only read.
 */
#include "ScrivletCore/Formula/FormulaFunctions.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Formula/FormulaCriteria.h"
#include "ScrivletCore/Formula/FormulaEvaluator.h"
#include "ScrivletCore/Formula/FormulaText.h"

#include <QHash>
#include <QStringList>

#include <cmath>
#include <iterator>
#include <optional>

namespace scrivlet::FormulaFunctions {

namespace {

// clang-format off
enum class Fn {
    // functionTable casts positions in functionNames to Fn, so a new entry goes at the same
    // position in both lists. The static_assert compares only the lengths, with MID as the last
    // entry; two swapped names would still compile and bind to the wrong functions.
    SUM, AVERAGE, MIN, MAX, COUNT, COUNTA, PRODUCT, ROUND, ROUNDUP, ROUNDDOWN, ABS, SQRT, POWER, MOD, INT, IF,
    AND, OR, NOT, IFERROR, COUNTIF, SUMIF, AVERAGEIF, CONCAT, CONCATENATE, LEN, UPPER, LOWER, TRIM, LEFT, RIGHT, MID
};
// The names, in the order of Fn.
constexpr const char16_t* functionNames[] = {
    u"SUM", u"AVERAGE", u"MIN", u"MAX", u"COUNT", u"COUNTA", u"PRODUCT", u"ROUND", u"ROUNDUP", u"ROUNDDOWN", u"ABS",
    u"SQRT", u"POWER", u"MOD", u"INT", u"IF", u"AND", u"OR", u"NOT", u"IFERROR", u"COUNTIF", u"SUMIF", u"AVERAGEIF",
    u"CONCAT", u"CONCATENATE", u"LEN", u"UPPER", u"LOWER", u"TRIM", u"LEFT", u"RIGHT", u"MID"};
// clang-format on
static_assert(std::size(functionNames) == size_t(Fn::MID) + 1);

// Keys are upper case and carry no prefix, and the lookup is case-sensitive, so names pass through
// libraryName first.
const QHash<QString, Fn>& functionTable() {
    static const QHash<QString, Fn> table = [] {
        QHash<QString, Fn> t;
        for (size_t i = 0; i < std::size(functionNames); ++i)
            t.insert(QString::fromUtf16(functionNames[i]), Fn(i));
        return t;
    }();
    return table;
}

// One evaluated argument: every value of a range, or a single value; fromRange
// when it came from a reference rather than a literal or a computation.
struct Argument {
    std::vector<FormulaValue> values;
    bool fromRange = false;
};
using Arguments = std::vector<Argument>;

FormulaValue err(FormulaError e) { return FormulaValue::error(e); }

// Calls `use` with every number SUM and its kin count; the first error value,
// or text given directly that is no number, ends the walk as the result.
template <typename Use>
std::optional<FormulaError> forEachNumber(const Arguments& arguments, Use use) {
    for (const Argument& a : arguments) {
        for (const FormulaValue& v : a.values) {
            // Checked before the range test, so an error in a referenced cell ends the walk
            // although text there would be skipped.
            if (v.isError())
                return v.errorValue();
            // From a reference only true numbers count; text, booleans and blanks are passed over.
            // A direct value goes through asNumber instead, so unreadable text is an error.
            if (a.fromRange) {
                if (v.isNumber())
                    use(v.numberValue());
                continue;
            }
            const std::variant<double, FormulaError> n = v.asNumber();
            if (const FormulaError* e = std::get_if<FormulaError>(&n))
                return *e;
            // Numbers before a later error have already been passed on, so the caller must drop
            // its totals when an error comes back.
            use(std::get<double>(n));
        }
    }
    return std::nullopt;
}

// One value per argument: a range of several cells is #VALUE!. Nothing (the
// caller answers #N/A) for too few or too many arguments.
std::optional<std::vector<FormulaValue>> scalars(const Arguments& arguments, size_t min, size_t max) {
    // Both limits are inclusive.
    if (arguments.size() < min || arguments.size() > max)
        return std::nullopt;
    std::vector<FormulaValue> out;
    out.reserve(arguments.size());
    // A range of several cells becomes an error in its own slot instead of ending the call here,
    // so the caller still sees the slots in order and can report the first error among them.
    for (const Argument& a : arguments)
        out.push_back(a.values.size() == 1 ? a.values.front() : err(FormulaError::value));
    return out;
}

// The scalars as numbers, in order; the first error or unreadable text decides.
std::variant<std::vector<double>, FormulaError> numbers(const std::vector<FormulaValue>& values) {
    std::vector<double> out;
    for (const FormulaValue& v : values) {
        const std::variant<double, FormulaError> n = v.asNumber();
        if (const FormulaError* e = std::get_if<FormulaError>(&n))
            return *e;
        out.push_back(std::get<double>(n));
    }
    return out;
}

// The modes act on the absolute value, and the sign is put back at the end, so up means away from
// zero and down toward zero: ROUNDUP(-1.2) takes the ceiling of 1.2 and gives -2.
enum class Rounding { halfAway, up, down };

// ROUND, ROUNDUP and ROUNDDOWN: representation noise is removed at nine decimals
// of the scaled value before the final step.
FormulaValue roundDigits(double x, std::optional<double> digits, Rounding mode) {
    // Without a digit count the scale stays 1 and the result is a whole number.
    double scale = 1;
    if (digits) {
        // Digit counts outside what a 64-bit integer holds have no meaning.
        if (!std::isfinite(*digits) || std::fabs(*digits) >= 9.2e18)
            return err(FormulaError::number);
        // The count is truncated, so 2.9 digits act as 2. The check above keeps the cast to qint64
        // within range. Negative counts round left of the decimal point: for 1250 and -2 the scale
        // is 0.01, the scaled value 12.5, and half away from zero gives 13, hence 1300.
        scale = std::pow(10.0, double(qint64(std::trunc(*digits))));
    }
    if (!std::isfinite(x))
        return FormulaValue::number(x);
    // More decimals than a double holds keep the value; a scale below every
    // double leaves nothing to keep (ROUNDUP of such a value cannot be shown).
    if (!std::isfinite(scale))
        return FormulaValue::number(x);
    // A very negative count, such as -400, makes the power underflow to zero. This has to be
    // caught before the final division by scale.
    if (scale == 0) {
        if (mode == Rounding::up && x != 0)
            return err(FormulaError::number);
        return FormulaValue::number(std::copysign(0.0, x));
    }
    double a = std::fabs(x) * scale;
    // The scaling overflowed, as for 1e300 with 10 digits. A double that large has no decimals to
    // round, so it is returned unchanged.
    if (!std::isfinite(a))
        return FormulaValue::number(x);
    // Rounds the scaled value to nine decimals. 1.005 * 100 comes out just below 100.5 and would
    // round down to 100; this step restores 100.5, so ROUND(1.005, 2) gives 1.01. If the extra
    // factor overflows, the value is used as it is.
    if (const double fine = a * 1e9 + 0.49999999999999994; std::isfinite(fine))
        a = std::trunc(fine) / 1e9;
    double r = 0;
    switch (mode) {
    case Rounding::halfAway:
        // The constant is the largest double below 0.5. Adding a plain 0.5 would lift a value just
        // under one half to 1, while an exact 0.5 still reaches 1 here through floating-point
        // rounding.
        r = std::trunc(a + 0.49999999999999994);
        break;
    case Rounding::up:
        r = std::ceil(a);
        break;
    case Rounding::down:
        r = std::floor(a);
        break;
    }
    return FormulaValue::number(std::copysign(r, x) / scale);
}

FormulaValue logical(const Arguments& arguments, bool isAnd) {
    bool counted = false;
    // Starts at the neutral value, true for AND and false for OR. The walk doesn't stop once the
    // result is settled, so an error further on still wins.
    bool result = isAnd;
    for (const Argument& a : arguments) {
        for (const FormulaValue& v : a.values) {
            std::optional<bool> b;
            switch (v.kind()) {
            case FormulaValue::Kind::error:
                return v;
            case FormulaValue::Kind::number:
                b = v.numberValue() != 0;
                break;
            case FormulaValue::Kind::boolean:
                b = v.booleanValue();
                break;
            case FormulaValue::Kind::string:
                // Leaves b empty, which skips the value. Text in a referenced cell is ignored even
                // if it reads TRUE.
                if (a.fromRange)
                    break;
                if (const QString u = formula_text::upper(v.stringValue()); u == u"TRUE" || u == u"FALSE")
                    b = u == u"TRUE";
                else
                    return err(FormulaError::value);
                break;
            case FormulaValue::Kind::blank:
                // A blank given directly counts as false; a blank cell is skipped.
                if (!a.fromRange)
                    b = false;
                break;
            }
            if (!b)
                continue;
            counted = true;
            result = isAnd ? (result && *b) : (result || *b);
        }
    }
    // Without this check, AND over cells that hold only text would return its starting value,
    // true.
    if (!counted)
        return err(FormulaError::value);
    return FormulaValue::boolean(result);
}

// COUNTIF, SUMIF and AVERAGEIF.
FormulaValue conditional(Fn fn, const Arguments& arguments) {
    // COUNTIF takes a range and a criterion; the other two may add a separate range to sum. A
    // criterion of several cells is answered like a wrong argument count.
    const size_t maxCount = fn == Fn::COUNTIF ? 2 : 3;
    if (arguments.size() < 2 || arguments.size() > maxCount || arguments[1].values.size() != 1)
        return err(FormulaError::notAvailable);
    const FormulaValue& criterionValue = arguments[1].values.front();
    if (criterionValue.isError())
        return criterionValue;
    const formula_criteria::Criterion criterion(criterionValue);
    const std::vector<FormulaValue>& range = arguments[0].values;
    if (fn == Fn::COUNTIF) {
        qint64 count = 0;
        for (const FormulaValue& v : range)
            count += criterion.matches(v) ? 1 : 0;
        return FormulaValue::number(double(count));
    }
    // The two ranges are paired by position in their value lists, and their lengths aren't
    // compared. Without a third argument the tested values are summed themselves.
    const std::vector<FormulaValue>& sumRange = arguments.size() == 3 ? arguments[2].values : range;
    double sum = 0;
    qint64 divisor = 0;
    for (size_t i = 0; i < range.size(); ++i) {
        if (!criterion.matches(range[i]))
            continue;
        // Counted first and taken back below if the paired value is no number. If two matches pair
        // with text and 30, the divisor goes 1, 0, 1 and the average is 30.
        ++divisor;
        if (i >= sumRange.size())
            continue;
        const FormulaValue& v = sumRange[i];
        // Only errors paired with a match get here; those beside values that fail the criterion
        // have no effect.
        if (v.isError())
            return v;
        if (v.isNumber())
            sum += v.numberValue();
        else
            --divisor;
    }
    if (fn == Fn::SUMIF)
        return FormulaValue::number(sum);
    // Also keeps the division from running with a zero divisor.
    return FormulaValue::number(divisor == 0 ? 0 : sum / double(divisor));
}

FormulaValue concatenation(const Arguments& arguments) {
    // Ranges are flattened into the text in the order of their values. The first error replaces
    // the whole result.
    QString out;
    for (const Argument& a : arguments) {
        for (const FormulaValue& v : a.values) {
            if (v.isError())
                return v;
            out += v.asText();
        }
    }
    return FormulaValue::string(out);
}

// A count or start of LEFT, RIGHT and MID: the number truncated toward zero.
std::variant<double, FormulaError> characterCount(const FormulaValue& v) {
    const std::variant<double, FormulaError> n = v.asNumber();
    if (std::holds_alternative<FormulaError>(n))
        return n;
    return std::trunc(std::get<double>(n));
}

// The first `count` characters (from the end when `fromEnd`); counts beyond the
// text, however large, give the whole text.
QString slice(const QString& text, double count, bool fromEnd) {
    const std::vector<QStringView> chars = formula_text::characters(text);
    // Compared as doubles before the cast, because a huge count such as 1e300 doesn't fit a
    // size_t. Callers have already ruled out negative counts and NaN. An empty text returns here
    // too, so front() and back() below have something to read.
    if (count >= double(chars.size()))
        return text;
    const size_t n = size_t(count);
    // Must come before the indexing, since chars[n - 1] would wrap around for n = 0.
    if (n == 0)
        return QString();
    const QStringView first = fromEnd ? chars[chars.size() - n] : chars.front();
    const QStringView last = fromEnd ? chars.back() : chars[n - 1];
    // The pieces are views into one contiguous text, so the slice runs from the start of the first
    // to the end of the last. For "abcd" and 2, LEFT spans pieces 0 and 1, "ab", and RIGHT spans
    // pieces 2 and 3, "cd".
    return QStringView(first.data(), last.data() + last.size()).toString();
}

FormulaValue textFunction(Fn fn, const Arguments& arguments) {
    // One required argument is the default; LEFT and RIGHT accept an optional count, and MID needs
    // all three.
    size_t min = 1;
    size_t max = 1;
    if (fn == Fn::LEFT || fn == Fn::RIGHT)
        max = 2;
    else if (fn == Fn::MID)
        min = max = 3;
    const std::optional<std::vector<FormulaValue>> values = scalars(arguments, min, max);
    if (!values)
        return err(FormulaError::notAvailable);
    // Done before any argument is converted, so an error value in a later argument wins over an
    // unusable count in an earlier one.
    for (const FormulaValue& v : *values) {
        if (v.isError())
            return v;
    }
    const QString text = values->front().asText();
    switch (fn) {
    case Fn::LEN:
        // Counts graphemes, so a letter followed by a combining accent is one. The local variable
        // text doesn't hide the namespace, because lookup before :: ignores variables.
        return FormulaValue::number(double(text::graphemeCount(text)));
    case Fn::UPPER:
        return FormulaValue::string(formula_text::upper(text));
    case Fn::LOWER:
        return FormulaValue::string(formula_text::lower(text));
    case Fn::TRIM:
        // Splits at the space character alone, so tabs and other white space stay. Outer spaces
        // vanish and inner runs shrink to one: "  a   b " becomes "a b".
        return FormulaValue::string(text.split(u' ', Qt::SkipEmptyParts).join(u' '));
    case Fn::LEFT:
    case Fn::RIGHT: {
        double count = 1;
        if (values->size() == 2) {
            const std::variant<double, FormulaError> n = characterCount((*values)[1]);
            if (std::holds_alternative<FormulaError>(n))
                return err(std::get<FormulaError>(n));
            count = std::get<double>(n);
        }
        // Written as a negation so that NaN is refused as well. The count was truncated first, so
        // -0.5 passes as zero and gives an empty text.
        if (!(count >= 0))
            return err(FormulaError::value);
        return FormulaValue::string(slice(text, count, fn == Fn::RIGHT));
    }
    default:
        break;
    }
    // MID
    const std::variant<double, FormulaError> start = characterCount((*values)[1]);
    if (std::holds_alternative<FormulaError>(start))
        return err(std::get<FormulaError>(start));
    const std::variant<double, FormulaError> count = characterCount((*values)[2]);
    if (std::holds_alternative<FormulaError>(count))
        return err(std::get<FormulaError>(count));
    const double s = std::get<double>(start);
    const double c = std::get<double>(count);
    // The start is one-based and already truncated, so 0.9 has become 0 and is refused.
    if (!(s >= 1) || !(c >= 0))
        return err(FormulaError::value);
    const std::vector<QStringView> chars = formula_text::characters(text);
    // From here on the start lies inside the text and at least one character is wanted, which
    // keeps both index expressions below in bounds.
    if (s > double(chars.size()) || c == 0)
        return FormulaValue::string(QString());
    const size_t from = size_t(s) - 1;
    // Measures the count against what is left after the start, so the sum can't overflow.
    // MID("abcdef", 3, 2) has from = 2 and four characters left, so to = 4 and the result is "cd".
    const size_t to = c >= double(chars.size() - from) ? chars.size() : from + size_t(c);
    const QStringView last = chars[to - 1];
    return FormulaValue::string(QStringView(chars[from].data(), last.data() + last.size()).toString());
}

FormulaValue numericFunction(Fn fn, const Arguments& arguments) {
    // POWER and MOD need two arguments, the rounding functions take an optional digit count, and
    // the rest take one.
    size_t min = 1;
    size_t max = 1;
    if (fn == Fn::POWER || fn == Fn::MOD)
        min = max = 2;
    else if (fn == Fn::ROUND || fn == Fn::ROUNDUP || fn == Fn::ROUNDDOWN)
        max = 2;
    const std::optional<std::vector<FormulaValue>> values = scalars(arguments, min, max);
    if (!values)
        return err(FormulaError::notAvailable);
    // All arguments are converted before any domain check, so a bad second argument is reported
    // ahead of a problem with the first one's value.
    const std::variant<std::vector<double>, FormulaError> converted = numbers(*values);
    if (const FormulaError* e = std::get_if<FormulaError>(&converted))
        return err(*e);
    const std::vector<double>& n = std::get<std::vector<double>>(converted);
    switch (fn) {
    case Fn::ABS:
        return FormulaValue::number(std::fabs(n[0]));
    case Fn::SQRT:
        if (n[0] < 0)
            return err(FormulaError::number);
        return FormulaValue::number(std::sqrt(n[0]));
    case Fn::POWER: {
        const double p = std::pow(n[0], n[1]);
        // Catches overflow, zero to a negative power, and the NaN that pow gives for a negative
        // base with a fractional exponent.
        if (!std::isfinite(p))
            return err(FormulaError::number);
        return FormulaValue::number(p);
    }
    case Fn::MOD:
        if (n[1] == 0)
            return err(FormulaError::divisionByZero);
        // Flooring the quotient gives the result the sign of the divisor: MOD(-7, 3) is -7 + 9 =
        // 2, and MOD(7, -3) is 7 - 9 = -2.
        return FormulaValue::number(n[0] - std::floor(n[0] / n[1]) * n[1]);
    case Fn::INT:
        // Floors toward minus infinity, so -1.5 gives -2 where ROUNDDOWN gives -1.
        return FormulaValue::number(std::floor(n[0]));
    default:
        break;
    }
    // Only the three rounding functions reach this point. A missing digit count is passed on as
    // nullopt.
    const Rounding mode = fn == Fn::ROUND ? Rounding::halfAway : (fn == Fn::ROUNDUP ? Rounding::up : Rounding::down);
    return roundDigits(n[0], n.size() == 2 ? std::optional<double>(n[1]) : std::nullopt, mode);
}

FormulaValue aggregate(Fn fn, const Arguments& arguments) {
    // One walk gathers every total and fn only picks one afterwards. The extremes are optional so
    // that the first number sets them whatever its sign.
    double sum = 0;
    double product = 1;
    std::optional<double> min;
    std::optional<double> max;
    qint64 count = 0;
    const std::optional<FormulaError> problem = forEachNumber(arguments, [&](double x) {
        sum += x;
        product *= x;
        if (!min || x < *min)
            min = x;
        if (!max || x > *max)
            max = x;
        ++count;
    });
    if (problem)
        return err(*problem);
    switch (fn) {
    case Fn::SUM:
        return FormulaValue::number(sum);
    case Fn::PRODUCT:
        // The product starts at 1, so an empty set needs its own answer. Like the other aggregates
        // it gives 0 when no number was found.
        return FormulaValue::number(count == 0 ? 0 : product);
    case Fn::AVERAGE:
        return FormulaValue::number(count == 0 ? 0 : sum / double(count));
    case Fn::MIN:
        return FormulaValue::number(min.value_or(0));
    default:
        return FormulaValue::number(max.value_or(0));
    }
}

FormulaValue count(const Arguments& arguments, bool nonBlank) {
    // Errors don't end this walk, unlike in the aggregates: COUNT passes over them and COUNTA
    // counts them.
    qint64 n = 0;
    for (const Argument& a : arguments) {
        for (const FormulaValue& v : a.values) {
            if (nonBlank) {
                n += v.isBlank() ? 0 : 1;
            } else if (v.isNumber()) {
                ++n;
            } else if (!a.fromRange) {
                // Given directly, booleans and text that reads as a number count too, so
                // COUNT(TRUE, "12") is 2. The same values in referenced cells are left out.
                n += v.isBoolean() || (v.isString() && FormulaValue::parseNumber(v.stringValue())) ? 1 : 0;
            }
        }
    }
    return FormulaValue::number(double(n));
}

FormulaValue ifFunction(const std::vector<FormulaExpression>& arguments, qint64 sheet, FormulaEvaluator& evaluator) {
    if (arguments.size() < 2 || arguments.size() > 3)
        return err(FormulaError::notAvailable);
    // Only the condition is evaluated at first, then the branch it picks. An error in the other
    // branch therefore never shows.
    const std::variant<bool, FormulaError> condition = evaluator.scalarValue(arguments[0], sheet).asBoolean();
    if (const FormulaError* e = std::get_if<FormulaError>(&condition))
        return err(*e);
    // A false condition without a third argument gives FALSE. Returning here also keeps the index
    // below from reaching past the end of the list.
    if (!std::get<bool>(condition) && arguments.size() == 2)
        return FormulaValue::boolean(false);
    const FormulaValue v = evaluator.scalarValue(arguments[std::get<bool>(condition) ? 1 : 2], sheet);
    // A chosen branch that evaluates to blank shows as 0.
    return v.isBlank() ? FormulaValue::number(0) : v;
}

FormulaValue ifError(const std::vector<FormulaExpression>& arguments, qint64 sheet, FormulaEvaluator& evaluator) {
    if (arguments.size() != 2)
        return err(FormulaError::notAvailable);
    FormulaValue first = evaluator.scalarValue(arguments[0], sheet);
    if (!first.isError())
        return first;
    // The fallback is evaluated only after the first argument has failed. If it is an error
    // itself, that error is the result.
    const FormulaValue v = evaluator.scalarValue(arguments[1], sheet);
    return v.isBlank() ? FormulaValue::number(0) : v;
}

// A newer function's name as xlsx files store it carries "_xlfn.".
QString libraryName(const QString& name) {
    // Upper case because names arrive upper-cased and startsWith compares case here.
    // "_XLFN.CONCAT" becomes "CONCAT"; only one leading prefix is removed.
    static constexpr QStringView prefix = u"_XLFN.";
    return name.startsWith(prefix) ? name.mid(prefix.size()) : name;
}

}  // namespace

bool knowsEveryFunction(const FormulaExpression& expression) {
    // A walk with its own stack: chains of operators can be deeper than the
    // native stack allows.
    std::vector<const FormulaExpression*> pending{&expression};
    while (!pending.empty()) {
        // The reference points at an expression in the tree, not into the stack, so it survives
        // the pop and the pushes below.
        const FormulaExpression& e = *pending.back();
        pending.pop_back();
        switch (e.kind()) {
        case FormulaExpression::Kind::unary:
        case FormulaExpression::Kind::percent:
            pending.push_back(&e.operand());
            break;
        case FormulaExpression::Kind::binary:
            pending.push_back(&e.left());
            pending.push_back(&e.right());
            break;
        case FormulaExpression::Kind::call:
            // The first unknown name settles the answer. Argument counts aren't looked at, so a
            // tree that passes can still evaluate to "#N/A".
            if (!functionTable().contains(libraryName(e.text())))
                return false;
            for (const FormulaExpression& argument : e.arguments())
                pending.push_back(&argument);
            break;
        // Numbers, strings, booleans, cells and ranges contain no calls.
        default:
            break;
        }
    }
    return true;
}

const QSet<QString>& supportedNames() {
    static const QSet<QString> names = [] {
        QSet<QString> s;
        // Takes its names from the lookup table, so it includes IF and IFERROR and follows any
        // addition to the lists above.
        for (auto it = functionTable().cbegin(); it != functionTable().cend(); ++it)
            s.insert(it.key());
        return s;
    }();
    return names;
}

FormulaValue call(const QString& fullName, const std::vector<FormulaExpression>& expressions, qint64 sheet,
                  FormulaEvaluator& evaluator) {
    const QString name = libraryName(fullName);
    // Both lazy functions have to branch off before the loop below, which evaluates every
    // argument.
    if (name == u"IF")
        return ifFunction(expressions, sheet, evaluator);
    if (name == u"IFERROR")
        return ifError(expressions, sheet, evaluator);
    const auto found = functionTable().constFind(name);
    // An unknown name returns before any of its arguments is evaluated.
    if (found == functionTable().cend())
        return err(FormulaError::name);
    const Fn fn = found.value();

    // Every argument is evaluated before its count is checked.
    Arguments arguments;
    arguments.reserve(expressions.size());
    for (const FormulaExpression& e : expressions) {
        FormulaEvaluator::Operand operand = evaluator.evaluate(e, sheet);
        // A block is always marked as a reference. A lone cell yields a plain value, so the
        // expression's kind tells it apart from a literal: SUM(A1) skips text in A1, whereas in
        // SUM(-A1) the argument is a computation and counts as given directly.
        if (auto* block = std::get_if<FormulaEvaluator::Block>(&operand))
            arguments.push_back({std::move(block->values), true});
        else
            arguments.push_back(
                {{std::move(std::get<FormulaValue>(operand))}, e.kind() == FormulaExpression::Kind::cell});
    }

    switch (fn) {
    case Fn::SUM:
    case Fn::PRODUCT:
    case Fn::AVERAGE:
    case Fn::MIN:
    case Fn::MAX:
        return aggregate(fn, arguments);
    case Fn::COUNT:
        return count(arguments, false);
    case Fn::COUNTA:
        return count(arguments, true);
    case Fn::ABS:
    case Fn::SQRT:
    case Fn::POWER:
    case Fn::MOD:
    case Fn::INT:
    case Fn::ROUND:
    case Fn::ROUNDUP:
    case Fn::ROUNDDOWN:
        return numericFunction(fn, arguments);
    case Fn::AND:
    case Fn::OR:
        return logical(arguments, fn == Fn::AND);
    case Fn::NOT: {
        // NOT takes exactly one value, so it uses scalars instead of the walk over ranges that AND
        // and OR share.
        const std::optional<std::vector<FormulaValue>> values = scalars(arguments, 1, 1);
        if (!values)
            return err(FormulaError::notAvailable);
        const std::variant<bool, FormulaError> b = values->front().asBoolean();
        if (const FormulaError* e = std::get_if<FormulaError>(&b))
            return err(*e);
        return FormulaValue::boolean(!std::get<bool>(b));
    }
    case Fn::COUNTIF:
    case Fn::SUMIF:
    case Fn::AVERAGEIF:
        return conditional(fn, arguments);
    case Fn::CONCAT:
    case Fn::CONCATENATE:
        return concatenation(arguments);
    case Fn::LEN:
    case Fn::UPPER:
    case Fn::LOWER:
    case Fn::TRIM:
    case Fn::LEFT:
    case Fn::RIGHT:
    case Fn::MID:
        return textFunction(fn, arguments);
    // Both returned earlier. Listing them keeps the switch complete without a default, so a
    // compiler can warn when a new Fn has no case.
    case Fn::IF:
    case Fn::IFERROR:
        break;
    }
    return err(FormulaError::name);
}

}  // namespace scrivlet::FormulaFunctions

/*
 * Parses the criterion of a conditional function once and then tests candidate values against it.
 * The constructor splits a text into an operator and an operand and settles the operand's kind;
 * matches() branches on that kind, so the criterion, not the candidate, decides how the two
 * compare. Text equality goes through the wildcard matcher, while numbers and ordered texts end in
 * numericMatch(), which relies on the evaluator's comparison rules.
 */
#include "ScrivletCore/Formula/FormulaCriteria.h"

#include "ScrivletCore/Formula/FormulaEvaluator.h"
#include "ScrivletCore/Formula/FormulaText.h"

namespace scrivlet::formula_criteria {

namespace {

bool isWildcard(QStringView c, char16_t w) noexcept { return c.size() == 1 && c[0] == w; }

// Greedy matching that returns to the last "*" on a mismatch: linear for the
// usual patterns, at worst the product of the two lengths.
bool matchCharacters(const std::vector<QStringView>& p, const std::vector<QStringView>& s) {
    size_t i = 0;
    size_t j = 0;
    // p.size() stands for "no star seen yet"; mark is the candidate position where the star's run
    // currently ends.
    size_t star = p.size();
    size_t mark = 0;
    while (j < s.size()) {
        if (i < p.size() && isWildcard(p[i], u'*')) {
            star = i++;
            mark = j;
        } else if (i < p.size() && (isWildcard(p[i], u'?') || formula_text::equal(p[i], s[j]))) {
            ++i;
            ++j;
        } else if (star < p.size()) {
            // The last star takes one more character and the rest of the pattern is tried again.
            // For "a*bc" against "abbc", "c" fails at the second "b", so mark goes from 1 to 2 and
            // "bc" then matches the end.
            i = star + 1;
            j = ++mark;
        } else {
            return false;
        }
    }
    while (i < p.size() && isWildcard(p[i], u'*'))
        ++i;
    return i == p.size();
}

bool numericMatch(Criterion::Op op, double candidate, double criterion) {
    // A criterion compares as the comparison operators do.
    if (FormulaEvaluator::numbersAgree(candidate, criterion))
        candidate = criterion;
    // After this adjustment a candidate of 0.1+0.2 satisfies "=0.3" and "<=0.3" but not ">0.3".
    switch (op) {
    case Criterion::Op::eq:
        return candidate == criterion;
    case Criterion::Op::ne:
        return candidate != criterion;
    case Criterion::Op::lt:
        return candidate < criterion;
    case Criterion::Op::le:
        return candidate <= criterion;
    case Criterion::Op::gt:
        return candidate > criterion;
    case Criterion::Op::ge:
        return candidate >= criterion;
    }
    return false;
}

}  // namespace

bool wildcardMatch(QStringView pattern, QStringView candidate) {
    // The lower-cased copies need names of their own because characters() returns views into them.
    const QString p = formula_text::lower(pattern);
    const QString s = formula_text::lower(candidate);
    return matchCharacters(formula_text::characters(p), formula_text::characters(s));
}

Criterion::Criterion(const FormulaValue& criterion) {
    if (!criterion.isString()) {
        value_ = criterion;
        return;
    }
    const QString& text = criterion.stringValue();
    // Two-character operators come first, since ">=5" would otherwise be read as ">" with the
    // operand "=5".
    static const struct {
        const char16_t* prefix;
        Op op;
    } prefixes[] = {{u">=", Op::ge}, {u"<=", Op::le}, {u"<>", Op::ne}, {u">", Op::gt}, {u"<", Op::lt}, {u"=", Op::eq}};
    QStringView rest = text;
    for (const auto& p : prefixes) {
        if (text.startsWith(QStringView(p.prefix))) {
            op_ = p.op;
            rest = QStringView(text).mid(QStringView(p.prefix).size());
            break;
        }
    }
    if (const std::optional<double> n = FormulaValue::parseNumber(rest)) {
        value_ = FormulaValue::number(*n);
    } else if (rest.isEmpty()) {
        value_ = FormulaValue::blank();
    } else if (const QString u = formula_text::upper(rest); u == u"TRUE" || u == u"FALSE") {
        value_ = FormulaValue::boolean(u == u"TRUE");
    } else {
        value_ = FormulaValue::string(rest.toString());
        // patternText_ must be set before pattern_ and left alone afterwards, as pattern_ holds
        // views into it.
        patternText_ = formula_text::lower(rest);
        pattern_ = formula_text::characters(patternText_);
    }
}

bool Criterion::matchesPattern(QStringView candidate) const {
    const QString s = formula_text::lower(candidate);
    return matchCharacters(pattern_, formula_text::characters(s));
}

bool Criterion::matches(const FormulaValue& candidate) const {
    switch (value_.kind()) {
    case FormulaValue::Kind::string: {
        if (!candidate.isString())
            return op_ == Op::ne;
        // Wildcards count only for equality; with "<" or ">" a "*" in the criterion is an ordinary
        // character.
        if (op_ == Op::eq || op_ == Op::ne)
            return matchesPattern(candidate.stringValue()) == (op_ == Op::eq);
        const int c = FormulaEvaluator::compareValues(candidate, value_);
        return numericMatch(op_, c, 0);
    }
    case FormulaValue::Kind::number: {
        std::optional<double> n;
        if (candidate.isNumber())
            n = candidate.numberValue();
        else if (candidate.isString())
            n = FormulaValue::parseNumber(candidate.stringValue());
        // A blank, a boolean or a non-numeric text is not taken as 0, so it satisfies "<>5" but
        // not "<5".
        if (!n)
            return op_ == Op::ne;
        return numericMatch(op_, *n, value_.numberValue());
    }
    case FormulaValue::Kind::boolean: {
        const bool equal = candidate.isBoolean() && candidate.booleanValue() == value_.booleanValue();
        // Ordering against a boolean matches nothing: ">TRUE" is false for every candidate.
        return op_ == Op::eq ? equal : (op_ == Op::ne && !equal);
    }
    case FormulaValue::Kind::blank: {
        const bool equal = candidate.isBlank() || (candidate.isString() && candidate.stringValue().isEmpty());
        return op_ == Op::eq ? equal : (op_ == Op::ne && !equal);
    }
    case FormulaValue::Kind::error:
        break;
    }
    return false;
}

}  // namespace scrivlet::formula_criteria

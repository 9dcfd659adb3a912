#pragma once

// The criteria of COUNTIF, SUMIF and AVERAGEIF ("<>x", ">2", "a*", TRUE, an
// empty text) and the "*" and "?" wildcards of text criteria. Internal to the
// formula functions; any thread.

#include "ScrivletCore/Formula/FormulaValue.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace scrivlet::formula_criteria {

// "*" matches any run of characters, "?" exactly one; every other character
// itself. Both texts are lower-cased first and compared by user-perceived
// characters over the whole candidate; there is no escape.
bool wildcardMatch(QStringView pattern, QStringView candidate);

// One parsed criterion, ready to test many candidates.
class Criterion {
public:
    enum class Op { eq, ne, lt, le, gt, ge };

    // From the criterion's value, which is not an error: a text may begin with
    // ">=", "<=", "<>", ">", "<" or "=" and its rest reads as a number, blank,
    // TRUE or FALSE, or stays text; any other value is compared for equality.
    explicit Criterion(const FormulaValue& criterion);
    // The pattern's characters point into the criterion's own text.
    Criterion(const Criterion&) = delete;
    Criterion& operator=(const Criterion&) = delete;

    Op op() const noexcept { return op_; }
    const FormulaValue& value() const noexcept { return value_; }
    bool matches(const FormulaValue& candidate) const;

private:
    bool matchesPattern(QStringView candidate) const;

    Op op_ = Op::eq;
    FormulaValue value_;
    // The lower-cased characters of a text criterion's pattern.
    QString patternText_;
    std::vector<QStringView> pattern_;
};

}  // namespace scrivlet::formula_criteria

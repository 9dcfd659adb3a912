#pragma once

// The 32 built-in functions formulas can call. Names arrive upper-cased; a name
// outside the library gives "#NAME?", a wrong number of arguments "#N/A".
// Arguments are evaluated through the evaluator that calls; IF and IFERROR
// evaluate theirs lazily, the others all of them first, in order. Nothing is
// thrown: problems are error values.

#include "ScrivletCore/Formula/FormulaExpression.h"
#include "ScrivletCore/Formula/FormulaValue.h"

#include <QSet>
#include <QString>

#include <vector>

namespace scrivlet {

class FormulaEvaluator;

namespace FormulaFunctions {

// SUM AVERAGE MIN MAX COUNT COUNTA PRODUCT ROUND ROUNDUP ROUNDDOWN ABS SQRT POWER
// MOD INT IF AND OR NOT IFERROR COUNTIF SUMIF AVERAGEIF CONCAT CONCATENATE LEN
// UPPER LOWER TRIM LEFT RIGHT MID. Built once, thread-safely, on first use.
const QSet<QString>& supportedNames();

// Whether every call in the tree names a function of the library (a file's
// "_xlfn." prefix of newer names, as in _xlfn.CONCAT, counts as no prefix).
bool knowsEveryFunction(const FormulaExpression& expression);

// The value of the call `name(arguments)` on `sheet`.
FormulaValue call(const QString& name, const std::vector<FormulaExpression>& arguments, qint64 sheet,
                  FormulaEvaluator& evaluator);

}  // namespace FormulaFunctions

}  // namespace scrivlet

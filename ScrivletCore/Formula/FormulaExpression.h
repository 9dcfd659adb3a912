#pragma once

// The parse tree of a formula and the cell reference it holds. Trees are
// immutable once built and share their nodes between copies, so copying is
// cheap and copies may be read from any thread. Destroying and comparing a tree
// costs no recursion, however deep its chains of operators.

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace scrivlet {

struct FormulaCellRef {
    // The sheet as written, without quotes and "!"; none means the formula's own sheet.
    std::optional<QString> sheet;
    qint64 row = 0;     // zero-based: the formula's row 1 is row 0
    qint64 column = 0;  // zero-based: column A is column 0

    // Sheet texts compared exactly (canonically equivalent texts are equal).
    friend bool operator==(const FormulaCellRef& a, const FormulaCellRef& b);
};

class FormulaExpression {
public:
    enum class Kind { number, string, boolean, cell, range, unary, percent, binary, call };

    static FormulaExpression number(double value);
    static FormulaExpression string(QString text);
    static FormulaExpression boolean(bool value);
    static FormulaExpression cell(FormulaCellRef ref);
    static FormulaExpression range(FormulaCellRef first, FormulaCellRef second);
    static FormulaExpression unary(QString op, FormulaExpression operand);
    static FormulaExpression percent(FormulaExpression operand);
    static FormulaExpression binary(QString op, FormulaExpression left, FormulaExpression right);
    // The name as given; the parser hands it in upper-cased.
    static FormulaExpression call(QString name, std::vector<FormulaExpression> arguments);

    Kind kind() const noexcept;
    // Each accessor may only be read for the kinds it names.
    double numberValue() const;                               // number
    bool booleanValue() const;                                // boolean
    const QString& text() const;                              // string; operator of unary and binary; name of call
    const FormulaCellRef& ref() const;                        // cell; first corner of range
    const FormulaCellRef& secondRef() const;                  // range
    const FormulaExpression& operand() const;                 // unary, percent
    const FormulaExpression& left() const;                    // binary
    const FormulaExpression& right() const;                   // binary
    const std::vector<FormulaExpression>& arguments() const;  // call

    // Structural equality; numbers by floating-point equality.
    friend bool operator==(const FormulaExpression& a, const FormulaExpression& b);

private:
    struct Node;
    // A new node of `kind`, its payload filled in by `fill` before it is shared.
    template <typename Fill>
    static FormulaExpression make(Kind kind, Fill fill);
    explicit FormulaExpression(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};

}  // namespace scrivlet

#pragma once

// What one evaluation reads: named sheets of cells, each a literal value or a
// formula. A plain value; any thread.

#include "ScrivletCore/Formula/FormulaExpression.h"
#include "ScrivletCore/Formula/FormulaValue.h"

#include <QString>

#include <optional>
#include <vector>

namespace scrivlet {

struct FormulaWorkbook {
    class Content {
    public:
        enum class Kind { literal, formula };

        // A blank literal: an empty cell.
        Content() = default;
        static Content literal(FormulaValue value) {
            Content c;
            c.value_ = std::move(value);
            return c;
        }
        // A formula cell; no expression when its text did not parse.
        static Content formula(std::optional<FormulaExpression> expression) {
            Content c;
            c.kind_ = Kind::formula;
            c.expression_ = std::move(expression);
            return c;
        }

        Kind kind() const noexcept { return kind_; }
        const FormulaValue& literalValue() const noexcept { return value_; }
        const std::optional<FormulaExpression>& expression() const noexcept { return expression_; }

    private:
        Kind kind_ = Kind::literal;
        FormulaValue value_;
        std::optional<FormulaExpression> expression_;
    };

    // A cell given by its zero-based position rather than by its place in the rows.
    struct Placed {
        qint64 row = 0;
        qint64 column = 0;
        Content content;
    };

    struct Sheet {
        QString name;
        // Row r, column c is the cell at zero-based (r, c); rows may differ in
        // length, and positions beyond them are empty cells.
        std::vector<std::vector<Content>> cells;
        // Cells by position, for sheets whose cells lie too far apart for rows
        // (one cell at row 1,000,000 must not cost a million rows). They come
        // on top of `cells`: at a position given twice, the last one here wins.
        // Positions must not be negative; any order.
        std::vector<Placed> placed;
    };

    std::vector<Sheet> sheets;
};

}  // namespace scrivlet

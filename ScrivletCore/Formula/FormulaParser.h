#pragma once

// Formula text (without the "=" a person types) into a parse tree. Numbers,
// double-quoted texts, TRUE and FALSE, A1 references with "$" markers, ranges,
// other sheets ("Sheet2!A1", "'My Sheet'!A1"), the operators + - * / ^ & % and
// the comparisons, and function calls with "," or ";" between arguments.
// Parsing never evaluates and never looks at a workbook. Every failure is
// silent: no result. Nesting deeper than maxNesting levels (parentheses, signs,
// calls) fails rather than exhausting the stack. Pure functions, any thread.

#include "ScrivletCore/Formula/FormulaExpression.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace scrivlet::FormulaParser {

struct Token {
    enum class Kind { number, string, identifier, sheet, op, lparen, rparen, comma, colon };
    Kind kind = Kind::number;
    double number = 0;  // number
    QString text;       // string (unescaped), identifier, sheet name, operator

    friend bool operator==(const Token&, const Token&) = default;
};

struct CellAddress {
    qint64 row = 0;     // zero-based
    qint64 column = 0;  // zero-based

    friend bool operator==(const CellAddress&, const CellAddress&) = default;
};

inline constexpr int maxNesting = 256;

// The tokens of the text, or nothing when it cannot be tokenized.
std::optional<std::vector<Token>> tokenize(QStringView text);
// A formula whose top level is a concatenation: A1>5 fails, (A1>5) parses. For
// telling whether a text is a formula.
std::optional<FormulaExpression> parse(QStringView text);
// As parse, with a comparison allowed at the top level. For evaluation.
std::optional<FormulaExpression> parseExpression(QStringView text);
// "$B$3", "B3", "b$3": an optional "$", one to three letters, an optional "$",
// one to seven digits (row at least 1), nothing else. The largest address is
// ZZZ9999999.
std::optional<CellAddress> parseCellAddress(QStringView identifier);

}  // namespace scrivlet::FormulaParser

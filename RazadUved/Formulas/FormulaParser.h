#pragma once

#include "RazadUved/Formulas/FormulaExpr.h"
#include "RazadUved/Formulas/FormulaLexer.h"
#include "RazadUved/IO/SheetFormat.h"

#include <optional>
#include <string_view>
#include <vector>

namespace razad {

// Formula text of a dialect to a tree. Never fails: text that does not
// tokenize or parse becomes the `unparsed` case holding the text without its
// prefix (stripFormulaPrefix) and the dialect, so it is written back as read.
FormulaExpr parseFormula(std::string_view text, SheetFormat dialect);

// The same, but throws SheetError::formulaSyntax: the offset counts characters
// for tokenizer failures and tokens for parser failures. Nesting is limited
// to 64 levels (parentheses, arguments, operands of signs and of operators of
// a higher precedence), and the whole tree to FormulaExpr::maxHeight.
FormulaExpr parseFormulaStrict(std::string_view text, SheetFormat dialect);

// Parses a token list (from tokenizeFormula) in the dialect; throws as above.
FormulaExpr parseFormulaTokens(const std::vector<FormulaToken>& tokens, SheetFormat dialect);

// The operator an `op` token's text stands for in a binary position ("%" gives
// percent, " " and "!" intersect, "~" union); nullopt for any other text.
std::optional<FormulaOp> binaryOperatorForSymbol(std::string_view symbol);

}  // namespace razad

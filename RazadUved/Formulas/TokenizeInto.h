#pragma once

#include "RazadUved/Formulas/FormulaCharacters.h"
#include "RazadUved/Formulas/FormulaLexer.h"

#include <string_view>
#include <vector>

// tokenizeFormula into buffers the caller keeps, so that a parse of many
// formulas reuses their storage. Internal to the formula language.
namespace razad::formula {

// Clears both buffers, then fills them; throws as tokenizeFormula does.
void tokenizeInto(std::string_view text, SheetFormat dialect, std::vector<Character>& characters,
                  std::vector<FormulaToken>& tokens);

}  // namespace razad::formula

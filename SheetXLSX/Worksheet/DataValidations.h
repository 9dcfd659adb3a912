#pragma once

#include "RazadUved/Sheet/DataValidation.h"

#include <string>
#include <vector>

namespace sheetxlsx {

// The dataValidations element of a worksheet: one dataValidation per rule in
// list order. Prompts and messages keep their line breaks and tabs (written
// as character references). Formulas are written as stored, unchecked.
std::string dataValidationsXML(const std::vector<razad::DataValidation>& validations);

}  // namespace sheetxlsx

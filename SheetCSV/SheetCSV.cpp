/*
 * Returns the version as a string literal, which lives for the whole program.
 */
#include "SheetCSV/SheetCSV.h"

namespace sheetcsv {

const char* codecVersion() noexcept { return "0.1.0"; }

}  // namespace sheetcsv

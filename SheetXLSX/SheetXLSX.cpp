/*
 * Returns a string literal, which lives for the whole program and is never freed.
 */
#include "SheetXLSX/SheetXLSX.h"

namespace sheetxlsx {

const char* codecVersion() noexcept { return "0.1.0"; }

}  // namespace sheetxlsx

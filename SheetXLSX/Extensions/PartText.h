#pragma once

// The attribute readings and colour writing the attached-part code shares
// with the rest of the codec, and its part naming.
#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Writing/StyleElements.h"

#include <set>
#include <string>

namespace sheetxlsx {

// stem + the smallest positive number + extension that names no path in `taken`
// ("xl/comments/comment", ".xml" gives xl/comments/comment1.xml first).
std::string freeNumberedPartPath(const std::string& stem, const std::string& extension,
                                 const std::set<std::string>& taken);

}  // namespace sheetxlsx

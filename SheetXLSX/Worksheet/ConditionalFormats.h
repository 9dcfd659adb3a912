#pragma once

#include "RazadUved/Features/ConditionalFormatting.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace sheetxlsx {

class StyleRegistry;
class WarningSink;

// One conditionalFormatting element per format, in the sheet's order, with
// priorities renumbered 1, 2, 3 ... over the sheet (stored priority first,
// then format and rule order). A rule's style becomes a dxf id: its source
// id while the source entry still equals it or is shared (`sharedDxfIDs`),
// the source entry edited in place when it is the rule's own, else an equal
// or new entry. Settings only the 2010 extension holds (negative and axis
// colours, bar direction, borders, gradient off, custom icons) are not
// written, with one warning per sheet.
std::vector<std::string> conditionalFormattingXML(const std::vector<razad::ConditionalFormatting>& formats,
                                                  StyleRegistry& styles, const std::set<std::int64_t>& sharedDxfIDs,
                                                  const std::string& sheetName, WarningSink& warnings);

}  // namespace sheetxlsx

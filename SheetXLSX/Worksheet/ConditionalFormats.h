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
// or new entry. A rule whose settings only the 2010 extension holds
// (negative and axis colours, bar direction, borders, gradient off, custom
// icons) gets a fresh id, names it, and its extended half joins `x14Groups`
// (one entry per format) for the worksheet's extension list.
std::vector<std::string> conditionalFormattingXML(const std::vector<razad::ConditionalFormatting>& formats,
                                                  StyleRegistry& styles, const std::set<std::int64_t>& sharedDxfIDs,
                                                  const std::string& sheetName, WarningSink& warnings,
                                                  std::vector<std::pair<std::string, std::string>>& x14Groups);

}  // namespace sheetxlsx

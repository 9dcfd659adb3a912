#pragma once

#include "RazadUved/IO/XMLFragment.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sheetxlsx {

// The children of a part's root in the schema's order: generated children
// (name, XML) and kept fragments each take the position of their local name
// in `order` (a name not listed sorts with the last one, extLst); at an equal
// position generated children come first, each group in its own order.
std::string mergeChildElementsInOrder(const std::vector<std::pair<std::string, std::string>>& generated,
                                      const std::vector<razad::XMLFragment>& kept,
                                      const std::vector<std::string_view>& order);

}  // namespace sheetxlsx

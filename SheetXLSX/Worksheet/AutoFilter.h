#pragma once

#include "RazadUved/Sheet/FilterRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace sheetxlsx {

class WarningSink;

// The children of an autoFilter element: one filterColumn per column (by
// column offset) and the sort state. A column filters one way in the file,
// so of several kinds of criterion only the first (values, custom, top ten,
// dynamic, colour, icon) is written, with a warning when a sink is given.
// Empty when there are neither columns nor a sort state; the caller writes
// the autoFilter element around it.
std::string autoFilterXML(const std::vector<razad::FilterColumn>& columns,
                          const std::optional<razad::SortState>& sortState, const std::string& sheetName,
                          WarningSink* warnings);

}  // namespace sheetxlsx

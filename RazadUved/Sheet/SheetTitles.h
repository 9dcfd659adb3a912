#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace razad {

// The title rule of a workbook's sheet list: every title stored into the
// list is checked (Sheet::validateTitle) and then made unique with this.
class Sheets {
public:
    // The wanted title when no title in use equals it ignoring case (full
    // Unicode lower-casing); else the wanted title followed by N + 1, where N
    // is the largest number that some title in use carries, in the digits
    // 0-9 alone, right after the wanted title's characters (0 when none
    // does). "Sheet" beside sheet, Sheet3 and SHEET10x gives Sheet4; "Data"
    // beside Data and Data-2 gives Data1. Numbers that do not fit 64 bits, or
    // whose successor does not, are not counted. Any thread.
    static std::string uniqueName(std::string_view wanted, const std::vector<std::string>& titlesInUse);
};

}  // namespace razad

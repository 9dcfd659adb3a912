#pragma once

#include "OrvelBramil/Workspace/Standins/Sheet.h"

#include <vector>

namespace orvel {

// Stand-in for the workbook model: the ordered sheets.
struct Workbook {
    std::vector<Sheet> sheets;

    // A new workbook: one empty sheet "Sheet1".
    static Workbook blank() { return Workbook{{Sheet(QStringLiteral("Sheet1"))}}; }
};

}  // namespace orvel

#pragma once

#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/Sheet/Workbook.h"

#include <vector>

namespace razad {

// What a read gives back: the workbook and the warnings collected on the way.
// Making one copies the warnings into the workbook's readWarnings, so the
// workbook remembers the read that produced it. Plain value.
struct ReadResult {
    ReadResult(Workbook workbook, std::vector<ConversionWarning> warnings);

    Workbook workbook;
    std::vector<ConversionWarning> warnings;

    // The read stopped early (the cell limit): the workbook holds only part of its file.
    bool isPartial() const noexcept;
};

// Whether the workbook came from a read that stopped early, so it holds only
// part of its file: saving it over that file would lose the rest. Judged from
// its readWarnings (a truncated warning), which travel with the workbook.
bool holdsPartialRead(const Workbook& workbook) noexcept;

}  // namespace razad

/*
 * Pairs a workbook with its read warnings and tells a partial read by looking for a truncated one,
 * either in the result or in the workbook's own copy.
 */
#include "RazadUved/IO/ReadResult.h"

#include <algorithm>

namespace razad {

namespace {

bool anyTruncated(const std::vector<ConversionWarning>& warnings) noexcept {
    return std::any_of(warnings.begin(), warnings.end(), [](const ConversionWarning& warning) {
        return warning.kind == ConversionWarning::Kind::truncated;
    });
}

}  // namespace

ReadResult::ReadResult(Workbook workbook_, std::vector<ConversionWarning> warnings_)
    : workbook(std::move(workbook_)), warnings(std::move(warnings_)) {
    // Copies from the member, since the parameter has already been moved from.
    workbook.readWarnings = warnings;
}

bool ReadResult::isPartial() const noexcept { return anyTruncated(warnings); }

bool holdsPartialRead(const Workbook& workbook) noexcept { return anyTruncated(workbook.readWarnings); }

}  // namespace razad

#pragma once

#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/IO/ReadWriteOptions.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace razad::probe {

// What a copy lost on the way: the warnings of the read, then those of the
// save, and the format the save suggests instead, if any.
struct CopyReport {
    std::vector<ConversionWarning> warnings;
    std::optional<WriteResult::Suggestion> suggestion;
};

// Opens `in` through the library and saves it in the format the extension of
// `out` names, replacing `out` in one step. Fails (SheetError) when `in`
// cannot be read, when no codec here writes that format or when `out` cannot
// be written; `out` is then left as it was.
CopyReport copyWorkbook(const std::filesystem::path& in, const std::filesystem::path& out);

// One line a warning, "KIND<TAB>SUBJECT<TAB>description", then
// "suggestion<TAB>FORMAT<TAB>message" when there is a suggestion.
std::string copyReportText(const CopyReport& report);

}  // namespace razad::probe

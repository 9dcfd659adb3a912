#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sheetxlsx::writingtest {

// libxml2's first error for the document (strict: no recovery, no network),
// or none when it is well-formed and namespace-clean.
std::optional<std::string> xmlProblem(std::string_view document);

}  // namespace sheetxlsx::writingtest

#pragma once

namespace sheetxlsx {

// The codec's version text, for diagnostics.
const char* codecVersion() noexcept;

}  // namespace sheetxlsx

#pragma once

namespace sheetcsv {

// The codec's version text, for diagnostics.
const char* codecVersion() noexcept;

}  // namespace sheetcsv

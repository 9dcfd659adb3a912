#pragma once

namespace razad {

// The library's version text, for diagnostics ("0.1.0").
const char* libraryVersion() noexcept;

}  // namespace razad

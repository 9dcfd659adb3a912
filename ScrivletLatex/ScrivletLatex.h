#pragma once

namespace scrivlet {

// The bridge's version text, for diagnostics.
const char* latexBridgeVersion() noexcept;

}  // namespace scrivlet

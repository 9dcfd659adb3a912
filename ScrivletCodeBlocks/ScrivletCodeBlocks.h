#pragma once

namespace scrivlet {

// The bridge's version text, for diagnostics.
const char* codeBlocksBridgeVersion() noexcept;

}  // namespace scrivlet

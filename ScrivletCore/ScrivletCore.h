#pragma once

namespace scrivlet {

// The framework's version text, for diagnostics.
const char* frameworkVersion() noexcept;

}  // namespace scrivlet

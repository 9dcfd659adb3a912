/*
 * Supplies the version text as a string literal, which callers must not free.
 */
#include "ScrivletCore/ScrivletCore.h"

namespace scrivlet {

const char* frameworkVersion() noexcept { return "0.1.0"; }

}  // namespace scrivlet

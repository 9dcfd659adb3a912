/*
 * Returns the version as a string literal, which callers must never free.
 */
#include "RazadUved/RazadUved.h"

namespace razad {

const char* libraryVersion() noexcept { return "0.1.0"; }

}  // namespace razad

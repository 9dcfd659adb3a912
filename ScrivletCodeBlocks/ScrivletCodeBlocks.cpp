/*
 * Gives out a fixed version literal, which callers must not free.
 */
#include "ScrivletCodeBlocks/ScrivletCodeBlocks.h"

namespace scrivlet {

const char* codeBlocksBridgeVersion() noexcept { return "0.1.0"; }

}  // namespace scrivlet

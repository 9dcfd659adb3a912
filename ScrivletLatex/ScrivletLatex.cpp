/*
 * Answers with a string literal, valid for the whole run and not the caller's to free.
 */
#include "ScrivletLatex/ScrivletLatex.h"

namespace scrivlet {

const char* latexBridgeVersion() noexcept { return "0.1.0"; }

}  // namespace scrivlet

#pragma once
// Handlers of the tools whose work is built (OrvelBramil/Agent/Tools): the
// registry asks here first and keeps its placeholder for the others.
#include "OrvelBramil/Agent/ToolRegistry.h"

namespace orvel::agent {

// The handler of `toolName` bound to the turn, or an empty one when that
// tool's work is not built yet. Asking tools (every class but None) go
// through `runAskingTool` with `approval` and the registry's summary before
// the work runs; read tools run at once, and readEditor, readBrowser,
// browserSnapshot, listDirectory, readSlides, validateSlides and exportSlides
// show their part as done once their work succeeded. A turn whose workspace
// is gone answers an error. Main thread only.
ToolHandler builtToolHandler(const ToolBindings& bindings, const QString& toolName, ApprovalClass approval);

}  // namespace orvel::agent

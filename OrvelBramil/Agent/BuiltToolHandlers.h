#pragma once
// Handlers of the tools whose work lives in OrvelBramil/Agent/Tools: every
// row of the registry but listTabs and ask_question, which it builds itself.
#include "OrvelBramil/Agent/ToolRegistry.h"

namespace orvel::agent {

// The handler of `toolName` bound to the turn; empty only for a name that is
// not a row of the registry. Asking tools (every class but None) go
// through `runAskingTool` with `approval` and the registry's summary before
// the work runs; read tools run at once, and readEditor, readBrowser,
// browserSnapshot, listDirectory, readSlides, validateSlides and exportSlides
// show their part as done once their work succeeded. A turn whose workspace
// is gone answers an error. Main thread only.
ToolHandler builtToolHandler(const ToolBindings& bindings, const QString& toolName, ApprovalClass approval);

}  // namespace orvel::agent

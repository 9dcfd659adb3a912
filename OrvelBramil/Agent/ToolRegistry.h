#pragma once

// The 34 tools offered to the model in every turn: name, description, argument
// record (whose schema the model sees), approval class and handler bound to the
// turn's workspace, gate and tool-part sink. Built anew for each turn.

#include "OrvelBramil/Agent/ToolProtocol.h"

#include <vector>

namespace orvel::agent {

// Runs one decoded call; replies exactly once, from the event loop.
using ToolHandler = std::function<void(const ToolCall& call, ToolReply reply)>;

struct AgentTool {
    QString name;
    QString description;
    const ArgsRecord* record = nullptr;
    ApprovalClass approval = ApprovalClass::None;
    ToolHandler handler;
};

// In registration order. Never fails.
std::vector<AgentTool> buildAgentTools(const ToolBindings& bindings);

// What the approval banner shows for an asking tool's call: what the call
// does and to what, named as the person knows it (a file by its path as
// resolved, a tab by its title, an address in full, the typed text), never by
// a tab id while the workspace has the tab. Commands, paths and addresses show
// their hidden characters as marks (HiddenCharacters.h). A call that writes
// a text or cells gives its first line, then the whole text or every cell on
// the lines after it, which the banner offers behind "Show full …". A browser
// action names the address it loads (`move`), and the page's address when
// the page has left the site allowed for it.
QString approvalSummary(const QString& toolName, const DecodedArgs& args, WorkspaceStore* workspace = nullptr,
                        const PageMove& move = {});

// The tool definitions as the gateway receives them:
// {"type":"function","name","description","inputSchema"}.
QJsonArray toolDefinitionsJSON(const std::vector<AgentTool>& tools);

// Finds a tool by its exact name (letter case counts); null when unknown.
const AgentTool* findTool(const std::vector<AgentTool>& tools, const QString& name);

}  // namespace orvel::agent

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

// The line the approval banner shows for an asking tool's call. With the
// workspace, the deck tools name the deck and what the call does to it;
// without, they name the tab id.
QString approvalSummary(const QString& toolName, const DecodedArgs& args, WorkspaceStore* workspace = nullptr);

// The tool definitions as the gateway receives them:
// {"type":"function","name","description","inputSchema"}.
QJsonArray toolDefinitionsJSON(const std::vector<AgentTool>& tools);

// Finds a tool by its exact name (letter case counts); null when unknown.
const AgentTool* findTool(const std::vector<AgentTool>& tools, const QString& name);

}  // namespace orvel::agent

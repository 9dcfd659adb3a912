#pragma once

// What every agent tool handler shares: the tool part it shows, the approval
// it asks for through the human gate, the agent-controlled browser tab, and
// result texts. Main thread only.

#include "OrvelBramil/Agent/ToolArgs.h"
#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Conversation/HumanGate.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace orvel {
class WorkspaceStore;
}

namespace orvel::agent {

enum class ApprovalClass { None, Always, UnlessControlled, Question };

// The objects of one turn a handler is bound to. The sink inserts or replaces
// the call's part in the turn's live parts and publishes them.
struct ToolBindings {
    QPointer<WorkspaceStore> workspace;
    QPointer<HumanGate> gate;
    std::function<void(const ChatToolPart&)> publishToolPart;
};

// One call as the handler receives it: the decoded record and the call id.
struct ToolCall {
    QString toolCallId;
    QString toolName;
    DecodedArgs args;
    // The input the record was decoded from, when the caller has it: its
    // text serves every part of the call while it decoded unchanged.
    std::shared_ptr<const ToolInputText> input = nullptr;
};

// Called exactly once with the result text, from the event loop.
using ToolReply = std::function<void(const QString& resultJSON)>;

// A failure as ToolOutcome writes it, {"error": message}; quotes and line
// breaks escaped.
QString toolErrorJSON(const QString& message);
// Exactly {"status":"denied"}.
QString deniedJSON();
// A result object written compactly with sorted keys.
QString toolResultJSON(const QJsonObject& result);

// The call's part in `state`, showing its input.
ChatToolPart makeToolPart(const ToolCall& call, ChatToolState state);

// Runs the shared steps of an asking handler: for UnlessControlled, a tab id
// that is no UUID answers `invalidTabError` at once, and the agent-controlled
// tab skips the question; otherwise the part is published as
// approval-requested and the gate asked. A refusal answers {"status":"denied"};
// after Allow an UnlessControlled call on a browser tab makes it the
// agent-controlled one. Then `work` runs on the main thread and replies.
void runAskingTool(const ToolBindings& bindings, const ToolCall& call, ApprovalClass approval,
                   const QString& summary, const QString& invalidTabError,
                   std::function<void(ToolReply)> work, ToolReply reply);

}  // namespace orvel::agent

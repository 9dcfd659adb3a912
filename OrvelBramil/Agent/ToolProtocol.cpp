#include "OrvelBramil/Agent/ToolProtocol.h"

#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QCoreApplication>

namespace orvel::agent {

using namespace Qt::StringLiterals;

namespace {

void onMainThread(std::function<void()> step) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
}

}  // namespace

QString toolErrorJSON(const QString& message) {
    return toolResultJSON(ToolOutcome::failure(message));
}

QString deniedJSON() {
    return toolResultJSON(ToolOutcome::denial());
}

QString toolResultJSON(const QJsonObject& result) {
    return QString::fromUtf8(encodeJson(result));
}

ChatToolPart makeToolPart(const ToolCall& call, ChatToolState state) {
    ChatToolPart part;
    part.type = u"tool-"_s + call.toolName;
    part.toolCallId = call.toolCallId;
    part.toolName = call.toolName;
    part.state = state;
    part.inputJSON = call.input ? call.input->textOf(call.args) : encodeToolInputJSON(call.args);
    return part;
}

void runAskingTool(const ToolBindings& bindings, const ToolCall& call, ApprovalClass approval,
                   const QString& summary, const QString& invalidTabError,
                   std::function<void(ToolReply)> work, ToolReply reply) {
    std::optional<QUuid> tabID;
    if (approval == ApprovalClass::UnlessControlled) {
        tabID = parseUuid(call.args.value("tabId"_L1).toString());
        if (!tabID) {
            onMainThread([reply, invalidTabError] { reply(toolErrorJSON(invalidTabError)); });
            return;
        }
    }
    onMainThread([bindings, call, approval, summary, tabID, work = std::move(work), reply] {
        if (approval == ApprovalClass::UnlessControlled && bindings.workspace &&
            bindings.workspace->isAgentControlled(*tabID)) {
            work(reply);
            return;
        }
        if (bindings.publishToolPart)
            bindings.publishToolPart(
                makeToolPart(call, ChatToolState::ApprovalRequested));
        if (!bindings.gate) {
            reply(deniedJSON());
            return;
        }
        bindings.gate->requestApproval(
            call.toolCallId, call.toolName, summary, [bindings, approval, tabID, work, reply](bool approved) {
                if (!approved) {
                    reply(deniedJSON());
                    return;
                }
                if (approval == ApprovalClass::UnlessControlled && bindings.workspace) {
                    const auto tab = bindings.workspace->tab(*tabID);
                    if (tab && tab->kind == WorkspaceTab::Kind::browser)
                        bindings.workspace->setControlledBrowserTabID(tab->id);
                }
                work(reply);
            });
    });
}

}  // namespace orvel::agent

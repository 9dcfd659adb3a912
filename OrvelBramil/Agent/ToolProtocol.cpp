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

void AskingQueue::enqueue(Ask ask) {
    if (closed_)
        return;
    waiting_.push_back(std::move(ask));
    if (!asking_)
        askNext();
}

void AskingQueue::close() {
    closed_ = true;
    waiting_.clear();
}

void AskingQueue::askNext() {
    if (closed_ || waiting_.empty()) {
        asking_ = false;
        return;
    }
    asking_ = true;
    Ask ask = std::move(waiting_.front());
    waiting_.pop_front();
    auto answered = std::make_shared<bool>(false);
    ask([weak = weak_from_this(), answered] {
        if (std::exchange(*answered, true))
            return;
        if (auto queue = weak.lock())
            queue->askNext();
    });
}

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
    // Whether the tab is agent-controlled is read when the call's turn comes:
    // an Allow of an earlier call may have given the agent the tab.
    auto ask = [bindings, call, approval, summary, tabID, work = std::move(work), reply](std::function<void()> done) {
        const ToolReply answer = [reply, done](const QString& result) {
            reply(result);
            done();
        };
        if (approval == ApprovalClass::UnlessControlled && bindings.workspace &&
            bindings.workspace->isAgentControlled(*tabID)) {
            work(answer);
            return;
        }
        if (bindings.publishToolPart)
            bindings.publishToolPart(makeToolPart(call, ChatToolState::ApprovalRequested));
        if (!bindings.gate) {
            answer(deniedJSON());
            return;
        }
        bindings.gate->requestApproval(
            call.toolCallId, call.toolName, summary, [bindings, approval, tabID, work, answer](bool approved) {
                if (!approved) {
                    answer(deniedJSON());
                    return;
                }
                if (approval == ApprovalClass::UnlessControlled && bindings.workspace) {
                    const auto tab = bindings.workspace->tab(*tabID);
                    if (tab && tab->kind == WorkspaceTab::Kind::browser)
                        bindings.workspace->setControlledBrowserTabID(tab->id);
                }
                work(answer);
            });
    };
    onMainThread([queue = bindings.asking, ask = std::move(ask)]() mutable {
        if (queue)
            queue->enqueue(std::move(ask));
        else
            ask([] {});  // bindings made outside buildAgentTools: nothing to wait behind
    });
}

}  // namespace orvel::agent

/*
 * Takes the calls that need the person one behind another and writes their outcomes as result
 * texts. A call enters through runAskingTool, is posted to the event loop, waits in the turn's
 * AskingQueue, and then goes to its work directly or through the gate. Its reply is wrapped so
 * that sending the result also reports done, which is what moves the queue on. The controlled tab
 * in the workspace and the turn's allowed origins carry one Allow over to later calls, so both are
 * read when a call's turn comes, not when it is posted.
 */
#include "OrvelBramil/Agent/ToolProtocol.h"

#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"
#include "OrvelBramil/WorkspaceTabs/WebPage.h"

#include <QCoreApplication>

namespace orvel::agent {

using namespace Qt::StringLiterals;

namespace {

// Queued even when the caller is already on the main thread, so the step runs after the calling
// code has returned to the event loop, not inside it.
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

// The call being asked is not withdrawn: its done later reaches askNext, which finds the queue
// closed and stops there.
void AskingQueue::close() {
    closed_ = true;
    waiting_.clear();
}

void AskingQueue::askNext() {
    if (closed_ || waiting_.empty()) {
        asking_ = false;
        return;
    }
    // Set before the call is run, so that a call enqueued from inside it waits instead of being
    // asked at the same time.
    asking_ = true;
    // Taken out of the queue before it runs, because a call may report done at once; askNext is
    // then re-entered and must find the next call in front.
    Ask ask = std::move(waiting_.front());
    waiting_.pop_front();
    // Shared by all copies of done: a second report would otherwise ask the next call while the
    // current one is still open.
    auto answered = std::make_shared<bool>(false);
    // A weak reference lets the queue go while an answer is pending. It is empty for a queue not
    // held by shared_ptr, which would stop after its first call.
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

QString originOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int port = scheme == "https"_L1 ? 443 : scheme == "http"_L1 ? 80 : -1;
    if (port < 0 || url.host().isEmpty())
        return {};
    return scheme + u"://"_s + url.host(QUrl::FullyEncoded).toLower() + u':' + QString::number(url.port(port));
}

namespace {

// Where the tab's page is: the live page's address, else the one the tab
// keeps (a page just asked to load shows none yet, an evicted tab has none).
QUrl pageAddress(WorkspaceStore& workspace, const QUuid& id) {
    if (const std::shared_ptr<WebPage> page = workspace.runtimes().existingPage(id); page && !page->url().isEmpty())
        return page->url();
    const std::optional<WorkspaceTab> tab = workspace.tab(id);
    return tab && tab->urlString ? QUrl(*tab->urlString) : QUrl();
}

// A page with no address of its own (blank, not loaded yet) is on no site
// it could have left.
bool onOrigin(const QUrl& page, const QString& origin) {
    return page.isEmpty() || page.toString() == "about:blank"_L1 || originOf(page) == origin;
}

}  // namespace

void runAskingTool(const ToolBindings& bindings, const ToolCall& call, ApprovalClass approval,
                   const QString& summary, const QString& invalidTabError,
                   std::function<void(ToolReply)> work, ToolReply reply) {
    // The fixed sentence ignores the page move, and with no destination given the call counts as
    // loading no address.
    runAskingTool(bindings, call, approval, [summary](const PageMove&) { return summary; }, invalidTabError,
                  std::move(work), std::move(reply));
}

void runAskingTool(const ToolBindings& bindings, const ToolCall& call, ApprovalClass approval,
                   const AskingSummary& summary, const QString& invalidTabError,
                   std::function<void(ToolReply)> work, ToolReply reply, Destination destination) {
    std::optional<QUuid> tabID;
    // tabID is set for this class alone; each later use of *tabID stands behind the same check.
    if (approval == ApprovalClass::UnlessControlled) {
        tabID = parseUuid(call.args.value("tabId"_L1).toString());
        if (!tabID) {
            onMainThread([reply, invalidTabError] { reply(toolErrorJSON(invalidTabError)); });
            return;
        }
    }
    // Asks the person, unless the call stays within what the person allowed.
    auto decide = [bindings, call, approval, summary, tabID, work](const std::optional<QUrl>& target,
                                                                    const ToolReply& answer) {
        PageMove move{target, std::nullopt};
        QUrl here;
        if (approval == ApprovalClass::UnlessControlled && bindings.workspace) {
            here = pageAddress(*bindings.workspace, *tabID);
            const std::optional<QString> allowed = bindings.origins ? bindings.origins->allowed(*tabID) : std::nullopt;
            const bool controlled = bindings.workspace->isAgentControlled(*tabID) && allowed;
            if (controlled && onOrigin(here, *allowed) && (!target || originOf(*target) == *allowed)) {
                work(answer);
                return;
            }
            if (controlled && !onOrigin(here, *allowed))
                move.pageLeft = here;
        }
        if (bindings.publishToolPart)
            bindings.publishToolPart(makeToolPart(call, ChatToolState::ApprovalRequested));
        if (!bindings.gate) {
            answer(deniedJSON());
            return;
        }
        // goesTo is fixed when the question is put, so the origin allowed later is that of the
        // address known then, even if the page moves while the person decides.
        bindings.gate->requestApproval(
            call.toolCallId, call.toolName, summary(move),
            [bindings, approval, tabID, work, answer, goesTo = target ? *target : here](bool approved) {
                if (!approved) {
                    answer(deniedJSON());
                    return;
                }
                if (approval == ApprovalClass::UnlessControlled && bindings.workspace) {
                    // Looked up again because the tab may have been closed or changed while the
                    // question stood; the work runs either way.
                    const auto tab = bindings.workspace->tab(*tabID);
                    if (tab && tab->kind == WorkspaceTab::Kind::browser) {
                        bindings.workspace->setControlledBrowserTabID(tab->id);
                        if (bindings.origins)
                            bindings.origins->allow(tab->id, originOf(goesTo));
                    }
                }
                work(answer);
            });
    };
    // Whether the tab is agent-controlled is read when the call's turn comes:
    // an Allow of an earlier call may have given the agent the tab.
    auto ask = [decide, destination = std::move(destination), reply](std::function<void()> done) {
        // The result is handed over before done, so the next call is asked only after this one has
        // replied.
        const ToolReply answer = [reply, done](const QString& result) {
            reply(result);
            done();
        };
        if (!destination)
            return decide(std::nullopt, answer);
        destination([decide, answer](const std::optional<QUrl>& target) { decide(target, answer); });
    };
    onMainThread([queue = bindings.asking, ask = std::move(ask)]() mutable {
        if (queue)
            queue->enqueue(std::move(ask));
        else
            ask([] {});  // bindings made outside buildAgentTools: nothing to wait behind
    });
}

}  // namespace orvel::agent

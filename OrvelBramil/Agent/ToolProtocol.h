#pragma once

// What every agent tool handler shares: the tool part it shows, the approval
// it asks for through the human gate, the agent-controlled browser tab, and
// result texts. Main thread only.

#include "OrvelBramil/Agent/ToolArgs.h"
#include "OrvelBramil/Conversation/ChatParts.h"
#include "OrvelBramil/Conversation/HumanGate.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>

namespace orvel {
class WorkspaceStore;
}

namespace orvel::agent {

enum class ApprovalClass { None, Always, UnlessControlled, Question };

// The calls of one turn that need the person, taken one at a time in the
// order they came: the next is asked once the one before it has its answer
// (the person's decision and, when allowed, what its work replied). A model
// sends several calls in one step; each is shown and decided by the person,
// never refused because another one waits, and two commands for one shell
// never run at once. Nothing is asked once the queue is closed (the turn
// ended): what still waits is dropped unasked. Main thread only.
class AskingQueue : public std::enable_shared_from_this<AskingQueue> {
public:
    // Called once with `done`, to be called once the call has its answer
    // (later calls of `done` do nothing). Held by shared_ptr.
    using Ask = std::function<void(std::function<void()> done)>;

    AskingQueue() = default;
    AskingQueue(const AskingQueue&) = delete;
    AskingQueue& operator=(const AskingQueue&) = delete;

    // Runs `ask` now when nothing is being asked, else after the calls before it.
    void enqueue(Ask ask);
    // Drops the calls not asked yet; a later enqueue asks nothing.
    void close();
    bool isClosed() const { return closed_; }
    // Calls waiting behind the one being asked.
    qsizetype waiting() const { return qsizetype(waiting_.size()); }

private:
    void askNext();

    std::deque<Ask> waiting_;
    bool asking_ = false;
    bool closed_ = false;
};

// The origin ("https://example.org:443") of an http or https address; empty
// for any other (about:blank, an empty address), which has none.
QString originOf(const QUrl& url);

// The sites the person allowed on the browser tabs of one turn. The agent's
// actions on its controlled tab run without asking only while the page stays
// on the origin allowed for it, and only when they load nothing outside it:
// a navigation, a link or a form that leads elsewhere asks again, naming the
// address. A tab the agent opened blank has no origin allowed yet, so its
// first navigation asks. Main thread only.
class AllowedOrigins {
public:
    void allow(const QUuid& tab, const QString& origin) { origins_.insert(tab, origin); }
    std::optional<QString> allowed(const QUuid& tab) const {
        const auto found = origins_.constFind(tab);
        return found == origins_.cend() ? std::nullopt : std::optional<QString>(*found);
    }

private:
    QHash<QUuid, QString> origins_;
};

// Holds the page of the agent's controlled `tab` to `site` (empty lets it
// go): see WebPage::holdToSite.
void holdToAllowedSite(WorkspaceStore& workspace, const QUuid& tab, const QString& site);

// Where a browser action would take its tab's page, as the person is told.
struct PageMove {
    std::optional<QUrl> destination;  // the address the call loads, if it loads one
    std::optional<QUrl> pageLeft;     // where the page is, when it left the origin allowed for it
};

// The objects of one turn a handler is bound to. The sink inserts or replaces
// the call's part in the turn's live parts and publishes them. The turn closes
// `asking` when it ends; buildAgentTools gives bindings without one a queue of
// their own.
struct ToolBindings {
    QPointer<WorkspaceStore> workspace;
    QPointer<HumanGate> gate;
    std::function<void(const ChatToolPart&)> publishToolPart;
    std::shared_ptr<AskingQueue> asking = nullptr;
    std::shared_ptr<AllowedOrigins> origins = std::make_shared<AllowedOrigins>();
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

// The summary the person reads, given where the call would take the page.
using AskingSummary = std::function<QString(const PageMove& move)>;
// Answers once, on the main thread, the address an UnlessControlled call would
// load (nullopt when it loads none).
using Destination = std::function<void(std::function<void(std::optional<QUrl>)> answer)>;

// Runs the shared steps of an asking handler: for UnlessControlled, a tab id
// that is no UUID answers `invalidTabError` at once. Otherwise the call waits
// its turn in `bindings.asking`; then, on the agent-controlled tab, a call
// that keeps the page within the origin allowed for it (its `destination`
// and the page's address) skips the question, or else the part is published
// as approval-requested and the gate asked. A refusal answers
// {"status":"denied"}; after Allow an UnlessControlled call on a browser tab
// makes it the agent-controlled one, and the origin it goes to (or stays on)
// the allowed one. Then `work` runs on the main thread and replies.
void runAskingTool(const ToolBindings& bindings, const ToolCall& call, ApprovalClass approval,
                   const AskingSummary& summary, const QString& invalidTabError,
                   std::function<void(ToolReply)> work, ToolReply reply, Destination destination = {});
void runAskingTool(const ToolBindings& bindings, const ToolCall& call, ApprovalClass approval,
                   const QString& summary, const QString& invalidTabError,
                   std::function<void(ToolReply)> work, ToolReply reply);

}  // namespace orvel::agent

#include "OrvelBramil/Agent/AgentTurnRunner.h"

#include "OrvelBramil/Account/AccountEndpoint.h"
#include "OrvelBramil/Account/AccountTypes.h"
#include "OrvelBramil/Agent/GatewayModelClient.h"
#include "OrvelBramil/Agent/ModelMessages.h"
#include "OrvelBramil/Agent/StreamFold.h"
#include "OrvelBramil/Agent/TabList.h"
#include "OrvelBramil/Agent/ToolRegistry.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

namespace orvel::agent {

using namespace Qt::StringLiterals;

namespace {

// One turn from the token on; owns the client and ends exactly once.
class Turn : public std::enable_shared_from_this<Turn> {
public:
    Turn(AgentTurnRequest request, std::function<void()> done)
        : request_(std::move(request)), done_(std::move(done)),
          sink_{request_.stream, request_.generation, request_.onParts, [this] { pacer_.request(); }},
          pacer_(kLivePublicationInterval, [this] {
              if (!ended_)
                  publishPendingParts(state_, sink_);
          }) {}

    void begin(QNetworkAccessManager& network, const QUrl& accountBase, const QString& token) {
        auto* workspace = qobject_cast<WorkspaceStore*>(request_.workspace.data());
        std::weak_ptr<Turn> weak = weak_from_this();
        ToolBindings bindings{workspace, request_.gate,
                              [weak](const ChatToolPart& part) {
                                  if (auto turn = weak.lock(); turn && !turn->ended_)
                                      publishToolPart(turn->state_, part, turn->sink_);
                              },
                              asking_};
        GatewayCall call;
        call.gatewayBase = gatewayBaseURL(accountBase);
        call.apiKey = token;
        call.modelID = effectiveModelID(request_.modelID);
        call.system = systemPromptWithTabs(workspaceTabsText(workspace));
        call.messages = toAgentModelMessages(request_.history);
        if (request_.userText && !request_.userText->trimmed().isEmpty())
            call.messages.append(userModelMessage(*request_.userText));
        call.tools = buildAgentTools(bindings);
        call.abortSignal = [box = request_.stream ? request_.stream->abortBox() : nullptr,
                            generation = request_.generation] { return box && box->isAborted(generation); };
        client_ = std::make_unique<GatewayModelClient>(network, std::move(call), [weak](const StreamPart& part) {
            if (auto turn = weak.lock())
                turn->onPart(part);
        });
        keepAlive_ = shared_from_this();
        request_.task.onCancelled([weak] {
            if (auto turn = weak.lock(); turn && turn->client_)
                turn->client_->abort();
        });
        client_->start();
    }

    // Ends a turn that never reached the model.
    void abandon() {
        ended_ = true;
        asking_->close();
        if (auto done = std::move(done_))
            done();
    }

    bool wasCancelled() const { return request_.task.isCancelled(); }

    void endCancelled() {
        interruptGate();
        if (request_.stream)
            request_.stream->finish(request_.generation);
        abandon();
    }

private:
    bool isCurrent() const {
        return request_.stream && request_.stream->generation() == request_.generation &&
               !request_.stream->abortBox()->isAborted(request_.generation);
    }

    void interruptGate() {
        if (request_.gate)
            request_.gate->interrupt();
    }

    void onPart(const StreamPart& part) {
        if (ended_)
            return;
        if (!isCurrent()) {
            // Stop or a newer message moved on: drop the part, write nothing more.
            interruptGate();
            end();
            return;
        }
        switch (part.kind) {
        case StreamPart::Kind::Finish:
            publishAgentParts(sink_, settledParts(state_.parts));
            if (request_.stream) {
                // A finish with words (the step limit) is told where a failure would be.
                if (!part.text.isEmpty())
                    request_.stream->setError(part.text);
                request_.stream->finish(request_.generation);
            }
            end();
            return;
        case StreamPart::Kind::Abort:
            interruptGate();
            if (request_.stream)
                request_.stream->finish(request_.generation);
            end();
            return;
        case StreamPart::Kind::Error:
            // A handler still waiting for the person must not run after the
            // turn failed, so the gate is interrupted here too.
            interruptGate();
            // The text so far is kept: deltas still waiting for the pacer
            // reach the store before the failure ends the turn.
            publishPendingParts(state_, sink_);
            applyStreamPart(state_, part, sink_);
            end();
            return;
        case StreamPart::Kind::PassingError:
            // Told while the reply goes on. The first is shown: it says the
            // reply is not as the model meant it, and a flood of them would
            // only rebuild the banner for each.
            if (request_.stream && !request_.stream->error())
                request_.stream->setError(part.text);
            return;
        default:
            applyStreamPart(state_, part, sink_);
        }
    }

    void end() {
        if (ended_)
            return;
        ended_ = true;
        // Calls still waiting their turn are never asked: the person would
        // see a question of a turn that is over.
        asking_->close();
        pacer_.cancel();
        if (auto* workspace = qobject_cast<WorkspaceStore*>(request_.workspace.data()))
            workspace->setControlledBrowserTabID(std::nullopt);
        if (client_) {
            client_->abort();
            client_.release()->deleteLater();
        }
        auto done = std::move(done_);
        auto self = std::move(keepAlive_);
        if (done)
            done();
    }

    AgentTurnRequest request_;
    std::function<void()> done_;
    LiveReplySink sink_;
    PublicationPacer pacer_;
    AgentTurnState state_;
    std::unique_ptr<GatewayModelClient> client_;
    std::shared_ptr<AskingQueue> asking_ = std::make_shared<AskingQueue>();
    std::shared_ptr<Turn> keepAlive_;
    bool ended_ = false;
};

}  // namespace

QString agentSystemPrompt() {
    return u"You are the assistant inside Orvel Bramil, a local Mac app with a chat column and a workspace of browser, editor, Sheets, slides, File Explorer, and command tabs.\n"
           u"Prefer tools over guessing about open tabs. Keep replies concise.\n"
           u"Use ask_question only when a concrete decision blocks progress and the workspace cannot answer it.\n"
           u"For browser work: openBrowser/navigateBrowser, then browserSnapshot for refs, browserClick/browserType/browserScroll to act, readBrowser for page text. Prefer snapshot + targeted actions over dumping HTML.\n"
           u"For notes, plans, and documents: use newDocument (Markdown tab) then editEditor with GitHub-flavored Markdown \u2014 headings, lists, task lists, tables, fenced code, and links. Use newFile only for plain text.\n"
           u"For Sheets (CSV / Excel): use newSpreadsheet or openFile on .xlsx/.xlsm/.csv/.tsv, then readSheet for a bounded A1-style range and writeCells to change values or formulas (prefix formulas with =). Prefer ranges over dumping whole sheets. Legacy .xls is unsupported.\n"
           u"For browsing folders: use newExplorer (optional path) then listDirectory on that tab; openFile to open a listed file into a workspace tab. Prefer listDirectory over shell ls when an explorer tab is open.\n"
           u"For decks, presentations, and slides: always use newSlides then editSlides with canonical Quiredeck Format JSON (*.qdf.json). Shape: { \"name\", \"design\": { \"theme\" }, \"slides\": [ { \"title\", \"subtitle?\", \"text?\" | \"bullets\"? | \"items\"? | \"quote\"? | \"metric\"? | \"code\"? , \"notes?\" } ] }. Prefer string shorthands and known gallery theme ids (e.g. classic); do not invent catalog record ids. Do not use newDocument/Markdown for slide decks. Prefer validateSlides before claiming the deck is done; use exportSlides for pptx/pdf/png when the user wants a file export (requires Node 22+).\n"
           u"\n"
           u"Current workspace tabs (JSON):\n"_s;
}

QString systemPromptWithTabs(const QString& tabsJSON) {
    return agentSystemPrompt() + tabsJSON;
}

QString effectiveModelID(const QString& modelID) {
    return modelID.trimmed().isEmpty() ? u"anthropic/claude-sonnet-5.5"_s : modelID;
}

GatewayAgentTurnRunner::GatewayAgentTurnRunner(std::shared_ptr<AccessTokenProvider> tokens,
                                               std::function<QUrl()> accountBase, QNetworkAccessManager& network)
    : tokens_(std::move(tokens)), accountBase_(std::move(accountBase)), network_(network) {}

void GatewayAgentTurnRunner::run(AgentTurnRequest request, std::function<void()> done) {
    auto turn = std::make_shared<Turn>(request, std::move(done));
    QNetworkAccessManager* network = &network_;
    auto accountBase = accountBase_;
    tokens_->validAccessToken([turn, request, network, accountBase](const AccessTokenResult& result) mutable {
        if (!result.token) {
            // Nothing was sent: the gate and the controlled tab stay as they are.
            if (request.stream)
                request.stream->fail(result.errorDescription, request.generation);
            turn->abandon();
            return;
        }
        if (turn->wasCancelled()) {
            turn->endCancelled();
            return;
        }
        // The token goes only where the account client would send it too; a
        // refused address ends the turn before anything is sent, like a model
        // the gateway provider cannot make.
        const QUrl base = accountBase();
        if (!isPermittedRequestURL(gatewayBaseURL(base))) {
            if (request.stream)
                request.stream->fail(AuthError::invalidURL().description(), request.generation);
            turn->abandon();
            return;
        }
        turn->begin(*network, base, *result.token);
    });
}

}  // namespace orvel::agent

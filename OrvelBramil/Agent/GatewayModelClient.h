#pragma once

// Our client of the AI Gateway language-model protocol (version 4): one
// streaming call per model step, POSTed as JSON to "<gateway base>/language-model"
// and answered as a server-sent-event stream of typed parts. It runs the step
// loop itself: tool calls are decoded, their handlers run, and while a step ends
// in tool calls (and fewer than `maxSteps` ran) the assistant message and the
// tool results are appended and the model called again. Everything it yields
// goes to `onPart` in stream order; the run always ends with exactly one of
// the parts finish, error or abort. Main thread only. The access token is
// sent only in its header and never written anywhere else.

#include "OrvelBramil/Agent/EventStreamParser.h"
#include "OrvelBramil/Agent/StreamPart.h"
#include "OrvelBramil/Agent/ToolRegistry.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <vector>

class QNetworkReply;

namespace orvel::agent {

// `base` with "api/gateway/v4/ai" appended to its own path, one "/" between.
QUrl gatewayBaseURL(const QUrl& accountBase);

struct GatewayCall {
    QUrl gatewayBase;  // from gatewayBaseURL
    QString apiKey;
    QString modelID;
    QString system;
    QJsonArray messages;  // the prompt after the system message
    std::vector<AgentTool> tools;
    int maxSteps = 8;
    // Polled from the main thread; true stops the exchange and the loop.
    std::function<bool()> abortSignal;
};

// The request body of one step, as sent: exposed for tests and the docs.
QJsonObject gatewayRequestBody(const QString& system, const QJsonArray& messages, const std::vector<AgentTool>& tools);

class GatewayModelClient : public QObject {
    Q_OBJECT

public:
    using PartSink = std::function<void(const StreamPart&)>;

    GatewayModelClient(QNetworkAccessManager& network, GatewayCall call, PartSink onPart, QObject* parent = nullptr);
    ~GatewayModelClient() override;

    // Starts the first step from the event loop.
    void start();
    // Stops the exchange and the loop; yields abort unless the run has ended.
    void abort();
    bool hasEnded() const { return ended_; }
    int stepsStarted() const { return step_; }

private:
    void startStep();
    void readAvailable();
    void replyFinished();
    void handleEvent(const QByteArray& data);
    void handleToolCall(const QJsonObject& event);
    void toolAnswered(const QString& toolCallId, const QString& toolName, const QString& result);
    void maybeFinishStep();
    void fail(const QString& message);
    void end(StreamPart part);
    void emitPart(const StreamPart& part);
    bool pollAbort();
    void dropReply();

    QNetworkAccessManager& network_;
    GatewayCall call_;
    PartSink onPart_;
    QPointer<QNetworkReply> reply_;
    EventStreamParser parser_;
    QTimer abortPoll_;
    int step_ = 0;
    bool ended_ = false;
    bool responseDone_ = false;
    int pendingTools_ = 0;
    QString finishReason_;  // empty until the step's finish part arrived
    QJsonArray stepContent_;  // the assistant message of the running step
    QJsonArray stepResults_;  // its tool results, in call order
    int clientToolCalls_ = 0;
};

}  // namespace orvel::agent

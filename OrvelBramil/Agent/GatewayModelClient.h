#pragma once

// Our client of the AI Gateway language-model protocol (version 4): one
// streaming call per model step, POSTed as JSON to "<gateway base>/language-model"
// and answered as a server-sent-event stream of typed parts. It runs the step
// loop itself: tool calls are decoded and their handlers run; a step that
// ended with calls of ours, all answered, is followed by another (whatever
// finish reason the model gave) until `maxSteps` ran, its prompt repeating
// what the step said and what the tools answered (StepContent); a turn that
// the step limit ends with calls answered says so in its finish part's text.
// A step the gateway refuses with 408, 409, 429 or 5xx is tried again, twice
// at most, after an exponential back-off or the wait the answer asks for; so
// is a step no answer came for (the connection refused, or closed before the
// answer's head was whole), three sends in all.
// Everything it yields goes to `onPart` in stream order; the run always ends
// with exactly one of the parts finish, error or abort.
//
// Each step is one GatewayExchange, an HTTP/1.1 exchange over a socket of its
// own: the head of the answer and the wait for the body's first byte have
// time and size limits (`limits`, docs/gateway-protocol.md says why), past
// which the run ends with a sentence naming the limit, and Stop closes the
// connection at once.
//
// A reply holds at most `maxReplyBytes` (docs/gateway-protocol.md says why
// 16 MiB) of what the client keeps from it, in UTF-8, over all its steps:
// text, reasoning and tool inputs, the ids and names of runs and calls, and
// the provider's metadata. It holds at most `maxReplyParts` parts,
// `maxReplyRuns` text and reasoning runs and `maxReplyToolCalls` tool calls.
// Past any of these the run ends with an error part that names the bound and
// reads nothing more; so does a single event of the stream that passes its
// own limit. What arrives is read as it is taken, never more than
// kReadBufferBytes ahead, so a gateway that sends faster than the reply is
// folded waits instead of filling memory; and the parts read are handled a
// slice of time at a time, so Stop, clicked while many small parts wait, is
// handled after the slice, not after them all. A part that is not valid UTF-8
// is read with U+FFFD for each bad sequence, as the reference client reads it.
// An answer that is not the stream is told in words: a refusal by its status
// and the message of its body (the title or the text of a web page), a web
// page sent with 200 (a network's sign-in page) as such.
// Main thread only. The
// access token is sent only in its header, only to an address the account
// client would also accept, and never written anywhere else.

#include "OrvelBramil/Agent/EventStreamParser.h"
#include "OrvelBramil/Agent/GatewayExchange.h"
#include "OrvelBramil/Agent/StepContent.h"
#include "OrvelBramil/Agent/StreamPart.h"
#include "OrvelBramil/Agent/ToolRegistry.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <optional>
#include <functional>
#include <vector>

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
    // The most a reply may hold, in UTF-8 bytes of what the client keeps.
    qint64 maxReplyBytes = kDefaultMaxReplyBytes;
    // The most parts (of every type), runs and tool calls a reply may hold.
    qint64 maxReplyParts = kDefaultMaxReplyParts;
    int maxReplyRuns = kDefaultMaxReplyRuns;
    int maxReplyToolCalls = kDefaultMaxReplyToolCalls;
    // The time and size limits of the answer's head and of the wait for its first byte.
    GatewayExchangeLimits limits;

    static constexpr qint64 kDefaultMaxReplyBytes = 16LL * 1024 * 1024;
    static constexpr qint64 kDefaultMaxReplyParts = 2LL * 1024 * 1024;
    static constexpr int kDefaultMaxReplyRuns = 1000;
    static constexpr int kDefaultMaxReplyToolCalls = 1000;
};

// How far the transport may read ahead of the client.
inline constexpr qint64 kReadBufferBytes = 1024 * 1024;

// The error text of a reply stopped at its limit.
QString replyTooLongMessage(qint64 maxReplyBytes);
// The error texts of a reply stopped at its bound of parts, runs and calls.
QString replyTooManyPartsMessage(qint64 maxReplyParts);
QString replyTooManyRunsMessage(int maxReplyRuns);
QString replyTooManyToolCallsMessage(int maxReplyToolCalls);
// The most one event of the stream may hold for a reply limited so.
qsizetype maxEventBytes(qint64 maxReplyBytes);
// The finish text of a turn the step limit ended while the agent was still at work.
QString stepLimitMessage(int maxSteps);
// The error text of an exchange that failed at one of its limits or on its
// framing (not NotReached or BrokenOff, which name the transport's words).
QString exchangeFailureMessage(GatewayExchange::Failure failure, const GatewayExchangeLimits& limits);

// The request body of one step, as sent: exposed for tests and the docs.
QJsonObject gatewayRequestBody(const QString& system, const QJsonArray& messages, const std::vector<AgentTool>& tools);

// Whether an answer with this HTTP status is worth another attempt.
bool isRetryableGatewayStatus(int status);
// The wait before retry number `retriesSoFar` + 1: 2 s, then 4 s, unless the
// answer's "retry-after-ms" (milliseconds) or "retry-after" (seconds or an
// HTTP date) asks for a wait that is not negative and shorter than a minute
// (or than the back-off).
std::chrono::milliseconds gatewayRetryDelay(int retriesSoFar, const QByteArray& retryAfterMs,
                                            const QByteArray& retryAfter, const QDateTime& now);

class GatewayModelClient : public QObject {
    Q_OBJECT

public:
    using PartSink = std::function<void(const StreamPart&)>;

    // The exchanges go through `network`'s proxy (by default the application's).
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
    void sendAttempt();
    bool retryLater(int status);
    void announceStep();
    void headReceived();
    void readAvailable();
    void exchangeEnded();
    // Ends the run with the words of an answer that is not the stream.
    void failWithAnswer();
    // Handles the events read so far for a slice of time; what is left waits
    // for the next pass of the event loop. Reading goes on once all are handled.
    void handlePendingEvents();
    void endResponse();
    void failOverflow();
    void keepErrorBody(const QByteArray& bytes);
    void handleEvent(const QByteArray& data);
    void handleToolCall(const QJsonObject& event);
    // Counts `bytes` more of the reply; false (and the run failed) past the limit.
    bool takeReplyBytes(qint64 bytes);
    // Counts a part, a run, a call; false (and the run failed) past its bound.
    bool takePart();
    bool takeRun();
    bool takeToolCall();
    void toolAnswered(const StreamPart& result);
    void maybeFinishStep();
    void fail(const QString& message);
    void end(StreamPart part);
    void emitPart(const StreamPart& part);
    bool pollAbort();
    void dropReply();

    QNetworkAccessManager& network_;
    GatewayCall call_;
    PartSink onPart_;
    QPointer<GatewayExchange> exchange_;
    // What the answer's body is, once its head said so: the stream, a
    // refusal's words, or (with a success status) a web page or a JSON
    // message instead of the stream.
    enum class Body { Stream, Refusal, WebPage, Message } body_ = Body::Stream;
    EventStreamParser parser_;
    QTimer abortPoll_;
    QTimer retryTimer_;
    int step_ = 0;
    int attempts_ = 0;  // of the running step
    bool ended_ = false;
    bool announced_ = false;  // start-step yielded for the running step
    bool responseDone_ = false;
    int pendingTools_ = 0;
    QString finishReason_;  // empty until the step's finish part arrived
    StepContent content_;   // what the running step said and its tools answered
    qint64 replyBytes_ = 0;  // of the whole run
    qint64 replyParts_ = 0;
    int replyRuns_ = 0;
    int replyToolCalls_ = 0;
    // The kind of the last text or reasoning delta since the last tool part:
    // a delta of the other kind begins a run where the reply is shown.
    std::optional<StepContent::Run> lastDeltaRun_;
    std::deque<QByteArray> pendingEvents_;  // read, not yet handled
    QTimer handleTimer_;
    bool finishing_ = false;  // the answer ended; its last events are pending
    QByteArray errorBody_;   // of an answer that is not the stream, as far as it is kept
    QHash<QString, qint64> streamedInputBytes_;  // call id -> its input streamed so far
};

}  // namespace orvel::agent

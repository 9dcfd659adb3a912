#pragma once

// The seams between the conversation store and the code that runs a turn: the
// agent (which talks to the model and runs the tools) and the account (which
// hands out the gateway token). The store only ever sees these interfaces.

#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Conversation/HumanGate.h"
#include "OrvelBramil/Conversation/StreamTail.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace orvel {

// Everything one agent turn is given.
struct AgentTurnRequest {
    std::optional<QString> userText;  // the trimmed composer text; none when a turn restarts after an answer
    QList<ChatMessage> history;       // the thread before the user text
    QPointer<QObject> workspace;      // the workspace store the tools act on
    QPointer<HumanGate> gate;         // where tool handlers wait for the person
    QPointer<StreamTail> stream;      // where the turn reports progress, completion and failure
    quint64 generation = 0;           // the turn's number on the stream
    QString modelID;
    TurnTask task;                    // cancelled when the turn is stopped or superseded
    // Called with the whole part list after every change, only while
    // `generation` is the stream's current one.
    std::function<void(const ChatParts& parts)> onParts;
};

// Runs one agent turn on the main thread. What the store relies on:
//  - the access token is obtained first; a failure only calls stream->fail;
//  - parts are reported (stream text set first, then onParts) only while the
//    generation is current; the last report of a normal end has every text and
//    reasoning part done, followed by stream->finish;
//  - an error part or a stream failure interrupts the gate and calls fail;
//    cancellation interrupts the gate and calls finish (ignored when stale);
//  - `done` is called exactly once, on the main thread, after all of that.
// The turn never fails to its caller.
class AgentTurnRunner {
public:
    virtual ~AgentTurnRunner() = default;
    virtual void run(AgentTurnRequest request, std::function<void()> done) = 0;
};

// The outcome of asking the account for a gateway token.
struct AccessTokenResult {
    std::optional<QString> token;  // valid for more than 120 s from now
    QString errorDescription;      // for the person, e.g. "Sign in to chat."; set when token is none
};

// Hands out a valid access token, asynchronously, on the main thread. `done` is
// called exactly once.
class AccessTokenProvider {
public:
    virtual ~AccessTokenProvider() = default;
    virtual void validAccessToken(std::function<void(const AccessTokenResult&)> done) = 0;
};

}  // namespace orvel

#pragma once

// Folds the stream of one turn into the live chat parts the thread shows while
// the reply grows, and publishes the changes. Main thread only.
//
// Each delta is appended in place, so folding is linear in the reply. Every
// publication hands the whole list to consumers that copy it (and so make the
// next append copy the run once more): a sink with a pacer therefore
// publishes deltas together, at most once per pass of the event loop and per
// kLivePublicationInterval, while every other change publishes at once.

#include "OrvelBramil/Agent/StreamPart.h"
#include "OrvelBramil/Conversation/ChatParts.h"
#include "OrvelBramil/Conversation/StreamTail.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace orvel::agent {

// The live reply of one turn, shared by the stream and the tool handlers.
struct AgentTurnState {
    ChatParts parts;
    QHash<QString, qsizetype> toolIndex;  // call id -> position of its tool part
    std::optional<qsizetype> openTextIndex;
    std::optional<qsizetype> openReasoningIndex;
    bool stepStarted = false;
    bool publicationPending = false;  // a change not yet published
};

// Where a turn shows its parts: ignored once `tail` has moved past `generation`.
struct LiveReplySink {
    QPointer<StreamTail> tail;
    quint64 generation = 0;
    std::function<void(const ChatParts&)> onParts;
    // When set, a delta is not published at once: this is asked to have
    // publishPendingParts called soon (a PublicationPacer does). Unset, every
    // change publishes at once.
    std::function<void()> requestPublication = {};
};

// The streamed reply is redrawn at 30 frames a second; publishing more often
// than that shows nothing more.
inline constexpr std::chrono::milliseconds kLivePublicationInterval{33};

// Calls `publish` soon after it is asked: once the current pass of the event
// loop is over, and not sooner than `interval` after its previous call. Asking
// again meanwhile changes nothing. Main thread only; destroying it cancels.
class PublicationPacer {
public:
    PublicationPacer(std::chrono::milliseconds interval, std::function<void()> publish);
    PublicationPacer(const PublicationPacer&) = delete;
    PublicationPacer& operator=(const PublicationPacer&) = delete;

    void request();
    void cancel() { timer_.stop(); }

private:
    QTimer timer_;
    QElapsedTimer sinceLast_;
    std::chrono::milliseconds interval_;
    std::function<void()> publish_;
};

enum class FoldOutcome { Continue, Stop };

// Stop only for an error part, which has already failed the generation.
FoldOutcome applyStreamPart(AgentTurnState& state, const StreamPart& part, const LiveReplySink& sink);

// A handler's own tool part: closes the open text and reasoning runs,
// replaces the call's part or appends it, and publishes.
void publishToolPart(AgentTurnState& state, const ChatToolPart& part, const LiveReplySink& sink);

// Sets the stream text to the joined text parts, then hands over the list,
// only while the generation is current.
void publishAgentParts(const LiveReplySink& sink, const ChatParts& parts);

// Publishes the list if a change is still unpublished.
void publishPendingParts(AgentTurnState& state, const LiveReplySink& sink);

}  // namespace orvel::agent

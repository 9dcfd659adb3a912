/*
 * Applies stream parts one at a time to the turn's list and decides when that list is shown. Text
 * and reasoning grow at its end through two open indexes, while tool parts are found by call id
 * and replaced where they stand; the indexes stay right because parts here are appended or
 * replaced, not removed. A delta marks the list as pending and is published at once or through the
 * sink's pacer. Other changes publish the whole list immediately, waiting deltas included.
 */
#include "OrvelBramil/Agent/StreamFold.h"

#include "OrvelBramil/Agent/ToolArgs.h"
#include "OrvelBramil/Foundation/Json.h"

namespace orvel::agent {

using namespace Qt::StringLiterals;

namespace {

using Kind = StreamPart::Kind;

// The parts stay in the list; only the indexes are forgotten, so the next delta begins a new part.
void closeRuns(AgentTurnState& state) {
    state.openTextIndex.reset();
    state.openReasoningIndex.reset();
}

// A known call keeps its position, so a result arriving after later text still shows where the
// call began.
void upsert(AgentTurnState& state, const ChatToolPart& part) {
    if (const auto it = state.toolIndex.constFind(part.toolCallId); it != state.toolIndex.cend()) {
        state.parts[*it] = part;
        return;
    }
    state.parts.append(part);
    state.toolIndex.insert(part.toolCallId, state.parts.size() - 1);
}

// Returns a copy, so the list is unchanged until upsert puts it back.
ChatToolPart currentToolPart(const AgentTurnState& state, const StreamPart& event) {
    if (const auto it = state.toolIndex.constFind(event.toolCallId); it != state.toolIndex.cend()) {
        if (const auto* tool = std::get_if<ChatToolPart>(&state.parts.at(*it)))
            return *tool;
    }
    ChatToolPart fresh;
    fresh.type = u"tool-"_s + event.toolName;
    fresh.toolCallId = event.toolCallId;
    fresh.toolName = event.toolName;
    return fresh;
}

// A call, result, error or denial: the call's part (or a fresh one) in its
// new state, changed by `change`, after any open text or reasoning run.
void settleToolPart(AgentTurnState& state, const StreamPart& event, ChatToolState newState,
                    const std::function<void(ChatToolPart&)>& change) {
    // Starting from the current part keeps the fields the event does not set, such as the input of
    // a call now getting its result.
    ChatToolPart tool = currentToolPart(state, event);
    tool.state = newState;
    change(tool);
    closeRuns(state);
    upsert(state, tool);
}

template <typename Part>
void appendDelta(AgentTurnState& state, std::optional<qsizetype>& open, std::optional<qsizetype>& other,
                 const QString& delta) {
    // A run continues only while it is the last part, so the list keeps the order of arrival.
    if (open && *open == state.parts.size() - 1) {
        if (auto* run = std::get_if<Part>(&state.parts[*open])) {
            // In place: only the first append after a publication copies the run.
            run->text.append(delta);
            run->state = ChatTextState::Streaming;
            return;
        }
    }
    // At most one of the two runs stays open: text, reasoning, text gives three parts, whatever
    // ids the deltas carry.
    other.reset();
    Part run;
    run.text = delta;
    run.state = ChatTextState::Streaming;
    state.parts.append(run);
    open = state.parts.size() - 1;
}

// A delta changed the list: published at once, or soon by the sink's pacer.
FoldOutcome deltaFolded(AgentTurnState& state, const LiveReplySink& sink) {
    // Set first, because publishPendingParts does nothing while the flag is false.
    state.publicationPending = true;
    if (sink.requestPublication)
        sink.requestPublication();
    else
        publishPendingParts(state, sink);
    return FoldOutcome::Continue;
}

}  // namespace

PublicationPacer::PublicationPacer(std::chrono::milliseconds interval, std::function<void()> publish)
    : interval_(interval), publish_(std::move(publish)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Restarted before publishing, so the time spent in publish_ counts towards the next
        // interval.
        sinceLast_.start();
        publish_();
    });
}

void PublicationPacer::request() {
    // The running timer already covers this request; restarting it would let a steady flow of
    // deltas postpone publication.
    if (timer_.isActive())
        return;
    // Before the first publication the whole interval counts as elapsed, so the wait is 0 ms. With
    // a 33 ms interval, 10 ms elapsed leaves 23 ms and 50 ms leaves 0. Even a 0 ms timer fires
    // from the event loop, which gathers the deltas of this pass.
    const qint64 elapsed = sinceLast_.isValid() ? sinceLast_.elapsed() : interval_.count();
    timer_.start(int(std::max<qint64>(0, interval_.count() - elapsed)));
}

FoldOutcome applyStreamPart(AgentTurnState& state, const StreamPart& part, const LiveReplySink& sink) {
    // A break leads to the publication below the switch; a return skips it.
    switch (part.kind) {
    case Kind::TextDelta:
        appendDelta<ChatTextPart>(state, state.openTextIndex, state.openReasoningIndex, part.text);
        return deltaFolded(state, sink);
    case Kind::ReasoningDelta:
        appendDelta<ChatReasoningPart>(state, state.openReasoningIndex, state.openTextIndex, part.text);
        return deltaFolded(state, sink);
    case Kind::ToolInputStart: {
        // Built new rather than from the current part, so a repeated start for a call discards its
        // earlier input and output.
        ChatToolPart tool;
        tool.type = u"tool-"_s + part.toolName;
        tool.toolCallId = part.toolCallId;
        tool.toolName = part.toolName;
        tool.state = ChatToolState::InputStreaming;
        closeRuns(state);
        upsert(state, tool);
        break;
    }
    case Kind::ToolInputDelta: {
        const auto it = state.toolIndex.constFind(part.toolCallId);
        if (it == state.toolIndex.cend())
            return FoldOutcome::Continue;
        auto* tool = std::get_if<ChatToolPart>(&state.parts[*it]);
        if (!tool)
            return FoldOutcome::Continue;
        if (!tool->inputJSON)
            tool->inputJSON = QString();
        tool->inputJSON->append(part.text);
        tool->state = ChatToolState::InputStreaming;
        return deltaFolded(state, sink);
    }
    case Kind::ToolCall:
        // The complete input replaces the text gathered from deltas; the shared inputText, when
        // present, saves encoding the value again.
        settleToolPart(state, part, ChatToolState::InputAvailable, [&](ChatToolPart& tool) {
            tool.toolName = part.toolName;
            tool.inputJSON = part.inputText ? part.inputText->text() : QString::fromUtf8(encodeJson(part.value));
        });
        break;
    case Kind::ToolResult:
        // The handler's answer is text, so it is stored as one JSON string.
        settleToolPart(state, part, ChatToolState::OutputAvailable,
                       [&](ChatToolPart& tool) { tool.outputJSON = QString::fromUtf8(encodeJson(part.value)); });
        break;
    case Kind::ToolError:
        settleToolPart(state, part, ChatToolState::OutputError, [&](ChatToolPart& tool) { tool.errorText = part.text; });
        break;
    case Kind::ToolOutputDenied:
        settleToolPart(state, part, ChatToolState::OutputDenied, [](ChatToolPart&) {});
        break;
    case Kind::StartStep:
        closeRuns(state);
        // A first step on an empty list adds no separator; later steps add one even if the step
        // before produced nothing.
        if (state.stepStarted || !state.parts.isEmpty())
            state.parts.append(ChatStepStartPart{});
        state.stepStarted = true;
        break;
    case Kind::Error:
        if (sink.tail)
            sink.tail->fail(part.text, sink.generation);
        return FoldOutcome::Stop;
    default:
        return FoldOutcome::Continue;
    }
    // Waiting deltas go out with this list, so the pacer's later call finds nothing pending and
    // returns.
    state.publicationPending = false;
    publishAgentParts(sink, state.parts);
    return FoldOutcome::Continue;
}

// The part is stored as given, without merging fields from the one it replaces, so it must be
// complete.
void publishToolPart(AgentTurnState& state, const ChatToolPart& part, const LiveReplySink& sink) {
    closeRuns(state);
    upsert(state, part);
    state.publicationPending = false;
    publishAgentParts(sink, state.parts);
}

void publishAgentParts(const LiveReplySink& sink, const ChatParts& parts) {
    // Checked at each publication because the tail may be gone, or on another generation, by the
    // time a delayed one runs.
    if (!sink.tail || sink.tail->generation() != sink.generation)
        return;
    sink.tail->setText(joinedText(parts));
    if (sink.onParts)
        sink.onParts(parts);
}

void publishPendingParts(AgentTurnState& state, const LiveReplySink& sink) {
    if (!state.publicationPending)
        return;
    // Cleared before publishing, so that a change made from within onParts can set it again
    // without being lost.
    state.publicationPending = false;
    publishAgentParts(sink, state.parts);
}

}  // namespace orvel::agent

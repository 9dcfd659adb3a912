// Sending a message, running the agent turn, keeping its reply in the thread
// file, and answering questions that outlived their turn.
#include "OrvelBramil/Conversation/ThreadStore.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/Clock.h"
#include "OrvelBramil/Foundation/Json.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <algorithm>

namespace orvel {

namespace {

using namespace Qt::StringLiterals;

const auto kAskQuestion = "ask_question"_L1;

bool isOpenQuestion(const ChatToolPart& part) {
    return part.toolName == kAskQuestion && part.state == ChatToolState::ApprovalRequested;
}

// Whether `after` holds a tool waiting for the person that `before` did not:
// that wait must be on disk at once, since the person may quit meanwhile.
bool newlyAsksThePerson(const ChatParts& before, const ChatParts& after) {
    for (const ChatPart& part : after) {
        const ChatToolPart* tool = toolPart(part);
        if (!tool || tool->state != ChatToolState::ApprovalRequested)
            continue;
        const bool known = std::any_of(before.cbegin(), before.cend(), [&](const ChatPart& old) {
            const ChatToolPart* was = toolPart(old);
            return was && was->toolCallId == tool->toolCallId && was->state == ChatToolState::ApprovalRequested;
        });
        if (!known)
            return true;
    }
    return false;
}

}  // namespace

bool ThreadStore::isStoppedTurn(const StreamTail* stream, quint64 generation) const {
    return stoppedTurn_ && stoppedTurn_->first == stream && stoppedTurn_->second == generation;
}

namespace {

// The message with `id` in `messages`, or null.
ChatMessage* findMessage(QList<ChatMessage>& messages, const std::optional<QUuid>& id) {
    if (!id)
        return nullptr;
    const auto it = std::find_if(messages.begin(), messages.end(), [&](const ChatMessage& m) { return m.id == *id; });
    return it == messages.end() ? nullptr : &*it;
}

}  // namespace

// What a turn is started with; fixed for the whole turn.
struct ThreadStore::TurnContext {
    std::optional<QString> userText;
    QList<ChatMessage> history;
    QPointer<QObject> workspace;
    QPointer<StreamTail> stream;
    QString modelID;
    QUuid threadID;
};

bool ThreadStore::send(const QString& text, StreamTail& stream, const QString& modelID) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    // The thread's own open question, if any, is only known once it is read.
    finishLoadingMessages();
    // The banner waits for Allow or Deny; the composer keeps what was typed.
    if (gate_->approval())
        return false;
    if (gate_->question()) {
        const AnswerOutcome outcome = gate_->answer(trimmed);
        if (outcome.kind == AnswerOutcome::Kind::Persist)
            return answerQuestion(outcome.answer, stream, modelID);
        return outcome.kind == AnswerOutcome::Kind::Resumed;
    }
    if (stream.isStreaming()) {
        gate_->interrupt();
        stream.stop();
    }
    if (!selection_)
        createThread(trimmed);
    if (!selection_)
        return false;
    if (!workspace_) {
        stream.setError(u"Workspace is not ready."_s);
        return false;
    }
    const QUuid threadID = *selection_;
    appendMessage(ChatMessage::userText(trimmed), threadID);
    QList<ChatMessage> history = messages_;
    history.removeLast();
    setLiveAssistantID(std::nullopt);
    startTurn(stream, TurnContext{trimmed, std::move(history), workspace_, &stream, modelID, threadID});
    return true;
}

bool ThreadStore::answerQuestion(const QString& answer, StreamTail& stream, const QString& modelID) {
    finishLoadingMessages();
    if (!selection_ || !workspace_) {
        // The gate has already let go of the question; show it again so the
        // answer can be given once the thread can take it.
        restoreOpenQuestion();
        return false;
    }
    const QString output =
        QString::fromUtf8(encodeJson(QJsonObject{{"answer"_L1, answer}, {"status"_L1, u"answered"_s}}));
    if (!messages_.isEmpty() && messages_.last().role == ChatRole::Assistant) {
        ChatMessage answered = messages_.last();
        for (ChatPart& part : answered.parts) {
            auto* tool = std::get_if<ChatToolPart>(&part);
            if (tool && isOpenQuestion(*tool)) {
                tool->state = ChatToolState::OutputAvailable;
                tool->outputJSON = output;
            }
        }
        replaceMessage(answered, *selection_);
    }
    setLiveAssistantID(std::nullopt);
    startTurn(stream, TurnContext{std::nullopt, messages_, workspace_, &stream, modelID, *selection_});
    return true;
}

void ThreadStore::restoreOpenQuestion() {
    if (messages_.isEmpty() || messages_.last().role != ChatRole::Assistant)
        return;
    for (const ChatPart& part : messages_.last().parts) {
        const ChatToolPart* tool = toolPart(part);
        if (tool && isOpenQuestion(*tool) && tool->question) {
            gate_->restoreQuestion(tool->toolCallId, *tool->question);
            return;
        }
    }
}

void ThreadStore::replaceMessage(const ChatMessage& message, const QUuid& threadID) {
    finishLoadingMessages();
    QList<ChatMessage> messages = messages_;
    if (ChatMessage* same = findMessage(messages, message.id)) {
        *same = message;
        setMessages(std::move(messages));
    }
    rewriteThreadFile(threadID);
}

void ThreadStore::startTurn(StreamTail& stream, TurnContext context) {
    watchStream(stream);
    turnThread_ = context.threadID;
    stream.start([store = QPointer<ThreadStore>(this), context = std::move(context)](quint64 generation,
                                                                                     TurnTask task) {
        if (store)
            store->runTurn(generation, context, task);
    });
}

void ThreadStore::watchStream(StreamTail& stream) {
    if (watchedStream_ == &stream)
        return;
    disconnect(streamWatch_);
    watchedStream_ = &stream;
    // Stop, a new message and a new turn all move the stream on, at once:
    // the reply the person saw is kept before anything else happens.
    streamWatch_ = connect(&stream, &StreamTail::generationChanged, this, [this] {
        if (live_ && (!live_->stream || live_->stream->generation() != live_->generation))
            settleStoppedReply();
    });
}

void ThreadStore::runTurn(quint64 generation, const TurnContext& context, const TurnTask& task) {
    if (!context.stream)
        return;
    if (!runner_) {
        context.stream->fail(u"The agent is not available."_s, generation);
        return;
    }
    // The latest parts the turn reported, for the completion step.
    auto latest = std::make_shared<ChatParts>();
    AgentTurnRequest request;
    request.userText = context.userText;
    request.history = context.history;
    request.workspace = context.workspace;
    request.gate = gate_;
    request.stream = context.stream;
    request.generation = generation;
    request.modelID = context.modelID;
    request.task = task;
    request.onParts = [store = QPointer<ThreadStore>(this), latest, stream = context.stream, generation, threadID = context.threadID](
                          const ChatParts& parts) {
        *latest = parts;
        if (stream)
            stream->applyParts(parts, generation);
        if (store)
            store->upsertLiveAssistant(parts, threadID, generation, stream.data());
    };
    runner_->run(std::move(request), [store = QPointer<ThreadStore>(this), latest, generation, context] {
        if (store)
            store->completeTurn(generation, context, *latest);
    });
}

void ThreadStore::completeTurn(quint64 generation, const TurnContext& context, const ChatParts& parts) {
    // A stopped or superseded turn wrote its reply when it was stopped, and
    // one whose thread is no longer shown when the thread was left; what is
    // still pending is written whatever follows.
    if (!context.stream || context.stream->generation() != generation || selection_ != context.threadID ||
        isStoppedTurn(context.stream, generation)) {
        rewritePacer_.flush();
        return;
    }
    if (hasContent(parts)) {
        finishAssistantTurn(parts, context.threadID);
        return;
    }
    live_.reset();
    if (!liveAssistantID_) {
        rewritePacer_.flush();
        return;
    }
    QList<ChatMessage> messages = messages_;
    messages.removeIf([&](const ChatMessage& m) { return m.id == *liveAssistantID_; });
    setMessages(std::move(messages));
    setLiveAssistantID(std::nullopt);
    queueRewrite(context.threadID);
}

void ThreadStore::upsertLiveAssistant(const ChatParts& parts, const QUuid& threadID, quint64 generation,
                                      StreamTail* stream) {
    if (selection_ != threadID || isStoppedTurn(stream, generation))
        return;
    QList<ChatMessage> messages = messages_;
    if (live_ && live_->threadID == threadID && live_->generation == generation) {
        ChatMessage* reply = findMessage(messages, liveAssistantID_);
        if (!reply)
            return;
        const bool now = newlyAsksThePerson(reply->parts, parts);
        reply->parts = parts;
        setMessages(std::move(messages));
        if (now) {
            // Written before the person is asked: a crash while the tool
            // waits leaves it in the file.
            writeLiveReply(threadID);
            finishWrites();
        } else {
            rewritePacer_.request(threadID);
        }
        return;
    }
    // Nothing is kept before there is something to see.
    if (!hasContent(parts))
        return;
    ChatMessage message = ChatMessage::make(ChatRole::Assistant, parts);
    // Dated from the turn's start, as the live reply's runs count: the
    // stored runs then show what the live ones showed.
    if (stream && stream->startedAt())
        message.createdAt = *stream->startedAt();
    setLiveAssistantID(message.id);
    live_ = LiveReply{threadID, generation, stream, std::nullopt};
    QElapsedTimer took;
    took.start();
    if (appendMessage(message, threadID))
        live_->written = message;
    // The pace of the writes that follow starts from this one.
    rewritePacer_.wrote(threadID, std::chrono::nanoseconds(took.nsecsElapsed()));
}

void ThreadStore::writeLiveReply(const QUuid& threadID) {
    if (selection_ != threadID)
        return;
    // What the file holds is known once the writes asked before have run.
    finishWrites();
    const ChatMessage* reply = nullptr;
    if (liveAssistantID_) {
        const auto it = std::find_if(messages_.cbegin(), messages_.cend(),
                                     [&](const ChatMessage& m) { return m.id == *liveAssistantID_; });
        reply = it == messages_.cend() ? nullptr : &*it;
    }
    // What the reply added since it was written goes after it: a long reply
    // costs its own length, never a rewrite of the thread for each second.
    // Anything else, or a file another program changed, is a rewrite.
    if (reply && live_ && live_->threadID == threadID && live_->written && !fileBehind_ &&
        fileStamp(threadFileURL(threadID)) == savedStamp_) {
        if (*reply == *live_->written) {
            rewritePacer_.wrote(threadID, std::chrono::nanoseconds(0));
            return;
        }
        if (const std::optional<ChatMessageGrowth> growth = growthSince(*live_->written, *reply)) {
            const ChatMessage grown = *reply;
            queueGrowth(threadID, grown, *growth);
            return;
        }
    }
    queueRewrite(threadID);
}

void ThreadStore::settleStoppedReply() {
    if (!live_)
        return;
    const QUuid threadID = live_->threadID;
    stoppedTurn_ = {live_->stream, live_->generation};
    live_.reset();
    QList<ChatMessage> messages = messages_;
    ChatMessage* reply = selection_ == threadID ? findMessage(messages, liveAssistantID_) : nullptr;
    setLiveAssistantID(std::nullopt);
    if (!reply)
        return;
    reply->parts = settledParts(reply->parts);
    reply->finishedAt = currentDateTime();
    reply->stopped = true;
    setMessages(std::move(messages));
    queueRewrite(threadID);
}

void ThreadStore::finishAssistantTurn(const ChatParts& parts, const QUuid& threadID) {
    live_.reset();
    const ChatParts final = settledParts(parts);
    QList<ChatMessage> messages = messages_;
    const QDateTime now = currentDateTime();
    if (ChatMessage* live = findMessage(messages, liveAssistantID_)) {
        live->parts = final;  // keeps the live message's id and time
        live->finishedAt = now;
    } else {
        ChatMessage message = ChatMessage::make(ChatRole::Assistant, final);
        message.finishedAt = now;
        messages.append(std::move(message));
    }
    setMessages(std::move(messages));
    setLiveAssistantID(std::nullopt);
    // Encoded and written on the writer's thread: a reply of megabytes took
    // the window's thread tens of milliseconds here.
    queueRewrite(threadID);
}

}  // namespace orvel

/*
 * Runs one reply at a time and publishes its state through change signals. start() cancels the
 * previous task, takes a new generation number, clears the state and queues the operation. The
 * operation reports back with that number through applyParts() and then finish() or fail(). Copies
 * of a TurnTask share one State, so a cancel made here is seen by the copy the operation holds.
 */
#include "OrvelBramil/Conversation/StreamTail.h"

#include "OrvelBramil/Foundation/Clock.h"

#include <QCoreApplication>

#include <vector>

namespace orvel {

struct TurnTask::State {
    bool cancelled = false;
    std::vector<std::function<void()>> handlers;
};

TurnTask::TurnTask() : state_(std::make_shared<State>()) {}

bool TurnTask::isCancelled() const { return state_->cancelled; }

namespace {
void post(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}
}  // namespace

void TurnTask::onCancelled(std::function<void()> handler) const {
    if (state_->cancelled)
        post(std::move(handler));
    else
        state_->handlers.push_back(std::move(handler));
}

void TurnTask::cancel() const {
    if (state_->cancelled)
        return;
    state_->cancelled = true;
    // The list is emptied as it is walked, and the flag is already set, so a handler registered
    // from now on is posted directly instead of waiting in a list nobody reads again.
    for (auto& handler : std::exchange(state_->handlers, {}))
        post(std::move(handler));
}

StreamTail::StreamTail(QObject* parent) : QObject(parent) {}

StreamTail::~StreamTail() { cancelTask(); }

void StreamTail::setText(const QString& text) {
    if (text_ == text)
        return;
    text_ = text;
    emit textChanged();
}

void StreamTail::setError(const std::optional<QString>& error) {
    if (error_ == error)
        return;
    error_ = error;
    emit errorChanged();
}

void StreamTail::setStreaming(bool streaming) {
    if (streaming_ == streaming)
        return;
    streaming_ = streaming;
    emit isStreamingChanged();
}

void StreamTail::setLiveParts(const ChatParts& parts) {
    if (liveParts_ == parts)
        return;
    liveParts_ = parts;
    emit livePartsChanged();
}

void StreamTail::setStartedAt(const std::optional<QDateTime>& startedAt) {
    if (startedAt_ == startedAt)
        return;
    startedAt_ = startedAt;
    emit startedAtChanged();
}

void StreamTail::cancelTask() {
    if (task_)
        task_->cancel();
}

void StreamTail::start(Operation operation) {
    // This queues the old turn's cancellation handlers ahead of the new operation, so that turn
    // can wind up before the next one begins.
    cancelTask();
    const quint64 generation = generations_.begin();
    emit generationChanged();
    setError(std::nullopt);
    setText(QString());
    setLiveParts({});
    setStartedAt(currentDateTime());
    setStreaming(true);
    const TurnTask task;
    task_ = task;
    // The work starts from the event loop, never inside the caller's stack.
    QMetaObject::invokeMethod(
        this,
        [operation = std::move(operation), generation, task] {
            // A stop() or another start() may have come between queueing and this call; the
            // operation is then not run at all. Having the tail as context also drops the call if
            // the tail is destroyed first.
            if (!task.isCancelled())
                operation(generation, task);
        },
        Qt::QueuedConnection);
}

void StreamTail::stop() {
    cancelTask();
    task_.reset();
    generations_.abandon();
    emit generationChanged();
    setStreaming(false);
    setLiveParts({});
    setStartedAt(std::nullopt);
}

void StreamTail::discard() {
    stop();
    setText(QString());
    setError(std::nullopt);
}

void StreamTail::finish(quint64 generation) {
    if (generation != generations_.current())
        return;
    setStreaming(false);
    setText(QString());
    setLiveParts({});
    setStartedAt(std::nullopt);
    // Let go without cancel(): a turn that ended by itself does not trigger its cancellation
    // handlers.
    task_.reset();
}

void StreamTail::fail(const QString& message, quint64 generation) {
    if (generation != generations_.current())
        return;
    // Set before streaming turns false, so a listener to isStreamingChanged() already finds the
    // error.
    setError(message);
    setStreaming(false);
    setLiveParts({});
    setStartedAt(std::nullopt);
    task_.reset();
}

void StreamTail::applyParts(const ChatParts& parts, quint64 generation) {
    if (generation != generations_.current())
        return;
    setLiveParts(parts);
    setText(joinedText(parts));
}

}  // namespace orvel

#pragma once

#include "OrvelBramil/Conversation/AbortGenerationBox.h"
#include "OrvelBramil/Conversation/ChatParts.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

// The handle of the main-thread task that runs one turn. Copies share one task;
// equality is identity. Cancellation is cooperative: the task's work checks
// isCancelled() or registers a handler.
class TurnTask {
public:
    TurnTask();  // a task of its own, not cancelled
    bool isCancelled() const;
    // Runs `handler` once from the event loop after the task is cancelled
    // (soon, when it already is). Main thread only.
    void onCancelled(std::function<void()> handler) const;

    friend bool operator==(const TurnTask& a, const TurnTask& b) { return a.state_ == b.state_; }

private:
    friend class StreamTail;
    struct State;
    void cancel() const;
    std::shared_ptr<State> state_;
};

// The one reply being streamed: its text, live parts, error, start time and
// generation number. Main thread only, except abortBox(), which any thread may
// query. Each change signal fires only when the value really changed; reports
// carrying a generation that is not the current one are ignored.
class StreamTail : public QObject {
    Q_OBJECT

public:
    // The work of one turn; runs on the main thread with the turn's generation.
    using Operation = std::function<void(quint64 generation, TurnTask task)>;

    explicit StreamTail(QObject* parent = nullptr);
    ~StreamTail() override;

    const QString& text() const { return text_; }
    bool isStreaming() const { return streaming_; }
    const std::optional<QString>& error() const { return error_; }
    const ChatParts& liveParts() const { return liveParts_; }
    const std::optional<QDateTime>& startedAt() const { return startedAt_; }
    quint64 generation() const { return generations_.current(); }
    const std::optional<TurnTask>& task() const { return task_; }
    // Shared with the model request's abort check.
    const std::shared_ptr<AbortGenerationBox>& abortBox() const { return generations_.box(); }

    void setText(const QString& text);
    void setError(const std::optional<QString>& error);

    // Cancels the running task, starts the next generation (every earlier one is
    // aborted), resets the reply and runs `operation` from the event loop.
    void start(Operation operation);
    // Cancels the running task and aborts the current generation; also while idle.
    void stop();
    // The thread of the turn is no longer shown (another was selected, or it
    // was deleted): stops the turn and lets go of everything it showed, its
    // text, live parts and error, which belong to that thread alone.
    void discard();
    // The turn of `generation` ended; `error` is kept.
    void finish(quint64 generation);
    // The turn of `generation` failed with `message`; the partial text is kept.
    void fail(const QString& message, quint64 generation);
    // The latest parts of the turn of `generation`.
    void applyParts(const ChatParts& parts, quint64 generation);

signals:
    void textChanged();
    void isStreamingChanged();
    void errorChanged();
    void livePartsChanged();
    void startedAtChanged();
    void generationChanged();

private:
    void setStreaming(bool streaming);
    void setLiveParts(const ChatParts& parts);
    void setStartedAt(const std::optional<QDateTime>& startedAt);
    void cancelTask();

    QString text_;
    bool streaming_ = false;
    std::optional<QString> error_;
    ChatParts liveParts_;
    std::optional<QDateTime> startedAt_;
    TurnGenerations generations_;
    std::optional<TurnTask> task_;
};

}  // namespace orvel

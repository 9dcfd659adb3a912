#pragma once

#include <QString>

namespace orvel {

// Where the composer's draft goes. The thread store implements it; `send` says
// whether it took the text (an approval waiting for an answer, for one, does not).
// Main thread.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual bool send(const QString& text, const QString& modelID) = 0;
};

// Hands the draft to the sink and empties it only when the sink took it, so text
// the store refused stays where the person typed it. Returns whether it was taken.
bool sendDraft(QString& draft, MessageSink& sink, const QString& modelID);

}  // namespace orvel

namespace orvel {

class StreamTail;
class ThreadStore;

// The thread store as the composer's sink: sends into the given stream.
class ThreadStoreSink : public MessageSink {
public:
    ThreadStoreSink(ThreadStore& store, StreamTail& stream) : store_(store), stream_(stream) {}
    bool send(const QString& text, const QString& modelID) override;

private:
    ThreadStore& store_;
    StreamTail& stream_;
};

}  // namespace orvel

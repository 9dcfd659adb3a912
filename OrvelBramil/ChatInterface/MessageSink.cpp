#include "OrvelBramil/ChatInterface/MessageSink.h"

namespace orvel {

bool sendDraft(QString& draft, MessageSink& sink, const QString& modelID) {
    if (draft.trimmed().isEmpty())
        return false;
    // The sink gets a copy: emptying the draft must not race with what it keeps.
    const QString text = draft;
    if (!sink.send(text, modelID))
        return false;
    draft.clear();
    return true;
}

}  // namespace orvel

#include "OrvelBramil/Conversation/ThreadStore.h"

namespace orvel {

bool ThreadStoreSink::send(const QString& text, const QString& modelID) {
    return store_.send(text, stream_, modelID);
}

}  // namespace orvel

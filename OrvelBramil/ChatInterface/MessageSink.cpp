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

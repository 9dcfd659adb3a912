/*
 * Tracks whether a shell is present and keeps its bounded output, emitting changed() after each
 * update.
 */
#include "OrvelBramil/Workspace/Standins/CommandRuntime.h"

namespace orvel {

void CommandRuntime::start() {
    if (hasProcess_)
        return;
    // Leftover output means an earlier shell ran; this append emits changed() while hasProcess()
    // is still false.
    if (!output_.isEmpty())
        appendOutput(QStringLiteral("\n\u2014 shell started \u2014\n"));
    hasProcess_ = true;
    emit changed();
}

void CommandRuntime::stop() {
    if (!hasProcess_)
        return;
    hasProcess_ = false;
    emit changed();
}

void CommandRuntime::appendOutput(const QString& text) {
    output_ += text;
    if (output_.size() > 180'000)
        output_ = output_.right(150'000);
    emit changed();
}

}  // namespace orvel

#pragma once

#include <QString>

namespace orvel {

// What the chat column's composer offers, from the gateway and the human gate.
// Pure; any thread.
namespace ChatColumnRules {

struct Situation {
    bool gatewayOk = false;
    bool approvalPending = false;
    bool questionPending = false;
};

// No new turn while a tool waits for approval; otherwise a working gateway, or a
// pending question (answered without the gateway's say).
bool canSend(const Situation& situation);
// "Answer the question…", "Allow or deny the tool request…" or "Message Orvel.".
QString placeholder(const Situation& situation);

}  // namespace ChatColumnRules
}  // namespace orvel

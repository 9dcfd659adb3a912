/*
 * Settles both answers from one Situation, testing it in different orders: a pending approval
 * decides canSend first, while a pending question decides the placeholder first.
 */
#include "OrvelBramil/ChatInterface/ChatColumnRules.h"

namespace orvel::ChatColumnRules {

bool canSend(const Situation& situation) {
    if (situation.approvalPending)
        return false;
    return situation.gatewayOk || situation.questionPending;
}

QString placeholder(const Situation& situation) {
    if (situation.questionPending)
        return QStringLiteral("Answer the question\u2026");
    if (situation.approvalPending)
        return QStringLiteral("Allow or deny the tool request\u2026");
    return QStringLiteral("Message Orvel.");
}

}  // namespace orvel::ChatColumnRules

#pragma once

#include "OrvelBramil/Conversation/ChatParts.h"

#include <QString>

#include <optional>

namespace orvel {

class HumanGate;

// What a tool call's card and the approval banner show, and how a decision
// reaches the human gate. Pure except resolveApproval; main thread.
namespace ToolCard {

// "terminal", "globe", … by exact tool name; "wrench.and.screwdriver" otherwise.
QString symbolName(const QString& toolName);
// "…", "waiting" (its turn, or the person), "done", "error", "denied".
QString stateWord(ChatToolState state);
// "stopped": a call whose turn ended before it finished.
QString stoppedWord();
// Live wording while the call has not finished.
bool isLive(ChatToolState state);
// The error, else the step's detail, else a short output (never for ask_question).
std::optional<QString> detailText(const ChatToolPart& part);
// Whether the card shows Allow and Deny (ask_question answers through options).
bool showsApprovalButtons(const ChatToolPart& part);

// A summary the banner's two lines would not show whole: more than one line or
// longer than fits. The banner then offers to expand it; Allow stays disabled
// until the whole text has been shown.
bool needsExpanding(const QString& summary, int charactersPerLine = 70);

// What the approval banner's "Show full …" opens for the tool: "command",
// "cells", "text".
QString fullTextNoun(const QString& toolName);

// Resolves the gate's approval only when it is the one of `toolCallId`, so a
// stale card or banner can never decide a different call. Returns whether it did.
bool resolveApproval(HumanGate& gate, const QString& toolCallId, bool approved);

}  // namespace ToolCard
}  // namespace orvel

#pragma once

#include "OrvelBramil/ChatInterface/AssistantBlocks.h"
#include "OrvelBramil/Conversation/ChatParts.h"

#include <QString>

#include <optional>
#include <vector>

namespace orvel {

// The one-line status of a streaming reply ("Planning next moves", a running
// tool's activity, a headline of the model's reasoning), derived from the live
// parts. Pure functions; any thread.
namespace ThinkingState {

inline const QString planningLabel = QStringLiteral("Planning next moves");
inline const QString thinkingLabel = QStringLiteral("Thinking");

struct Part {
    enum class Kind { Text, Reasoning, Tool, Other };
    Kind kind = Kind::Other;
    std::optional<QString> text;
    std::optional<QString> toolName;
    std::optional<ChatToolState> toolState;
    std::optional<QString> toolInputJSON;
    friend bool operator==(const Part&, const Part&) = default;
};

struct Result {
    std::optional<QString> label;  // absent: no status line
    friend bool operator==(const Result&, const Result&) = default;
};

std::vector<Part> parts(const ChatParts& parts);

// With `requireWord` a text counts once a whole word and the space after it arrived.
bool hasVisibleText(const std::vector<Part>& parts, bool requireWord);
bool endsWithText(const std::vector<Part>& parts);
bool hasOutput(const std::vector<Part>& parts);
std::optional<QString> activeToolLabel(const std::vector<Part>& parts);
std::optional<QString> reasoningLabel(const std::vector<Part>& parts);
// "todo" or "write_file" still running: their activity never shows.
bool hasOpenSilentTool(const std::vector<Part>& parts);
std::optional<QString> reasoningHeadline(const std::optional<QString>& text, int maxLength);
// Counted in grapheme clusters; a cut text ends in "…".
QString clip(const QString& text, int maxLength);

Result derive(const ChatParts& parts, const std::vector<AssistantBlocks::Block>& blocks);

bool isFinal(ChatToolState state);

// Keeps a shown label on screen for at least `dwell` seconds; of the labels
// offered meanwhile only the newest waits. Times are seconds of a steady clock
// supplied by the caller. Not thread-safe; one owner.
class Dweller {
public:
    static constexpr double dwell = 2.0;

    std::optional<QString> offer(const std::optional<QString>& label, double now);
    std::optional<QString> tick(double now);

    const std::optional<QString>& held() const { return held_; }
    const std::optional<QString>& pending() const { return pending_; }
    double heldAt() const { return heldAt_; }

private:
    std::optional<QString> held_;
    double heldAt_ = 0;
    std::optional<QString> pending_;
};

}  // namespace ThinkingState
}  // namespace orvel

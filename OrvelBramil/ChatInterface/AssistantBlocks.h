#pragma once

#include "OrvelBramil/Conversation/ChatParts.h"

#include <QSet>
#include <QString>

#include <vector>

namespace orvel {

// Cuts the parts of one assistant message into alternating timeline blocks
// (reasoning, ordinary tool calls) and content blocks (reply text, content tools,
// calls waiting for approval). Pure; any thread.
namespace AssistantBlocks {

enum class Kind { Timeline, Content };

struct Block {
    Kind kind = Kind::Content;
    std::vector<int> indices;  // positions in the message's parts
    friend bool operator==(const Block&, const Block&) = default;
};

// The tools whose calls show as content cards rather than timeline steps.
const QSet<QString>& contentTools();

// File-writing cards move behind the first timeline block; see the .cpp.
std::vector<Block> blocks(const ChatParts& parts);

}  // namespace AssistantBlocks
}  // namespace orvel

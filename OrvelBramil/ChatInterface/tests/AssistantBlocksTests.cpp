/*
 * Checks how AssistantBlocks::blocks sorts the parts of a reply into timeline and content blocks.
 * Small builders make the parts of each case, and describe flattens the resulting blocks into one
 * string, so a single comparison covers the kind, the order and the part indices of a case.
 */
#include "OrvelBramil/ChatInterface/AssistantBlocks.h"

#include <gtest/gtest.h>

using namespace orvel;
using AssistantBlocks::Kind;

namespace {

ChatPart text(const char* t) {
    return ChatTextPart{QStringLiteral("text"), QString::fromUtf8(t), std::nullopt};
}
ChatPart reasoning(const char* t = "") {
    return ChatReasoningPart{QStringLiteral("reasoning"), QString::fromUtf8(t), std::nullopt};
}
// The call id is the same for every tool part built here, so the cases differ only in name, state
// and position.
ChatPart tool(const char* name, ChatToolState state = ChatToolState::OutputAvailable) {
    ChatToolPart p;
    p.toolCallId = QStringLiteral("c");
    p.toolName = QString::fromUtf8(name);
    p.state = state;
    return p;
}
ChatPart stepStart() {
    return ChatStepStartPart{};
}

// "T[0,1] C[3]"
std::string describe(const std::vector<AssistantBlocks::Block>& blocks) {
    // Each block ends with a space, so the expected strings do too; a reply with no blocks gives
    // an empty string.
    std::string out;
    for (const auto& b : blocks) {
        out += b.kind == Kind::Timeline ? "T[" : "C[";
        for (size_t i = 0; i < b.indices.size(); ++i)
            out += (i ? "," : "") + std::to_string(b.indices[i]);
        out += "] ";
    }
    return out;
}

}  // namespace

TEST(AssistantBlocks, Grouping) {
    using A = ChatToolState;
    // Indices count positions in the whole parts list, skipped parts included: a step start
    // between two texts gives C[0,2]. Blocks need not follow part order: in the first case the
    // file tool at 3 comes before the joined texts 2 and 4. State matters too, as runCommand is
    // content while it waits for approval but timeline while its input streams.
    const struct {
        ChatParts parts;
        std::string expected;
    } cases[] = {
        {{reasoning(), tool("readEditor"), text("a"), tool("write_file"), text("b")}, "T[0,1] C[3] C[2,4] "},
        {{text("a"), tool("write_file"), reasoning(), text("b")}, "C[0] T[2] C[1] C[3] "},
        {{text(" \n"), stepStart(), text("")}, ""},
        {{text("a"), stepStart(), text("b")}, "C[0,2] "},
        {{tool("todo", A::ApprovalRequested), tool("todo")}, ""},
        {{tool("runCommand", A::ApprovalRequested)}, "C[0] "},
        {{tool("runCommand", A::InputStreaming)}, "T[0] "},
        {{reasoning(""), reasoning("x")}, "T[0,1] "},
        {{tool("write_file"), tool("write_file")}, "C[0,1] "},
        {{text("a"), tool("ask_question"), tool("generate_image")}, "C[0,1,2] "},
        {{reasoning(), tool("todo"), reasoning()}, "T[0,2] "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(AssistantBlocks::blocks(c.parts)), c.expected);
}

// Compared as sets, so order is free, but a name added or dropped fails.
TEST(AssistantBlocks, ContentToolsAreTheTen) {
    EXPECT_EQ(AssistantBlocks::contentTools(),
              (QSet<QString>{"todo", "write_file", "generate_image", "generate_svg", "agent", "coder", "editor",
                             "researcher", "reviewer", "ask_question"}));
}

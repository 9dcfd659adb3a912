/*
 * Plans a message in two passes. The first classifies each part and gathers neighbours of the same
 * class into runs; the second walks the runs and moves file-writing cards behind the timeline
 * block they wait for. Blocks carry indices into the given parts rather than copies, so they mean
 * something only beside the same ChatParts.
 */
#include "OrvelBramil/ChatInterface/AssistantBlocks.h"

namespace orvel::AssistantBlocks {

namespace {

enum class Class { Skipped, Timeline, Content };

Class classify(const ChatPart& part) {
    // Blank texts are told through a view: a reply of megabytes is not
    // copied each time its row is planned.
    if (const auto* text = std::get_if<ChatTextPart>(&part))
        return QStringView(text->text).trimmed().isEmpty() ? Class::Skipped : Class::Content;
    if (std::holds_alternative<ChatReasoningPart>(part))
        return Class::Timeline;
    if (const auto* tool = std::get_if<ChatToolPart>(&part)) {
        if (tool->toolName == QLatin1String("todo"))
            return Class::Skipped;
        if (contentTools().contains(tool->toolName))
            return Class::Content;
        if (tool->state == ChatToolState::ApprovalRequested)
            return Class::Content;
        return Class::Timeline;
    }
    return Class::Skipped;
}

bool isWriteFile(const ChatPart& part) {
    const auto* tool = std::get_if<ChatToolPart>(&part);
    return tool && tool->toolName == QLatin1String("write_file");
}

}  // namespace

const QSet<QString>& contentTools() {
    static const QSet<QString> tools{
        QStringLiteral("todo"),  QStringLiteral("write_file"), QStringLiteral("generate_image"),
        QStringLiteral("generate_svg"), QStringLiteral("agent"), QStringLiteral("coder"),
        QStringLiteral("editor"), QStringLiteral("researcher"), QStringLiteral("reviewer"),
        QStringLiteral("ask_question"),
    };
    return tools;
}

// At most one of the two open lists holds anything at a time, since each class flushes the other
// before adding. A skipped part flushes neither: reasoning, blank text, reasoning gives one
// timeline block with indices 0 and 2.
std::vector<Block> blocks(const ChatParts& parts) {
    std::vector<Block> runs;
    std::vector<int> timeline;
    std::vector<int> content;
    for (int i = 0; i < int(parts.size()); ++i) {
        switch (classify(parts[i])) {
        case Class::Skipped: break;
        case Class::Timeline:
            if (!content.empty())
                runs.push_back({Kind::Content, std::exchange(content, {})});
            timeline.push_back(i);
            break;
        case Class::Content:
            if (!timeline.empty())
                runs.push_back({Kind::Timeline, std::exchange(timeline, {})});
            content.push_back(i);
            break;
        }
    }
    if (!timeline.empty())
        runs.push_back({Kind::Timeline, timeline});
    if (!content.empty())
        runs.push_back({Kind::Content, content});

    // A file-writing card belongs right after the steps that led to it: before
    // the first timeline block such cards wait, and a message without one keeps
    // them at its end.
    std::vector<Block> result;
    std::vector<Block> held;
    bool sawTimeline = false;
    auto emitHeld = [&] {
        for (Block& b : held)
            result.push_back(std::move(b));
        held.clear();
    };
    // With write_file at 0, reasoning at 1 and text at 2, the card waits in held and the result is
    // Timeline {1}, Content {0}, Content {2}.
    for (Block& block : runs) {
        if (block.kind == Kind::Timeline) {
            result.push_back(std::move(block));
            emitHeld();
            sawTimeline = true;
            continue;
        }
        Block writes{Kind::Content, {}};
        Block others{Kind::Content, {}};
        for (int index : block.indices)
            (isWriteFile(parts[index]) ? writes : others).indices.push_back(index);
        if (!writes.indices.empty())
            held.push_back(std::move(writes));
        // Once a timeline block is out, cards need not wait and go ahead of the other content of
        // their own run.
        if (sawTimeline)
            emitHeld();
        if (!others.indices.empty())
            result.push_back(std::move(others));
    }
    emitHeld();
    return result;
}

}  // namespace orvel::AssistantBlocks

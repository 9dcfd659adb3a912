#include "OrvelBramil/ChatInterface/TranscriptPlan.h"

#include "OrvelBramil/ChatInterface/ChatTimeLabels.h"
#include "OrvelBramil/ChatInterface/ThinkingState.h"

#include <algorithm>

namespace orvel::TranscriptPlan {

namespace {

QString toolStateRaw(ChatToolState state) {
    switch (state) {
    case ChatToolState::InputStreaming: return QStringLiteral("input-streaming");
    case ChatToolState::InputAvailable: return QStringLiteral("input-available");
    case ChatToolState::ApprovalRequested: return QStringLiteral("approval-requested");
    case ChatToolState::OutputAvailable: return QStringLiteral("output-available");
    case ChatToolState::OutputError: return QStringLiteral("output-error");
    case ChatToolState::OutputDenied: return QStringLiteral("output-denied");
    }
    return {};
}

void fillDerived(Row& row) {
    row.blocks = AssistantBlocks::blocks(row.parts);
    row.hasPendingQuestion = pendingQuestionPart(row.parts).has_value();
    row.visibleText = ThinkingState::hasVisibleText(ThinkingState::parts(row.parts), row.live);
    for (int i = int(row.blocks.size()) - 1; i >= 0; --i) {
        if (row.blocks[size_t(i)].kind == AssistantBlocks::Kind::Timeline) {
            row.lastTimelineBlock = i;
            break;
        }
    }
}

}  // namespace

std::optional<int> pendingQuestionPart(const ChatParts& parts) {
    for (int i = 0; i < parts.size(); ++i) {
        const auto* tool = std::get_if<ChatToolPart>(&parts[i]);
        if (tool && tool->toolName == QLatin1String("ask_question") && tool->state == ChatToolState::ApprovalRequested)
            return i;
    }
    return std::nullopt;
}

QString revealKey(const QString& stem, int partIndex) {
    return stem + QLatin1Char('-') + QString::number(partIndex);
}

std::optional<ChatParts> liveParts(const QList<ChatMessage>& messages, const Stream& stream,
                                   const std::optional<QUuid>& suppressMessageID) {
    if (!stream.isStreaming && stream.liveParts.isEmpty() && stream.text.isEmpty())
        return std::nullopt;
    const bool lastIsStoredReply = !messages.isEmpty() && messages.last().role == ChatRole::Assistant &&
                                   messages.last().id != suppressMessageID;
    if (!stream.liveParts.isEmpty()) {
        // Stopped, the reply is stored as it stood before the stream has let
        // go of it: it shows once, as the stored row.
        if (lastIsStoredReply && messages.last().parts == settledParts(stream.liveParts))
            return std::nullopt;
        return stream.liveParts;
    }
    if (!stream.isStreaming && lastIsStoredReply) {
        const QString stored = messages.last().text();
        if (!stored.isEmpty() && (stream.text.startsWith(stored) || stored.startsWith(stream.text)))
            return std::nullopt;
    }
    ChatTextPart text;
    text.text = stream.text;
    // After Stop the kept text no longer streams.
    text.state = stream.isStreaming ? std::optional(ChatTextState::Streaming) : std::optional(ChatTextState::Done);
    return ChatParts{ChatPart(text)};
}

std::vector<Row> rows(const QList<ChatMessage>& messages, const std::optional<QUuid>& suppressMessageID,
                      const Stream& stream, const std::optional<QString>& openQuestionID) {
    std::vector<Row> result;
    std::optional<QDateTime> previous;
    for (const ChatMessage& message : messages) {
        const std::optional<QDateTime> date = message.createdAt;
        const std::optional<QDateTime> before = previous;
        previous = date;
        if (suppressMessageID && message.id == *suppressMessageID)
            continue;
        Row row;
        row.messageID = message.id;
        row.id = message.id.toString(QUuid::WithoutBraces).toUpper();
        row.role = message.role;
        row.daySeparator = ChatTimeLabels::startsNewDay(date, before);
        row.parts = message.parts;
        row.revealStem = row.id;
        row.date = date;
        row.endedAt = message.finishedAt;
        fillDerived(row);
        if (!row.hasPendingQuestion) {
            if (message.stopped)
                row.endNote = QStringLiteral("Stopped");
            else if (isCutOff(message))
                row.endNote = QStringLiteral("Cut off");
        }
        if (const auto question = pendingQuestionPart(row.parts))
            row.callbacks = std::get<ChatToolPart>(row.parts[*question]).toolCallId == openQuestionID;
        result.push_back(std::move(row));
    }
    if (std::optional<ChatParts> parts = liveParts(messages, stream, suppressMessageID)) {
        Row row;
        row.id = liveRowID;
        row.role = ChatRole::Assistant;
        row.parts = *parts;
        row.revealStem = liveRevealStem;
        row.date = stream.startedAt;
        row.live = stream.isStreaming && !pendingQuestionPart(row.parts);
        fillDerived(row);
        row.callbacks = true;
        result.push_back(std::move(row));
    }
    return result;
}

QString statusSignature(const ChatParts& parts, bool live, bool personWait) {
    QStringList keys;
    for (const ChatPart& part : parts) {
        if (const auto* text = std::get_if<ChatTextPart>(&part))
            keys << QStringLiteral("t:") + QString::number(text->text.size());
        else if (const auto* reasoning = std::get_if<ChatReasoningPart>(&part))
            keys << QStringLiteral("r:") + reasoning->text.left(48);
        else if (const auto* tool = std::get_if<ChatToolPart>(&part))
            keys << QStringLiteral("tool:") + tool->toolName + QLatin1Char(':') + toolStateRaw(tool->state);
        else
            keys << QStringLiteral("step");
    }
    return QStringLiteral("%1:%2:").arg(live ? 1 : 0).arg(personWait ? 1 : 0) + keys.join(QLatin1Char('|'));
}

bool segmentIsLive(const Row& row, int blockIndex) {
    return row.live && blockIndex == row.lastTimelineBlock &&
           (!row.visibleText || blockIndex == int(row.blocks.size()) - 1);
}

bool showsTrailingIndicator(const Row& row, const std::optional<QString>& dwelledLabel) {
    if (!row.live)
        return false;
    const bool onlyEmpty = std::all_of(row.parts.begin(), row.parts.end(), [](const ChatPart& part) {
        if (const auto* text = std::get_if<ChatTextPart>(&part))
            return QStringView(text->text).trimmed().isEmpty();
        return std::holds_alternative<ChatStepStartPart>(part);
    });
    if (onlyEmpty)
        return true;
    const bool anyTimeline = row.lastTimelineBlock >= 0;
    return dwelledLabel && !anyTimeline && !ThinkingState::endsWithText(ThinkingState::parts(row.parts)) &&
           (row.blocks.empty() || !row.visibleText);
}

std::optional<QString> scrollTarget(const QList<ChatMessage>& messages, const Stream& stream) {
    if (stream.isStreaming || !stream.text.isEmpty() || !stream.liveParts.isEmpty())
        return liveRowID;
    if (messages.isEmpty())
        return std::nullopt;
    return messages.last().id.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace orvel::TranscriptPlan

/*
 * Turns the stored messages and the running stream into the rows of the transcript, and answers
 * what a view asks about a row or where to scroll. The planner keeps its rows between calls: it
 * drops those from the first changed message on, puts earlier messages in front when asked, and
 * plans the rest at the end. Its records hold one entry per message and point into the rows by
 * index. The live row has no such entry, so it is taken off before this work and put back last.
 */
#include "OrvelBramil/ChatInterface/TranscriptPlan.h"

#include "OrvelBramil/ChatInterface/ChatTimeLabels.h"
#include "OrvelBramil/ChatInterface/ThinkingState.h"

#include <QTimeZone>

#include <algorithm>
#include <iterator>

namespace orvel::TranscriptPlan {

namespace {

// These words go into the status signature, so each state needs its own: two states sharing a word
// would hide the change between them.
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

// Call it once the row's parts and live flag are set, since both are read here. A flag changed
// afterwards leaves the visible text judged by the old one.
void fillDerived(Row& row) {
    row.blocks = AssistantBlocks::blocks(row.parts);
    row.hasPendingQuestion = pendingQuestionPart(row.parts).has_value();
    row.visibleText = ThinkingState::hasVisibleText(ThinkingState::parts(row.parts), row.live);
    // Walks back from the end, so the first hit is the last timeline block. The index is signed so
    // that the loop also ends for a row without blocks.
    for (int i = int(row.blocks.size()) - 1; i >= 0; --i) {
        if (row.blocks[size_t(i)].kind == AssistantBlocks::Kind::Timeline) {
            row.lastTimelineBlock = i;
            break;
        }
    }
}

// Whether `stored` holds `live` as a finished turn stores it: the same parts,
// with their texts and reasoning done.
bool sameSettledParts(const ChatParts& stored, const ChatParts& live) {
    if (stored.size() != live.size())
        return false;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const auto* storedText = std::get_if<ChatTextPart>(&stored[i]);
        const auto* liveText = std::get_if<ChatTextPart>(&live[i]);
        const auto* storedReasoning = std::get_if<ChatReasoningPart>(&stored[i]);
        const auto* liveReasoning = std::get_if<ChatReasoningPart>(&live[i]);
        // Only the words count here, not the state: a live text still marked as streaming matches
        // the stored one marked as done.
        if (storedText && liveText) {
            if (storedText->text != liveText->text)
                return false;
        } else if (storedReasoning && liveReasoning) {
            if (storedReasoning->text != liveReasoning->text)
                return false;
        } else if (!(stored[i] == live[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Gives the index of the first such part; a question already answered is in another state and is
// passed over.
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
    // Nothing runs and nothing was kept from a run, so there is no live row.
    if (!stream.isStreaming && stream.liveParts.isEmpty() && stream.text.isEmpty())
        return std::nullopt;
    // A suppressed message gets no row of its own, so it can't stand in for the live one. With no
    // suppressed id the comparison holds for each message.
    const bool lastIsStoredReply = !messages.isEmpty() && messages.last().role == ChatRole::Assistant &&
                                   messages.last().id != suppressMessageID;
    if (!stream.liveParts.isEmpty()) {
        // The store can hold the reply before the stream lets go of it: as it
        // stood at a Stop, or finished a moment before the stream says it
        // ended. Either way it is the live parts with their texts settled, and
        // it shows once, as the stored row taking the live row's views over.
        if (lastIsStoredReply && sameSettledParts(messages.last().parts, stream.liveParts))
            return std::nullopt;
        return stream.liveParts;
    }
    // With only text to go by, either one may be ahead: a stored "Hello wor" and a kept "Hello
    // world" are taken as the same reply. An empty stored text is ruled out first, because every
    // text starts with it.
    if (!stream.isStreaming && lastIsStoredReply) {
        const QString stored = messages.last().text();
        if (!stored.isEmpty() && (stream.text.startsWith(stored) || stored.startsWith(stream.text)))
            return std::nullopt;
    }
    // A stream that has sent nothing yet still gives one empty text part. That makes a live row,
    // on which the trailing indicator can show.
    ChatTextPart text;
    text.text = stream.text;
    // After Stop the kept text no longer streams.
    text.state = stream.isStreaming ? std::optional(ChatTextState::Streaming) : std::optional(ChatTextState::Done);
    return ChatParts{ChatPart(text)};
}

namespace {

Row messageRow(const ChatMessage& message) {
    Row row;
    row.messageID = message.id;
    // The scroll target builds its id in the same form; change both together, or scrolling finds
    // no row.
    row.id = message.id.toString(QUuid::WithoutBraces).toUpper();
    row.role = message.role;
    row.parts = message.parts;
    row.revealStem = row.id;
    row.date = message.createdAt;
    row.endedAt = message.finishedAt;
    fillDerived(row);
    // From the message alone, so that a row kept from an earlier plan keeps
    // a note that is still true.
    if (!row.hasPendingQuestion) {
        // A message that is both stopped and cut off is told as stopped. A pending question gets
        // neither note, which is why the derived values are filled in first.
        if (message.stopped)
            row.endNote = QStringLiteral("Stopped");
        else if (isCutOff(message))
            row.endNote = QStringLiteral("Cut off");
    }
    return row;
}

// Whether `message` is `before` as it was planned: compared by what a row
// reads, its parts by their list (a message whose parts changed holds
// another one).
bool unchanged(const ChatMessage& message, const ChatMessage& before) {
    // Comparing the list's address and size avoids walking the parts. An equal list held in other
    // memory counts as changed, which costs a new row but shows nothing wrong.
    return message.id == before.id && message.role == before.role &&
           message.parts.constData() == before.parts.constData() && message.parts.size() == before.parts.size() &&
           message.createdAt == before.createdAt && message.finishedAt == before.finishedAt &&
           message.stopped == before.stopped;
}

}  // namespace

// Plans with a planner of its own that ends with the call, so nothing is reused and the rows are
// copied out.
std::vector<Row> rows(const QList<ChatMessage>& messages, const std::optional<QUuid>& suppressMessageID,
                      const Stream& stream, const std::optional<QString>& openQuestionID) {
    Planner planner;
    return planner.rows(messages, suppressMessageID, stream, openQuestionID);
}

// Appends the messages from `begin` up to, not including, `end` to both lists. `previousDay` is
// the day of the message before `begin`, or empty when there is none.
void Planner::plan(const QList<ChatMessage>& messages, qsizetype begin, qsizetype end, std::optional<QDate> previousDay,
                   const std::optional<QUuid>& suppressMessageID, std::vector<Planned>& planned, std::vector<Row>& rows) {
    const ChatTimeLabels::LocalDays days;
    for (qsizetype i = begin; i < end; ++i) {
        const ChatMessage& message = messages[i];
        const QDate day = days.of(message.createdAt);
        // As startsNewDay has it: the first message, or one on another day
        // than the one before it, begins a day.
        const bool newDay = !previousDay || day != *previousDay;
        previousDay = day;
        const bool suppressed = suppressMessageID && message.id == *suppressMessageID;
        // A suppressed message is recorded too, with row -1. The records must stay one per
        // message, because callers find a message by its offset from the first planned one.
        planned.push_back({message, day, suppressed, -1});
        if (suppressed)
            continue;
        // Taken before the row is added, so it is the index the new row will get.
        planned.back().row = qsizetype(rows.size());
        rows.push_back(messageRow(message));
        rows.back().daySeparator = newDay;
    }
}

const std::vector<Row>& Planner::rows(const QList<ChatMessage>& messages, const std::optional<QUuid>& suppressMessageID,
                                      const Stream& stream, const std::optional<QString>& openQuestionID,
                                      qsizetype from) {
    // A negative start means the first message, and one past the end plans no stored message at
    // all.
    from = std::clamp<qsizetype>(from, 0, messages.size());
    // The live row is the last one. Left in place it would end up between stored rows, and the
    // indices in the records would no longer fit.
    if (live_) {
        rows_.pop_back();
        live_ = false;
    }
    // Days read in another zone are read again; a plan that begins later
    // than the last (another thread) is made anew.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (zone != zone_ || from > plannedFrom_ || plannedFrom_ > messages.size()) {
        planned_.clear();
        rows_.clear();
        plannedFrom_ = from;
        zone_ = zone;
    }
    // The messages planned before that are as they were, from the first.
    qsizetype kept = 0;
    // The same list with the same suppressed id needs no comparing. The copy kept from the last
    // call shares the list's data, so a changed list has to lie at another address.
    if (messages.constData() == messages_.constData() && messages.size() == messages_.size() &&
        suppressMessageID == suppressed_)
        kept = qsizetype(planned_.size());
    while (kept < qsizetype(planned_.size()) && plannedFrom_ + kept < messages.size()) {
        const Planned& was = planned_[std::size_t(kept)];
        const ChatMessage& message = messages[plannedFrom_ + kept];
        if (!unchanged(message, was.message) || was.suppressed != (suppressMessageID && message.id == *suppressMessageID))
            break;
        ++kept;
    }
    // Finds the first dropped record that has a row; rows from there on go. With rows 0, -1, 1, 2
    // and one record kept, the second is skipped, the third gives 1, and one row stays.
    qsizetype keptRows = qsizetype(rows_.size());
    for (qsizetype i = kept; i < qsizetype(planned_.size()); ++i) {
        if (planned_[std::size_t(i)].row >= 0) {
            keptRows = planned_[std::size_t(i)].row;
            break;
        }
    }
    planned_.resize(std::size_t(kept));
    rows_.erase(rows_.begin() + keptRows, rows_.end());
    // The first kept message's separator follows the message before it,
    // which is not planned and may have changed.
    if (!planned_.empty() && planned_.front().row >= 0) {
        rows_[std::size_t(planned_.front().row)].daySeparator =
            plannedFrom_ == 0 ||
            ChatTimeLabels::LocalDays().of(messages[plannedFrom_ - 1].createdAt) != planned_.front().day;
    }

    // The earlier messages now asked for go before.
    if (from < plannedFrom_) {
        std::vector<Planned> planned;
        std::vector<Row> rows;
        planned.reserve(std::size_t(plannedFrom_ - from) + planned_.size());
        rows.reserve(std::size_t(plannedFrom_ - from) + rows_.size() + 1);
        const std::optional<QDate> dayBefore =
            from > 0 ? std::optional(ChatTimeLabels::LocalDays().of(messages[from - 1].createdAt)) : std::nullopt;
        plan(messages, from, plannedFrom_, dayBefore, suppressMessageID, planned, rows);
        // The old rows move back by the number of new ones: after three new rows, row 0 becomes 3,
        // while -1 stays as the mark of a suppressed message. The old first row's separator was
        // already set above from the message before it.
        const qsizetype shift = qsizetype(rows.size());
        for (Planned& was : planned_) {
            if (was.row >= 0)
                was.row += shift;
            planned.push_back(std::move(was));
        }
        std::move(rows_.begin(), rows_.end(), std::back_inserter(rows));
        planned_ = std::move(planned);
        rows_ = std::move(rows);
        plannedFrom_ = from;
    }
    // Then the messages after those kept.
    const qsizetype next = plannedFrom_ + qsizetype(planned_.size());
    // The day carries over from the last kept record, or from the message just before the range
    // when none is kept. It stays empty only at the start of the thread.
    std::optional<QDate> previousDay;
    if (!planned_.empty())
        previousDay = planned_.back().day;
    else if (next > 0)
        previousDay = ChatTimeLabels::LocalDays().of(messages[next - 1].createdAt);
    plan(messages, next, messages.size(), previousDay, suppressMessageID, planned_, rows_);
    // Stored after planning, for the quick comparison at the next call.
    messages_ = messages;
    suppressed_ = suppressMessageID;

    // Only an open question's card answers.
    for (Row& row : rows_) {
        if (!row.hasPendingQuestion)
            continue;
        const auto question = pendingQuestionPart(row.parts);
        row.callbacks = std::get<ChatToolPart>(row.parts[*question]).toolCallId == openQuestionID;
    }
    if (std::optional<ChatParts> parts = liveParts(messages, stream, suppressMessageID)) {
        Row row;
        row.id = liveRowID;
        row.role = ChatRole::Assistant;
        row.parts = *parts;
        row.revealStem = liveRevealStem;
        row.date = stream.startedAt;
        // A run that waits for an answer is not shown as live, although the stream is still open.
        row.live = stream.isStreaming && !pendingQuestionPart(row.parts);
        fillDerived(row);
        row.callbacks = true;
        rows_.push_back(std::move(row));
        live_ = true;
    }
    // The reference is to the planner's own rows, which the next call changes.
    return rows_;
}

// A short text to compare instead of the parts. A live text of 12 characters followed by a command
// about to run gives "1:0:t:12|tool:runCommand:input-available". Reasoning counts by its first 48
// characters, so it stops changing the signature once it grows past them.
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

// Once text is visible, the last timeline block is live only if nothing follows it. With blocks
// timeline, text and visible text, block 0 is settled; with no visible text it would still be
// live.
bool segmentIsLive(const Row& row, int blockIndex) {
    return row.live && blockIndex == row.lastTimelineBlock &&
           (!row.visibleText || blockIndex == int(row.blocks.size()) - 1);
}

bool showsTrailingIndicator(const Row& row, const std::optional<QString>& dwelledLabel) {
    if (!row.live)
        return false;
    // Blank texts and step starts show nothing by themselves. An empty list of parts passes as
    // well, so a run that has just begun shows the indicator.
    const bool onlyEmpty = std::all_of(row.parts.begin(), row.parts.end(), [](const ChatPart& part) {
        if (const auto* text = std::get_if<ChatTextPart>(&part))
            return QStringView(text->text).trimmed().isEmpty();
        return std::holds_alternative<ChatStepStartPart>(part);
    });
    if (onlyEmpty)
        return true;
    // Past that point a label is needed, and the indicator gives way to a timeline block, to a
    // reply ending in text, and to visible text in the row's blocks.
    const bool anyTimeline = row.lastTimelineBlock >= 0;
    return dwelledLabel && !anyTimeline && !ThinkingState::endsWithText(ThinkingState::parts(row.parts)) &&
           (row.blocks.empty() || !row.visibleText);
}

// A stream that runs or still holds content goes before the stored messages. Without one the last
// message is the target, and an empty thread has none.
std::optional<QString> scrollTarget(const QList<ChatMessage>& messages, const Stream& stream) {
    if (stream.isStreaming || !stream.text.isEmpty() || !stream.liveParts.isEmpty())
        return liveRowID;
    if (messages.isEmpty())
        return std::nullopt;
    return messages.last().id.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace orvel::TranscriptPlan

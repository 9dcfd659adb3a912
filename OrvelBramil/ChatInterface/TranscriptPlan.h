#pragma once

#include "OrvelBramil/ChatInterface/AssistantBlocks.h"
#include "OrvelBramil/Conversation/ChatMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace orvel {

// What the transcript draws for a thread and its streaming reply: one row per
// shown message (plus the live reply, id "tail"), with the values its views need.
// Pure; any thread.
namespace TranscriptPlan {

inline const QString liveRowID = QStringLiteral("tail");
inline const QString liveRevealStem = QStringLiteral("live-tail");

// The streaming state the plan reads (a copy of the StreamTail's fields).
struct Stream {
    QString text;
    bool isStreaming = false;
    ChatParts liveParts;
    std::optional<QDateTime> startedAt;
};

struct Row {
    QString id;  // the message id's upper-case uuid, or "tail"
    std::optional<QUuid> messageID;
    ChatRole role = ChatRole::Assistant;
    bool daySeparator = false;
    ChatParts parts;
    std::vector<AssistantBlocks::Block> blocks;
    bool live = false;  // streaming and not waiting on a question
    bool hasPendingQuestion = false;
    bool callbacks = false;  // its tool cards get Allow/Deny/option actions
    QString revealStem;
    std::optional<QDateTime> date;
    // When a stored reply ended; unset for the live row and for a reply
    // stored without it.
    std::optional<QDateTime> endedAt;
    // Under a stored reply that did not end: "Stopped" (Stop, a new message,
    // another thread, quitting) or "Cut off" (the application ended while it
    // grew); empty otherwise, and while the reply waits on a question.
    QString endNote;
    bool visibleText = false;
    int lastTimelineBlock = -1;
};

// A stored message's question card gets its answer actions only while that
// question is the one open in the human gate (`openQuestionID`); otherwise
// nobody would act on a pick, so the options are not offered.
std::vector<Row> rows(const QList<ChatMessage>& messages, const std::optional<QUuid>& suppressMessageID,
                      const Stream& stream, const std::optional<QString>& openQuestionID = std::nullopt);

// rows() of one thread, again and again as it changes: a message planned the
// time before and unchanged since (the same message, role, dates, parts list
// and stop, at the same place) keeps its row, so each plan of a long thread
// costs a glance at each message and the planning of those that changed. With
// `from`, the messages before it are left out, but for the day of the one
// just before, which the first row's day separator follows. The rows are
// those of rows() and stay valid until the next call. One planner per view.
class Planner {
public:
    const std::vector<Row>& rows(const QList<ChatMessage>& messages, const std::optional<QUuid>& suppressMessageID,
                                 const Stream& stream, const std::optional<QString>& openQuestionID = std::nullopt,
                                 qsizetype from = 0);

private:
    // One message as it was planned; `row` indexes `rows_`, -1 when the
    // message was suppressed.
    struct Planned {
        ChatMessage message;
        QDate day;
        bool suppressed = false;
        qsizetype row = -1;
    };
    // Plans messages[begin, end) after the message whose day is
    // `previousDay`, onto the ends of `planned` and `rows`.
    void plan(const QList<ChatMessage>& messages, qsizetype begin, qsizetype end, std::optional<QDate> previousDay,
              const std::optional<QUuid>& suppressMessageID, std::vector<Planned>& planned, std::vector<Row>& rows);

    QList<ChatMessage> messages_;     // as last planned, held so that its list stays what it was
    std::vector<Planned> planned_;    // messages_[plannedFrom_ …]
    qsizetype plannedFrom_ = 0;
    std::vector<Row> rows_;           // their rows, and the live row last when `live_`
    bool live_ = false;
    std::optional<QUuid> suppressed_;
    QByteArray zone_;                 // the local zone the days were read in
};

// The live reply's row parts, or none when no live row is shown. After Stop or a
// failed turn the stream keeps its text; when the thread already stores that
// reply (its last message is the assistant's and holds the same text, and is
// not the one the live row stands for, `suppressMessageID`) the live row is
// left out, so the reply shows once. So it is, streaming or not, when that
// last message holds the live parts themselves, their texts settled: the
// reply was stored at a Stop before the stream let go of it, or as it ends, a
// moment before the stream says so, and its row takes the live row's views
// over.
std::optional<ChatParts> liveParts(const QList<ChatMessage>& messages, const Stream& stream,
                                   const std::optional<QUuid>& suppressMessageID = std::nullopt);

// Index of the first ask_question call waiting for its answer.
std::optional<int> pendingQuestionPart(const ChatParts& parts);

QString revealKey(const QString& stem, int partIndex);

// The live status's change key, "1:0:step|r:…|tool:readSheet:output-available".
QString statusSignature(const ChatParts& parts, bool live, bool personWait);

// Whether the timeline block at `blockIndex` shows as live.
bool segmentIsLive(const Row& row, int blockIndex);

// Whether the live row ends in the status indicator.
bool showsTrailingIndicator(const Row& row, const std::optional<QString>& dwelledLabel);

// Where a change scrolls: "tail", the last message's id, or nowhere.
std::optional<QString> scrollTarget(const QList<ChatMessage>& messages, const Stream& stream);

}  // namespace TranscriptPlan
}  // namespace orvel

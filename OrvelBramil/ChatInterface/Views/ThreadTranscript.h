#pragma once

#include "OrvelBramil/ChatInterface/LiveStatusDwell.h"
#include "OrvelBramil/ChatInterface/TranscriptPlan.h"
#include "OrvelBramil/ChatInterface/Views/ThinkingIndicatorView.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvel {

class StreamTail;

// The selected thread's messages, a day separator before each new day, and the
// reply being streamed as the row "tail", in a scrolling column at most
// `threadMaxWidth` wide. Every action of a tool card or spec button is handed up
// with the tool call it belongs to. Main thread; the stream must outlive the
// transcript.
//
// Only the rows near the visible area exist as widgets: a row is built when it
// comes within about a screen of the viewport and destroyed when it moves
// further away, so a long thread costs a few dozen widgets and a scroll step
// moves only those. Each row's height is remembered per column width; a row
// never measured at the current width is estimated (from another width, or
// from its text) and corrected once built, keeping the first visible row (or
// the end, when scrolled to it) where it was on screen. Rows are kept while
// their content is unchanged, and the live row, always built, updates its text
// bubbles in place so their reveal goes on. A thread of thousands of messages
// opens with its last 2,000 and gains the earlier ones 2,000 at a time, a
// step per turn of the event loop, above the rows shown.
class ThreadTranscript : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString& toolCallId)> onApprove;
        std::function<void(const QString& toolCallId)> onDeny;
        std::function<void(const QString& toolCallId, const QString& label)> onPickOption;
        std::function<void(const QString& text)> onReply;
    };

    ThreadTranscript(StreamTail& stream, Actions actions, const AppTheme& theme, QWidget* parent = nullptr);
    ~ThreadTranscript() override;

    void setMessages(const QList<ChatMessage>& messages);
    // The stored message the live row stands for. It is left out only while
    // the stream streams or holds the reply's parts: a failed stream lets go
    // of them a moment before the store settles the reply, and the stored
    // message then takes the live row's views over instead of both going.
    void setSuppressMessageID(const std::optional<QUuid>& id);
    void setThreadMaxWidth(int width);
    // The question open in the human gate; only its stored card offers options.
    void setOpenQuestionID(const std::optional<QString>& id);
    // The approval pending in the human gate and whether its banner lets it be
    // allowed yet: the card of that call offers Allow exactly when the banner does.
    void setPendingApproval(const std::optional<QString>& toolCallId, bool mayAllow, const QString& summary = {});

    // For tests and the owner.
    QStringList rowIDs() const;
    // The row's widget, or null while the row is far from the visible area.
    QWidget* rowWidget(const QString& id) const;
    // How many rows exist as widgets now.
    int builtRowCount() const;
    // Whether the earlier messages of a long thread just shown are still
    // being added above the rows shown first.
    bool isOpening() const;
    ThinkingIndicatorView* indicator() const { return indicator_; }
    LiveStatusDwell& statusDwell() { return *dwell_; }
    const std::shared_ptr<ThinkingState::Dweller>& dweller() const { return dweller_; }
    // Scroll requests so far, newest last ("tail" or a message id).
    const QStringList& scrollLog() const { return scrollLog_; }

public slots:
    void refresh();

protected:
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RowEntry;
    void syncRows(const std::vector<TranscriptPlan::Row>& rows);
    bool updateInPlace(RowEntry& entry, const TranscriptPlan::Row& row, const QString& shape);
    void syncIndicator(const TranscriptPlan::Row* live);
    void scrollIfNeeded();
    TranscriptPlan::Stream streamSnapshot() const;

    // Building and measuring rows.
    void buildRow(RowEntry& entry);
    // Adds the views of a block's parts from its `fromIndex`-th on (a
    // timeline block's as one segment) after those the row's body holds.
    void addBlockViews(RowEntry& entry, int blockIndex, std::size_t fromIndex);
    // The row's end note ("Stopped", "Cut off") under its blocks, or none.
    void showEndNote(RowEntry& entry);
    void dropRow(RowEntry& entry);
    int rowWidth() const;
    int heightOf(const RowEntry& entry, int width) const;
    bool measure(RowEntry& entry, int width);
    // Places the rows near the viewport, building, measuring and dropping as needed.
    void relayout();
    void scheduleRelayout();
    void scrollToEnd();
    // Adds the next step of earlier messages from the event loop.
    void scheduleOpening();

    // A thread of more messages than this opens with its last ones, and the
    // rest joins them this many at a time.
    static constexpr qsizetype kOpenedAtOnce = 2000;
    static constexpr qsizetype kOpenedPerStep = 2000;

    StreamTail& stream_;
    Actions actions_;
    AppTheme theme_;
    QList<ChatMessage> messages_;
    TranscriptPlan::Planner planner_;
    qsizetype openedFrom_ = 0;  // the first message with a row
    bool openingPending_ = false;
    std::optional<QUuid> suppress_;
    std::optional<QString> openQuestion_;
    std::optional<QString> pendingApproval_;
    bool pendingMayAllow_ = false;
    QString pendingSummary_;
    int threadMaxWidth_ = 460;
    QHash<QString, RowEntry*> rows_;
    std::vector<RowEntry*> ordered_;  // the rows of rows_, in their order
    bool inRelayout_ = false;
    bool relayoutPending_ = false;
    bool stickToEnd_ = false;
    std::shared_ptr<ThinkingState::Dweller> dweller_;
    std::unique_ptr<LiveStatusDwell> dwell_;
    QPointer<ThinkingIndicatorView> indicator_;  // lives in the live row
    ChatParts liveParts_;
    std::vector<AssistantBlocks::Block> liveBlocks_;
    // The four values whose change scrolls to the end.
    struct ScrollKey {
        qsizetype messages = 0;
        QString text;
        qsizetype liveParts = 0;
        bool streaming = false;
        bool operator==(const ScrollKey&) const = default;
    };
    std::optional<ScrollKey> scrollKey_;
    QStringList scrollLog_;
};

}  // namespace orvel

#pragma once

#include "OrvelBramil/ChatInterface/LiveStatusDwell.h"
#include "OrvelBramil/ChatInterface/TranscriptPlan.h"
#include "OrvelBramil/ChatInterface/Views/AppThemeStandIn.h"
#include "OrvelBramil/ChatInterface/Views/ThinkingIndicatorView.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace orvel {

class StreamTail;

// The selected thread's messages, a day separator before each new day, and the
// reply being streamed as the row "tail", in a scrolling column at most
// `threadMaxWidth` wide. Rows are kept while their content is unchanged, and the
// live row updates its text bubbles in place so their reveal goes on. Every
// action of a tool card or spec button is handed up with the tool call it
// belongs to. Main thread; the stream must outlive the transcript.
class ThreadTranscript : public QScrollArea {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString& toolCallId)> onApprove;
        std::function<void(const QString& toolCallId)> onDeny;
        std::function<void(const QString& toolCallId, const QString& label)> onPickOption;
        std::function<void(const QString& text)> onReply;
    };

    ThreadTranscript(StreamTail& stream, Actions actions, const AppThemeStandIn& theme, QWidget* parent = nullptr);
    ~ThreadTranscript() override;

    void setMessages(const QList<ChatMessage>& messages);
    void setSuppressMessageID(const std::optional<QUuid>& id);
    void setThreadMaxWidth(int width);
    // The question open in the human gate; only its stored card offers options.
    void setOpenQuestionID(const std::optional<QString>& id);

    // For tests and the owner.
    QStringList rowIDs() const;
    QWidget* rowWidget(const QString& id) const;
    ThinkingIndicatorView* indicator() const { return indicator_; }
    LiveStatusDwell& statusDwell() { return *dwell_; }
    const std::shared_ptr<ThinkingState::Dweller>& dweller() const { return dweller_; }
    // Scroll requests so far, newest last ("tail" or a message id).
    const QStringList& scrollLog() const { return scrollLog_; }

public slots:
    void refresh();

private:
    struct RowEntry;
    void syncRows(const std::vector<TranscriptPlan::Row>& rows);
    void syncIndicator(const TranscriptPlan::Row* live);
    void scrollIfNeeded();
    TranscriptPlan::Stream streamSnapshot() const;

    StreamTail& stream_;
    Actions actions_;
    AppThemeStandIn theme_;
    QList<ChatMessage> messages_;
    std::optional<QUuid> suppress_;
    std::optional<QString> openQuestion_;
    QWidget* column_;
    QVBoxLayout* list_;
    QHash<QString, RowEntry*> rows_;
    QStringList order_;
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

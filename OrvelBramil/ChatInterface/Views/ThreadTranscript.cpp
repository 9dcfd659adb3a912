#include "OrvelBramil/ChatInterface/Views/ThreadTranscript.h"

#include "OrvelBramil/ChatInterface/ThinkingState.h"
#include "OrvelBramil/ChatInterface/Views/AssistantInlineText.h"
#include "OrvelBramil/ChatInterface/Views/DaySeparatorView.h"
#include "OrvelBramil/ChatInterface/Views/ThinkingIndicatorView.h"
#include "OrvelBramil/ChatInterface/Views/TimelineSegmentView.h"
#include "OrvelBramil/ChatInterface/Views/ToolPartView.h"
#include "OrvelBramil/ChatInterface/Views/UserMessageView.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Foundation/Clock.h"

#include <QBoxLayout>
#include <QScrollBar>
#include <QTimer>

namespace orvel {

namespace {

// Which kind of view each part of a block becomes; equal shapes update in place.
QString shapeOf(const TranscriptPlan::Row& row) {
    QString shape;
    for (const AssistantBlocks::Block& block : row.blocks) {
        shape += block.kind == AssistantBlocks::Kind::Timeline ? QLatin1Char('T') : QLatin1Char('C');
        for (int index : block.indices)
            shape += QString::number(index) + QLatin1Char(std::holds_alternative<ChatTextPart>(row.parts[index]) ? 't' : 'o');
        shape += QLatin1Char(';');
    }
    return shape;
}

ChatParts partsOf(const TranscriptPlan::Row& row, const AssistantBlocks::Block& block) {
    ChatParts parts;
    for (int index : block.indices)
        parts << row.parts[index];
    return parts;
}

bool sameContent(const TranscriptPlan::Row& a, const TranscriptPlan::Row& b) {
    return a.parts == b.parts && a.live == b.live && a.callbacks == b.callbacks && a.daySeparator == b.daySeparator &&
           a.date == b.date && a.role == b.role && a.visibleText == b.visibleText;
}

}  // namespace

// One row: an optional day separator and the message's content.
struct ThreadTranscript::RowEntry {
    TranscriptPlan::Row row;
    QString shape;
    QWidget* widget = nullptr;
    QVBoxLayout* body = nullptr;
    // Per block position: the widgets of the live row that update in place.
    QList<TimelineSegmentView*> segments;
    QHash<int, AssistantInlineText*> texts;  // by part index
};

ThreadTranscript::ThreadTranscript(StreamTail& stream, Actions actions, const AppThemeStandIn& theme, QWidget* parent)
    : QScrollArea(parent), stream_(stream), actions_(std::move(actions)), theme_(theme),
      dweller_(std::make_shared<ThinkingState::Dweller>()), dwell_(std::make_unique<LiveStatusDwell>(dweller_)) {
    setFrameShape(QFrame::NoFrame);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.chatBackground);
    palette.setColor(QPalette::Base, theme.chatBackground);
    setPalette(palette);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    column_ = new QWidget(page);
    column_->setMaximumWidth(460);
    centring->addStretch(1);
    centring->addWidget(column_, 100);
    centring->addStretch(1);
    list_ = new QVBoxLayout(column_);
    list_->setContentsMargins(16, 20, 16, 20);
    list_->setSpacing(14);
    list_->addStretch(1);
    setWidget(page);
    viewport()->setAutoFillBackground(true);

    dwell_->setDerive([this] { return ThinkingState::derive(liveParts_, liveBlocks_); });
    connect(dwell_.get(), &LiveStatusDwell::labelChanged, this, [this] {
        auto it = rows_.constFind(TranscriptPlan::liveRowID);
        syncIndicator(it == rows_.constEnd() ? nullptr : &(*it)->row);
    });
    for (auto signal : {&StreamTail::textChanged, &StreamTail::isStreamingChanged, &StreamTail::livePartsChanged,
                        &StreamTail::startedAtChanged})
        connect(&stream_, signal, this, &ThreadTranscript::refresh);
    refresh();
}

ThreadTranscript::~ThreadTranscript() {
    qDeleteAll(rows_);
}

void ThreadTranscript::setMessages(const QList<ChatMessage>& messages) {
    messages_ = messages;
    refresh();
}

void ThreadTranscript::setSuppressMessageID(const std::optional<QUuid>& id) {
    if (id == suppress_)
        return;
    suppress_ = id;
    refresh();
}

void ThreadTranscript::setOpenQuestionID(const std::optional<QString>& id) {
    if (id == openQuestion_)
        return;
    openQuestion_ = id;
    refresh();
}

void ThreadTranscript::setThreadMaxWidth(int width) {
    column_->setMaximumWidth(width);
}

QStringList ThreadTranscript::rowIDs() const {
    return order_;
}

QWidget* ThreadTranscript::rowWidget(const QString& id) const {
    auto it = rows_.constFind(id);
    return it == rows_.constEnd() ? nullptr : (*it)->widget;
}

TranscriptPlan::Stream ThreadTranscript::streamSnapshot() const {
    return {stream_.text(), stream_.isStreaming(), stream_.liveParts(), stream_.startedAt()};
}

void ThreadTranscript::refresh() {
    const std::vector<TranscriptPlan::Row> rows = TranscriptPlan::rows(messages_, suppress_, streamSnapshot(), openQuestion_);
    syncRows(rows);

    const TranscriptPlan::Row* live = nullptr;
    for (const auto& row : rows) {
        if (row.id == TranscriptPlan::liveRowID)
            live = &row;
    }
    liveParts_ = live ? live->parts : ChatParts{};
    liveBlocks_ = live ? live->blocks : std::vector<AssistantBlocks::Block>{};
    if (live) {
        dwell_->setSignature(TranscriptPlan::statusSignature(live->parts, live->live, live->hasPendingQuestion));
        dwell_->setEnabled(live->live);
    } else {
        dwell_->setEnabled(false);
    }
    syncIndicator(live);
    scrollIfNeeded();
}

void ThreadTranscript::syncRows(const std::vector<TranscriptPlan::Row>& rows) {
    QStringList order;
    QHash<QString, RowEntry*> kept;
    for (const TranscriptPlan::Row& row : rows) {
        order << row.id;
        RowEntry* entry = rows_.take(row.id);
        const QString shape = shapeOf(row);
        if (entry && sameContent(entry->row, row)) {
            kept.insert(row.id, entry);
            continue;
        }
        // The live row keeps its widgets while only texts and states move on.
        if (entry && row.id == TranscriptPlan::liveRowID && entry->shape == shape && entry->row.live == row.live &&
            entry->row.callbacks == row.callbacks) {
            bool inPlace = true;
            for (int i = 0; i < row.parts.size() && inPlace; ++i) {
                if (entry->texts.contains(i) || std::holds_alternative<ChatTextPart>(row.parts[i]))
                    continue;
                // Tool cards are rebuilt on any change; timeline parts update below.
                bool inTimeline = false;
                for (const auto& block : row.blocks) {
                    if (block.kind == AssistantBlocks::Kind::Timeline &&
                        std::find(block.indices.begin(), block.indices.end(), i) != block.indices.end())
                        inTimeline = true;
                }
                if (!inTimeline && !(row.parts[i] == entry->row.parts[i]))
                    inPlace = false;
            }
            if (inPlace) {
                int segment = 0;
                for (int b = 0; b < int(row.blocks.size()); ++b) {
                    const auto& block = row.blocks[size_t(b)];
                    if (block.kind == AssistantBlocks::Kind::Timeline)
                        entry->segments.value(segment++)->setParts(partsOf(row, block),
                                                                   TranscriptPlan::segmentIsLive(row, b), row.date);
                }
                for (auto it = entry->texts.begin(); it != entry->texts.end(); ++it) {
                    const auto& part = std::get<ChatTextPart>(row.parts[it.key()]);
                    const bool streaming = row.live && part.state == ChatTextState::Streaming;
                    it.value()->setText(part.text, streaming, streaming);
                }
                entry->row = row;
                kept.insert(row.id, entry);
                continue;
            }
        }
        if (entry) {
            delete entry->widget;
            delete entry;
        }
        entry = new RowEntry;
        entry->row = row;
        entry->shape = shape;
        entry->widget = new QWidget(column_);
        auto* layout = new QVBoxLayout(entry->widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(14);
        if (row.daySeparator && row.date)
            layout->addWidget(new DaySeparatorView(*row.date, currentDateTime(), theme_, entry->widget));
        if (row.role == ChatRole::User) {
            ChatMessage message;
            message.parts = row.parts;
            layout->addWidget(new UserMessageView(message.text(), theme_, entry->widget));
        } else {
            auto* body = new QVBoxLayout;
            body->setSpacing(10);
            entry->body = body;
            layout->addLayout(body);
            ToolPartView::Actions toolActions;
            if (row.callbacks) {
                toolActions.onApprove = actions_.onApprove;
                toolActions.onDeny = actions_.onDeny;
                toolActions.onPickOption = actions_.onPickOption;
            }
            for (int b = 0; b < int(row.blocks.size()); ++b) {
                const auto& block = row.blocks[size_t(b)];
                if (block.kind == AssistantBlocks::Kind::Timeline) {
                    auto* segment = new TimelineSegmentView(partsOf(row, block), TranscriptPlan::segmentIsLive(row, b), row.date,
                                                            theme_, entry->widget);
                    entry->segments << segment;
                    body->addWidget(segment);
                    continue;
                }
                for (int index : block.indices) {
                    const ChatPart& part = row.parts[index];
                    if (const auto* text = std::get_if<ChatTextPart>(&part)) {
                        const bool streaming = row.live && text->state == ChatTextState::Streaming;
                        auto* view = new AssistantInlineText(text->text, row.date, streaming, streaming,
                                                             TranscriptPlan::revealKey(row.revealStem, index),
                                                             actions_.onReply, theme_, entry->widget);
                        entry->texts.insert(index, view);
                        body->addWidget(view);
                    } else if (const auto* tool = std::get_if<ChatToolPart>(&part)) {
                        body->addWidget(new ToolPartView(*tool, toolActions, theme_, entry->widget));
                    }
                }
            }
        }
        kept.insert(row.id, entry);
    }
    for (RowEntry* gone : std::as_const(rows_)) {
        delete gone->widget;
        delete gone;
    }
    rows_ = kept;
    // Lay the rows out in order, before the trailing stretch.
    for (int i = 0; i < order.size(); ++i) {
        QWidget* widget = rows_.value(order[i])->widget;
        const int at = list_->indexOf(widget);
        if (at != i) {
            if (at >= 0)
                list_->removeWidget(widget);
            list_->insertWidget(i, widget);
        }
    }
    order_ = order;
}

void ThreadTranscript::syncIndicator(const TranscriptPlan::Row* live) {
    const bool show = live && TranscriptPlan::showsTrailingIndicator(*live, dwell_->label());
    if (!show) {
        delete indicator_;
        indicator_ = nullptr;
        return;
    }
    const QString label = dwell_->label().value_or(ThinkingState::planningLabel);
    RowEntry* entry = rows_.value(TranscriptPlan::liveRowID);
    if (indicator_ && indicator_->parentWidget() != entry->widget) {
        delete indicator_;
        indicator_ = nullptr;
    }
    if (!indicator_) {
        indicator_ = new ThinkingIndicatorView(label, theme_, false, entry->widget);
        entry->widget->layout()->addWidget(indicator_);
    } else {
        indicator_->setLabel(label);
    }
}

void ThreadTranscript::scrollIfNeeded() {
    const ScrollKey key{messages_.size(), stream_.text(), stream_.liveParts().size(), stream_.isStreaming()};
    const bool first = !scrollKey_;
    const bool changed = scrollKey_ != key;
    scrollKey_ = key;
    if (first || !changed)
        return;
    const std::optional<QString> target = TranscriptPlan::scrollTarget(messages_, streamSnapshot());
    if (!target)
        return;
    scrollLog_ << *target;
    // After layout has placed the new content: the end of the list into view.
    QTimer::singleShot(0, this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); });
}

}  // namespace orvel

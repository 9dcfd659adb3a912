#include "OrvelBramil/ChatInterface/Views/ThreadTranscript.h"

#include "OrvelBramil/ChatInterface/LongText.h"
#include "OrvelBramil/ChatInterface/ThinkingState.h"
#include "OrvelBramil/ChatInterface/Views/AssistantInlineText.h"
#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"
#include "OrvelBramil/ChatInterface/Views/DaySeparatorView.h"
#include "OrvelBramil/ChatInterface/Views/ThinkingIndicatorView.h"
#include "OrvelBramil/ChatInterface/Views/TimelineSegmentView.h"
#include "OrvelBramil/ChatInterface/Views/ToolPartView.h"
#include "OrvelBramil/ChatInterface/Views/UserMessageView.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Foundation/Clock.h"
#include "OrvelBramil/Theme/DesktopSettings.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace orvel {

namespace {

// The list's padding and the gap between rows.
constexpr int kPadTop = 20;
constexpr int kPadBottom = 20;
constexpr int kPadSide = 16;
constexpr int kRowGap = 14;
// Rows are built this far beyond the viewport (at least), and dropped once
// three times as far, so a small scroll back and forth rebuilds nothing.
constexpr int kMinOverscan = 400;
// Widths whose height a row remembers; a window being resized passes many.
constexpr int kRememberedWidths = 4;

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
           a.date == b.date && a.endedAt == b.endedAt && a.role == b.role && a.visibleText == b.visibleText &&
           a.endNote == b.endNote;
}

// Lines a text takes at `width`, from an average character width: only a first
// guess, corrected when the row is built. Only the start a long message shows
// is counted.
int estimatedLines(QStringView text, int width) {
    text = text.first(LongText::shownLength(text, LongText::shownStep));
    const int perLine = std::max(10, width / 7);
    int lines = 0;
    // Line by line without a list of them: every row of a long thread is
    // estimated when it opens.
    for (qsizetype from = 0;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        const qsizetype length = (end < 0 ? text.size() : end) - from;
        lines += std::max<int>(1, int((length + perLine - 1) / perLine));
        if (end < 0)
            return lines;
        from = end + 1;
    }
}

int estimatedHeight(const TranscriptPlan::Row& row, int width) {
    int height = row.daySeparator && row.date ? 20 + kRowGap : 0;
    if (row.role == ChatRole::User) {
        QString text;
        for (const ChatPart& part : row.parts) {
            if (const auto* t = std::get_if<ChatTextPart>(&part))
                text += t->text;
        }
        return height + 20 + 20 * estimatedLines(text, width * 3 / 4);
    }
    int blocks = 0;
    for (const AssistantBlocks::Block& block : row.blocks) {
        if (block.kind == AssistantBlocks::Kind::Timeline) {
            height += 44;
            ++blocks;
            continue;
        }
        for (int index : block.indices) {
            if (const auto* text = std::get_if<ChatTextPart>(&row.parts[index]))
                height += 20 * estimatedLines(text->text, width);
            else
                height += 64;
            ++blocks;
        }
    }
    return height + std::max(0, blocks - 1) * 10;
}

}  // namespace

// One row: an optional day separator and the message's content. `widget` is null
// while the row is far from the viewport.
struct ThreadTranscript::RowEntry {
    TranscriptPlan::Row row;
    QString shape;
    QWidget* widget = nullptr;
    // Per block position: the widgets of the live row that update in place.
    QList<TimelineSegmentView*> segments;
    QHash<int, AssistantInlineText*> texts;  // by part index
    QVBoxLayout* body = nullptr;  // of an assistant row: its blocks' views, in order
    QLabel* endNote = nullptr;    // under it, while it has one
    // Measured heights by row width; emptied when the content changes.
    QHash<int, int> heights;
    int estimate = -1;       // the last height used for an unmeasured width
    bool dirty = false;      // the built widget asked for a new layout
    int top = -1;            // content position at the last relayout
    int placedHeight = 0;
};

ThreadTranscript::ThreadTranscript(StreamTail& stream, Actions actions, const AppTheme& theme, QWidget* parent)
    : QAbstractScrollArea(parent), stream_(stream), actions_(std::move(actions)), theme_(theme),
      dweller_(std::make_shared<ThinkingState::Dweller>()), dwell_(std::make_unique<LiveStatusDwell>(dweller_)) {
    setFrameShape(QFrame::NoFrame);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.chatBackground);
    palette.setColor(QPalette::Base, theme.chatBackground);
    setPalette(palette);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows sit on the viewport: with its default Base role every label in them
    // would paint in the Text colour instead of the colour it was given.
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(20);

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
    for (RowEntry* entry : std::as_const(rows_)) {
        if (entry->widget)
            entry->widget->removeEventFilter(this);
    }
    qDeleteAll(rows_);
}

void ThreadTranscript::setMessages(const QList<ChatMessage>& messages) {
    // Another thread (or the first) opens at its end: a long one shows its
    // last messages at once and the earlier ones a step at a time from the
    // event loop, so no step holds the window for long.
    const bool another = messages_.isEmpty() || messages.isEmpty() || messages.first().id != messages_.first().id;
    messages_ = messages;
    if (another)
        openedFrom_ = std::max<qsizetype>(0, messages_.size() - kOpenedAtOnce);
    openedFrom_ = std::min(openedFrom_, messages_.size());
    refresh();
    if (openedFrom_ > 0)
        scheduleOpening();
}

void ThreadTranscript::scheduleOpening() {
    if (openingPending_)
        return;
    openingPending_ = true;
    // A timer, not a posted call: posted calls posted by one another run in
    // the same turn, and input and painting would wait for all the steps.
    QTimer::singleShot(0, this, [this] {
        openingPending_ = false;
        if (openedFrom_ == 0)
            return;
        openedFrom_ = std::max<qsizetype>(0, openedFrom_ - kOpenedPerStep);
        refresh();
        if (openedFrom_ > 0)
            scheduleOpening();
    });
}

bool ThreadTranscript::isOpening() const { return openedFrom_ > 0; }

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

void ThreadTranscript::setPendingApproval(const std::optional<QString>& toolCallId, bool mayAllow, const QString& summary) {
    pendingApproval_ = toolCallId;
    pendingMayAllow_ = mayAllow;
    pendingSummary_ = toolCallId ? summary : QString();
    if (!pendingApproval_)
        return;
    for (const RowEntry* entry : std::as_const(rows_)) {
        if (!entry->widget)
            continue;
        for (ToolPartView* card : entry->widget->findChildren<ToolPartView*>()) {
            if (card->toolCallId() == *pendingApproval_) {
                card->setAllowEnabled(mayAllow);
                card->setApprovalSummary(pendingSummary_);
            }
        }
    }
}

void ThreadTranscript::setThreadMaxWidth(int width) {
    if (width == threadMaxWidth_)
        return;
    threadMaxWidth_ = width;
    relayout();
}

QStringList ThreadTranscript::rowIDs() const {
    QStringList ids;
    ids.reserve(qsizetype(ordered_.size()));
    for (const RowEntry* entry : ordered_)
        ids << entry->row.id;
    return ids;
}

QWidget* ThreadTranscript::rowWidget(const QString& id) const {
    auto it = rows_.constFind(id);
    return it == rows_.constEnd() ? nullptr : (*it)->widget;
}

int ThreadTranscript::builtRowCount() const {
    return int(std::count_if(rows_.cbegin(), rows_.cend(), [](const RowEntry* entry) { return entry->widget; }));
}

TranscriptPlan::Stream ThreadTranscript::streamSnapshot() const {
    return {stream_.text(), stream_.isStreaming(), stream_.liveParts(), stream_.startedAt()};
}

void ThreadTranscript::refresh() {
    const TranscriptPlan::Stream stream = streamSnapshot();
    const bool streamHoldsReply = stream.isStreaming || !stream.liveParts.isEmpty();
    const std::vector<TranscriptPlan::Row>& rows =
        planner_.rows(messages_, streamHoldsReply ? suppress_ : std::nullopt, stream, openQuestion_, openedFrom_);
    syncRows(rows);

    // The live row comes last.
    const TranscriptPlan::Row* live =
        !rows.empty() && rows.back().id == TranscriptPlan::liveRowID ? &rows.back() : nullptr;
    liveParts_ = live ? live->parts : ChatParts{};
    liveBlocks_ = live ? live->blocks : std::vector<AssistantBlocks::Block>{};
    if (live) {
        dwell_->setSignature(TranscriptPlan::statusSignature(live->parts, live->live, live->hasPendingQuestion));
        dwell_->setEnabled(live->live);
    } else {
        dwell_->setEnabled(false);
    }
    syncIndicator(live);
    relayout();
    scrollIfNeeded();
}

void ThreadTranscript::syncRows(const std::vector<TranscriptPlan::Row>& rows) {
    const bool liveStays = !rows.empty() && rows.back().id == TranscriptPlan::liveRowID;
    // The rows that are as they were at both ends are left alone: a change
    // of a long thread is mostly at its end, and the earlier messages of one
    // being opened come at its start.
    const qsizetype before = qsizetype(ordered_.size());
    const qsizetype after = qsizetype(rows.size());
    const auto same = [&](qsizetype old, qsizetype now) {
        const TranscriptPlan::Row& was = ordered_[std::size_t(old)]->row;
        const TranscriptPlan::Row& row = rows[std::size_t(now)];
        return was.id == row.id && sameContent(was, row);
    };
    qsizetype prefix = 0;
    while (prefix < before && prefix < after && same(prefix, prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < before - prefix && suffix < after - prefix && same(before - 1 - suffix, after - 1 - suffix))
        ++suffix;

    // The rows between, as they were, by id.
    QHash<QString, RowEntry*> former;
    for (qsizetype i = prefix; i < before - suffix; ++i) {
        RowEntry* entry = ordered_[std::size_t(i)];
        rows_.remove(entry->row.id);
        former.insert(entry->row.id, entry);
    }
    std::vector<RowEntry*> placed;
    placed.reserve(std::size_t(after - suffix - prefix));
    for (qsizetype i = prefix; i < after - suffix; ++i) {
        const TranscriptPlan::Row& row = rows[std::size_t(i)];
        RowEntry* entry = former.take(row.id);
        if (entry && sameContent(entry->row, row)) {
            placed.push_back(entry);
            continue;
        }
        const QString shape = shapeOf(row);
        // The live row keeps its widgets while only texts and states move on,
        // and so do the message that takes its place once the reply is stored
        // and any built reply whose steps or end were only brought up to date
        // (its end read back from the thread file in whole seconds): building
        // a long reply's views again cost as much as the first time.
        if (entry && updateInPlace(*entry, row, shape)) {
            placed.push_back(entry);
            continue;
        }
        if (!entry && !liveStays && row.role == ChatRole::Assistant) {
            if (RowEntry* live = former.value(TranscriptPlan::liveRowID); live && updateInPlace(*live, row, shape)) {
                former.remove(TranscriptPlan::liveRowID);
                placed.push_back(live);
                continue;
            }
        }
        if (entry) {
            // The old height stays the guess until the new content is measured.
            entry->estimate = entry->placedHeight > 0 ? entry->placedHeight : -1;
            dropRow(*entry);
            entry->heights.clear();
        } else {
            entry = new RowEntry;
        }
        entry->row = row;
        entry->shape = shape;
        // The live row is always built: its texts reveal and its indicator lives there.
        if (row.id == TranscriptPlan::liveRowID)
            buildRow(*entry);
        placed.push_back(entry);
    }
    for (RowEntry* gone : std::as_const(former)) {
        dropRow(*gone);
        delete gone;
    }
    for (RowEntry* entry : placed)
        rows_.insert(entry->row.id, entry);
    ordered_.erase(ordered_.begin() + prefix, ordered_.begin() + (before - suffix));
    ordered_.insert(ordered_.begin() + prefix, placed.begin(), placed.end());
}

// Brings a built row to `row` when only texts, text states, timeline steps and
// the date moved on, or when parts were added after the last: the blocks
// built so far stay as they are (a timeline taking its new steps) and the new
// ones are added after them. False, changing nothing, when anything else
// differs.
bool ThreadTranscript::updateInPlace(RowEntry& entry, const TranscriptPlan::Row& row, const QString& shape) {
    if (!entry.widget || !entry.body || entry.row.role != row.role ||
        entry.row.daySeparator != row.daySeparator || entry.row.parts.size() > row.parts.size() ||
        entry.row.blocks.size() > row.blocks.size())
        return false;
    const qsizetype kept = entry.row.parts.size();
    const std::size_t keptBlocks = entry.row.blocks.size();
    if (entry.shape != shape) {
        // Grown: each block built so far is the same kind, and a content block
        // only gains parts when it is the last of them.
        for (std::size_t b = 0; b < keptBlocks; ++b) {
            const auto& before = entry.row.blocks[b];
            const auto& after = row.blocks[b];
            if (before.kind != after.kind || before.indices.size() > after.indices.size() ||
                !std::equal(before.indices.begin(), before.indices.end(), after.indices.begin()))
                return false;
            if (before.kind == AssistantBlocks::Kind::Content && b + 1 < keptBlocks &&
                before.indices.size() != after.indices.size())
                return false;
        }
        for (qsizetype i = 0; i < kept; ++i) {
            if (entry.row.parts[i].index() != row.parts[i].index())
                return false;
        }
    }
    bool hasCards = false;
    for (int i = 0; i < kept; ++i) {
        if (entry.texts.contains(i) || std::holds_alternative<ChatTextPart>(row.parts[i]))
            continue;
        // Tool cards are rebuilt on any change; timeline parts update below.
        bool inTimeline = false;
        for (const auto& block : row.blocks) {
            if (block.kind == AssistantBlocks::Kind::Timeline &&
                std::find(block.indices.begin(), block.indices.end(), i) != block.indices.end())
                inTimeline = true;
        }
        if (!inTimeline && !(row.parts[i] == entry.row.parts[i]))
            return false;
        hasCards = hasCards || !inTimeline;
    }
    // A card's actions are wired when it is built, and so is whether it is
    // settled; a timeline and a text follow the reply's end in place.
    if ((hasCards || kept < row.parts.size()) && entry.row.callbacks != row.callbacks)
        return false;
    if (hasCards && entry.row.live != row.live)
        return false;
    const TranscriptPlan::Row before = std::exchange(entry.row, row);
    int segment = 0;
    for (std::size_t b = 0; b < keptBlocks; ++b) {
        const auto& block = row.blocks[b];
        if (block.kind == AssistantBlocks::Kind::Timeline) {
            TimelineSegmentView* view = entry.segments.value(segment++);
            view->setEnd(row.endedAt, row.id == TranscriptPlan::liveRowID);
            view->setParts(partsOf(row, block), TranscriptPlan::segmentIsLive(row, int(b)), row.date);
        } else if (block.indices.size() > before.blocks[b].indices.size()) {
            addBlockViews(entry, int(b), before.blocks[b].indices.size());
        }
    }
    for (std::size_t b = keptBlocks; b < row.blocks.size(); ++b)
        addBlockViews(entry, int(b), 0);
    for (auto it = entry.texts.begin(); it != entry.texts.end(); ++it) {
        if (it.key() >= kept)
            continue;
        const auto& part = std::get<ChatTextPart>(row.parts[it.key()]);
        const bool streaming = row.live && part.state == ChatTextState::Streaming;
        it.value()->setText(part.text, streaming, streaming);
        it.value()->setCreatedAt(row.date);
    }
    showEndNote(entry);
    entry.shape = shape;
    entry.dirty = true;
    return true;
}

void ThreadTranscript::buildRow(RowEntry& entry) {
    const TranscriptPlan::Row& row = entry.row;
    entry.widget = new QWidget(viewport());
    auto* layout = new QVBoxLayout(entry.widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowGap);
    if (row.daySeparator && row.date)
        layout->addWidget(new DaySeparatorView(*row.date, currentDateTime(), theme_, entry.widget));
    if (row.role == ChatRole::User) {
        ChatMessage message;
        message.parts = row.parts;
        layout->addWidget(new UserMessageView(message.text(), theme_, entry.widget));
    } else {
        entry.body = new QVBoxLayout;
        entry.body->setSpacing(10);
        layout->addLayout(entry.body);
        for (int b = 0; b < int(row.blocks.size()); ++b)
            addBlockViews(entry, b, 0);
        showEndNote(entry);
    }
    // A child whose size changes (a text revealing, a segment opening) asks the
    // row for a layout; that is when the row's height is measured again.
    entry.widget->installEventFilter(this);
    entry.dirty = true;
}

void ThreadTranscript::addBlockViews(RowEntry& entry, int blockIndex, std::size_t fromIndex) {
    const TranscriptPlan::Row& row = entry.row;
    const auto& block = row.blocks[size_t(blockIndex)];
    if (block.kind == AssistantBlocks::Kind::Timeline) {
        auto* segment = new TimelineSegmentView(partsOf(row, block), TranscriptPlan::segmentIsLive(row, blockIndex), row.date,
                                                theme_, entry.widget);
        segment->setEnd(row.endedAt, row.id == TranscriptPlan::liveRowID);
        entry.segments << segment;
        entry.body->addWidget(segment);
        return;
    }
    ToolPartView::Actions toolActions;
    if (row.callbacks) {
        toolActions.onApprove = actions_.onApprove;
        toolActions.onDeny = actions_.onDeny;
        toolActions.onPickOption = actions_.onPickOption;
    }
    for (std::size_t k = fromIndex; k < block.indices.size(); ++k) {
        const int index = block.indices[k];
        const ChatPart& part = row.parts[index];
        if (const auto* text = std::get_if<ChatTextPart>(&part)) {
            const bool streaming = row.live && text->state == ChatTextState::Streaming;
            auto* view = new AssistantInlineText(text->text, row.date, streaming, streaming,
                                                 TranscriptPlan::revealKey(row.revealStem, index), actions_.onReply,
                                                 theme_, entry.widget);
            entry.texts.insert(index, view);
            entry.body->addWidget(view);
        } else if (const auto* tool = std::get_if<ChatToolPart>(&part)) {
            auto* card = new ToolPartView(*tool, toolActions, theme_, entry.widget, !row.live);
            if (pendingApproval_ && tool->toolCallId == *pendingApproval_) {
                card->setAllowEnabled(pendingMayAllow_);
                card->setApprovalSummary(pendingSummary_);
            }
            entry.body->addWidget(card);
        }
    }
}

void ThreadTranscript::showEndNote(RowEntry& entry) {
    const QString& note = entry.row.endNote;
    if (note.isEmpty()) {
        delete std::exchange(entry.endNote, nullptr);
        return;
    }
    if (!entry.endNote) {
        entry.endNote = ChatWidgets::label(QString(), 12, QFont::Normal, theme_.secondaryForeground, entry.widget);
        entry.endNote->setObjectName(QStringLiteral("endNote"));
        static_cast<QVBoxLayout*>(entry.widget->layout())->addWidget(entry.endNote);
    }
    entry.endNote->setText(note);
}

void ThreadTranscript::dropRow(RowEntry& entry) {
    if (!entry.widget)
        return;
    entry.widget->removeEventFilter(this);
    // Out of the transcript now, deleted later: the row may hold the button
    // whose click led here.
    entry.widget->hide();
    entry.widget->setParent(nullptr);
    entry.widget->deleteLater();
    entry.widget = nullptr;
    entry.body = nullptr;
    entry.endNote = nullptr;
    entry.segments.clear();
    entry.texts.clear();
}

int ThreadTranscript::rowWidth() const {
    // The scroll bar's room is kept while it is hidden, so that it coming and
    // going does not change row heights (which could make it go and come back).
    int available = viewport()->width();
    if (verticalScrollBar()->isHidden())
        available -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const int column = std::min(threadMaxWidth_, available);
    return std::max(40, column - 2 * kPadSide);
}

int ThreadTranscript::heightOf(const RowEntry& entry, int width) const {
    if (const auto it = entry.heights.constFind(width); it != entry.heights.constEnd())
        return *it;
    // The height at the nearest remembered width is a good guess for a small change.
    int best = -1;
    int bestDistance = 0;
    for (auto it = entry.heights.cbegin(); it != entry.heights.cend(); ++it) {
        const int distance = std::abs(it.key() - width);
        if (best < 0 || distance < bestDistance) {
            best = it.value();
            bestDistance = distance;
        }
    }
    if (best >= 0)
        return best;
    return entry.estimate >= 0 ? entry.estimate : estimatedHeight(entry.row, width);
}

bool ThreadTranscript::measure(RowEntry& entry, int width) {
    if (!entry.widget || (!entry.dirty && entry.heights.contains(width)))
        return false;
    const int before = heightOf(entry, width);
    entry.widget->ensurePolished();
    int height = entry.widget->heightForWidth(width);
    if (height < 0)
        height = entry.widget->sizeHint().height();
    height = std::max(0, height);
    entry.dirty = false;
    if (!entry.heights.contains(width) && entry.heights.size() >= kRememberedWidths)
        entry.heights.erase(entry.heights.begin());
    entry.heights.insert(width, height);
    entry.estimate = height;
    return height != before;
}

void ThreadTranscript::relayout() {
    if (inRelayout_) {
        // A resize set off from inside is laid out right after.
        scheduleRelayout();
        return;
    }
    inRelayout_ = true;
    QScrollBar* bar = verticalScrollBar();
    const int width = rowWidth();
    const int viewHeight = viewport()->height();
    const int overscan = std::max(kMinOverscan, viewHeight);

    // A copy: building and measuring rows below may ask for another relayout.
    const std::vector<RowEntry*> entries = ordered_;

    // What stays put on screen while heights change: the end when the view is
    // there (also while everything fits), otherwise the first row whose top
    // shows (or, when one row fills the view, that row).
    const bool atEnd = stickToEnd_ || bar->value() >= bar->maximum();
    const RowEntry* anchor = nullptr;
    int anchorOffset = 0;
    if (!atEnd) {
        const int top = bar->value();
        const RowEntry* spanning = nullptr;
        for (const RowEntry* entry : entries) {
            if (entry->top < 0 || entry->top + entry->placedHeight <= top)
                continue;
            if (!spanning)
                spanning = entry;
            if (entry->top >= top) {
                anchor = entry->top < top + viewHeight ? entry : spanning;
                break;
            }
        }
        if (!anchor)
            anchor = spanning;
        if (anchor)
            anchorOffset = anchor->top - top;
    }

    std::vector<int> heights(entries.size());
    int scroll = bar->value();
    int maxScroll = 0;
    const auto place = [&] {
        int y = kPadTop;
        for (size_t i = 0; i < entries.size(); ++i) {
            // A row never measured keeps its first guess rather than reading its text on every pass.
            if (entries[i]->heights.isEmpty() && entries[i]->estimate < 0)
                entries[i]->estimate = estimatedHeight(entries[i]->row, width);
            heights[i] = heightOf(*entries[i], width);
            entries[i]->top = y;
            y += heights[i] + kRowGap;
        }
        const int total = entries.empty() ? 0 : y - kRowGap + kPadBottom;
        maxScroll = std::max(0, total - viewHeight);
        if (atEnd)
            scroll = maxScroll;
        else if (anchor)
            scroll = anchor->top - anchorOffset;
        scroll = std::clamp(scroll, 0, maxScroll);
    };
    // Measuring a row can move the rows after it into or out of reach; a few
    // passes settle it, and a later relayout finishes what they leave.
    bool changed = true;
    for (int pass = 0; pass < 4 && changed; ++pass) {
        place();
        changed = false;
        const int from = scroll - overscan;
        const int to = scroll + viewHeight + overscan;
        for (size_t i = 0; i < entries.size(); ++i) {
            RowEntry& entry = *entries[i];
            const bool near = entry.top < to && entry.top + heights[i] > from;
            if (near && !entry.widget)
                buildRow(entry);
            if (entry.widget && measure(entry, width))
                changed = true;
        }
    }
    if (changed) {
        place();
        scheduleRelayout();
    }

    bar->setRange(0, maxScroll);
    bar->setPageStep(std::max(1, viewHeight));
    bar->setValue(scroll);
    scroll = bar->value();

    const int x = (viewport()->width() - (width + 2 * kPadSide)) / 2 + kPadSide;
    const int keepFrom = scroll - 3 * overscan;
    const int keepTo = scroll + viewHeight + 3 * overscan;
    for (size_t i = 0; i < entries.size(); ++i) {
        RowEntry& entry = *entries[i];
        entry.placedHeight = heights[i];
        if (!entry.widget)
            continue;
        const bool keep = entry.row.id == TranscriptPlan::liveRowID ||
                          (entry.top < keepTo && entry.top + heights[i] > keepFrom);
        if (!keep) {
            dropRow(entry);
            continue;
        }
        const QRect geometry(x, entry.top - scroll, width, heights[i]);
        if (entry.widget->geometry() != geometry)
            entry.widget->setGeometry(geometry);
        if (entry.widget->isHidden())
            entry.widget->show();
    }
    stickToEnd_ = false;
    inRelayout_ = false;
}

void ThreadTranscript::scheduleRelayout() {
    if (relayoutPending_)
        return;
    relayoutPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            relayoutPending_ = false;
            relayout();
        },
        Qt::QueuedConnection);
}

void ThreadTranscript::scrollContentsBy(int, int) {
    // Rows are placed by hand: a scroll moves the few that exist and builds the
    // ones coming into reach.
    relayout();
}

bool ThreadTranscript::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        relayout();
        return false;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool ThreadTranscript::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        for (RowEntry* entry : std::as_const(rows_)) {
            if (entry->widget == watched) {
                entry->dirty = true;
                scheduleRelayout();
                break;
            }
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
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
    if (!entry->widget)
        buildRow(*entry);
    if (indicator_ && indicator_->parentWidget() != entry->widget) {
        delete indicator_;
        indicator_ = nullptr;
    }
    if (!indicator_) {
        indicator_ = new ThinkingIndicatorView(label, theme_, prefersReducedMotion(), entry->widget);
        entry->widget->layout()->addWidget(indicator_);
        entry->dirty = true;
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
    // After the new content has been measured: the end of the list into view.
    QTimer::singleShot(0, this, &ThreadTranscript::scrollToEnd);
}

void ThreadTranscript::scrollToEnd() {
    stickToEnd_ = true;
    relayout();
}

}  // namespace orvel

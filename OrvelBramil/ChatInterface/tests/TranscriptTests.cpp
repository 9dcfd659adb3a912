// The transcript of a long thread: only rows near the viewport exist as
// widgets, scrolling builds the rows it reaches, and a change of width keeps
// the row at the top where it was.
#include "OrvelBramil/ChatInterface/ChatTimeLabels.h"
#include "OrvelBramil/ChatInterface/LongText.h"
#include "OrvelBramil/ChatInterface/TranscriptPlan.h"
#include "OrvelBramil/ChatInterface/Views/DaySeparatorView.h"
#include "OrvelBramil/ChatInterface/Views/MarkdownTextView.h"
#include "OrvelBramil/ChatInterface/Views/ThreadTranscript.h"
#include "OrvelBramil/ChatInterface/Views/TimelineSegmentView.h"
#include "OrvelBramil/ChatInterface/tests/LongThread.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "TestEnvironment.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace orvel;

namespace {

constexpr int kMessages = 1000;
// Far fewer than the thread's rows: what a few screens around the view hold.
constexpr int kBoundedRows = 80;

void drain() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A call of the tool `name` with call id `id`, in `state`, its input empty.
ChatToolPart toolCall(const QString& name, const QString& id, ChatToolState state) {
    ChatToolPart part;
    part.type = QStringLiteral("tool-") + name;
    part.toolCallId = id;
    part.toolName = name;
    part.state = state;
    part.inputJSON = QStringLiteral("{}");
    return part;
}

ChatPart listTabsCall(int i, ChatToolState state = ChatToolState::OutputAvailable) {
    return toolCall(QStringLiteral("listTabs"), QStringLiteral("c") + QString::number(i), state);
}

// A transcript at the chat's width, shown, over a stream whose turn has begun.
struct LiveTranscript {
    StreamTail stream;
    quint64 generation = 0;
    ThreadTranscript transcript{stream, {}, AppTheme::palette(ColorScheme::light)};

    LiveTranscript() {
        stream.start([this](quint64 current, TurnTask) { generation = current; });
        drain();
        transcript.resize(460, 720);
        transcript.show();
    }
};

bool showsText(QWidget* row, const QString& text) {
    for (QLabel* label : row->findChildren<QLabel*>()) {
        if (label->text().contains(text))
            return true;
    }
    return false;
}

// Whether the row's widget lies (at least partly) inside the viewport.
bool inView(ThreadTranscript& transcript, const QString& id) {
    QWidget* row = transcript.rowWidget(id);
    return row && row->isVisible() && row->geometry().intersects(transcript.viewport()->rect());
}

struct LongTranscript : ::testing::Test {
    StreamTail stream;
    ThreadTranscript transcript{stream, {}, AppTheme::palette(ColorScheme::light)};
    QList<ChatMessage> messages = test::longThread(kMessages);

    LongTranscript() {
        transcript.resize(460, 720);
        transcript.show();
        transcript.setMessages(messages);
        drain();
    }

    QString idOf(int message) const { return messages[message].id.toString(QUuid::WithoutBraces).toUpper(); }
};

TEST_F(LongTranscript, BuildsOnlyRowsNearTheViewAndScrollingToTheTopShowsTheFirstMessage) {
    ASSERT_EQ(transcript.rowIDs().size(), kMessages);
    EXPECT_LE(transcript.builtRowCount(), kBoundedRows);
    EXPECT_TRUE(inView(transcript, idOf(kMessages - 1))) << "a new thread opens at its end";
    EXPECT_EQ(transcript.rowWidget(idOf(0)), nullptr) << "the first message is far away";

    transcript.verticalScrollBar()->setValue(0);
    drain();
    ASSERT_TRUE(inView(transcript, idOf(0)));
    EXPECT_TRUE(showsText(transcript.rowWidget(idOf(0)), QStringLiteral("Question 0")));
    const auto separators = transcript.rowWidget(idOf(0))->findChildren<DaySeparatorView*>();
    ASSERT_EQ(separators.size(), 1) << "a day separator before the first message";
    EXPECT_EQ(separators[0]->palette().color(separators[0]->foregroundRole()),
              AppTheme::palette(ColorScheme::light).secondaryForeground)
        << "row texts paint in their own colours";
    EXPECT_EQ(transcript.rowWidget(idOf(0))->y(), 20) << "the list's top padding";
    EXPECT_EQ(transcript.rowWidget(idOf(kMessages - 1)), nullptr) << "rows far behind are dropped";
    EXPECT_LE(transcript.builtRowCount(), kBoundedRows);

    // Stepping down through a stretch of the thread keeps the count bounded.
    for (int step = 0; step < 200; ++step) {
        transcript.verticalScrollBar()->setValue(transcript.verticalScrollBar()->value() + 60);
        drain();
    }
    EXPECT_LE(transcript.builtRowCount(), kBoundedRows);
}

// A thread of tens of thousands of messages opens at its end with its last
// messages, and the earlier ones join above them a step at a time from the
// event loop while the end stays in view: planning and placing them all at
// once held the window for half a second and more.
TEST(TranscriptOpening, AVeryLongThreadOpensAtItsEndAndGainsTheRestAStepAtATime) {
    constexpr int kMany = 10000;
    StreamTail stream;
    ThreadTranscript transcript{stream, {}, AppTheme::palette(ColorScheme::light)};
    transcript.resize(460, 720);
    transcript.show();
    const QList<ChatMessage> messages = test::longThread(kMany);
    const auto idOf = [&](int message) { return messages[message].id.toString(QUuid::WithoutBraces).toUpper(); };
    transcript.setMessages(messages);
    EXPECT_TRUE(transcript.isOpening());
    EXPECT_LE(transcript.rowIDs().size(), 2000) << "rows planned at once";
    EXPECT_EQ(transcript.rowIDs().last(), idOf(kMany - 1));
    ASSERT_TRUE(test::waitFor([&] { return !transcript.isOpening(); }, 60'000));
    drain();
    ASSERT_EQ(transcript.rowIDs().size(), kMany);
    EXPECT_EQ(transcript.rowIDs().first(), idOf(0));
    EXPECT_TRUE(inView(transcript, idOf(kMany - 1))) << "the end stays in view while the rest joins";
    EXPECT_LE(transcript.builtRowCount(), kBoundedRows);

    transcript.verticalScrollBar()->setValue(0);
    drain();
    ASSERT_TRUE(inView(transcript, idOf(0)));
    EXPECT_EQ(transcript.rowWidget(idOf(0))->findChildren<DaySeparatorView*>().size(), 1)
        << "the first message begins a day";
}

TEST_F(LongTranscript, ChangingTheWidthKeepsTheTopRowInPlace) {
    QScrollBar* bar = transcript.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    drain();
    // The first row whose top shows in the viewport.
    QString top;
    int y = 0;
    for (const QString& id : transcript.rowIDs()) {
        QWidget* row = transcript.rowWidget(id);
        if (row && row->isVisible() && row->y() >= 0) {
            top = id;
            y = row->y();
            break;
        }
    }
    ASSERT_FALSE(top.isEmpty());

    for (int width : {300, 299, 460}) {
        transcript.resize(width, 720);
        drain();
        ASSERT_TRUE(transcript.rowWidget(top)) << "width " << width;
        EXPECT_EQ(transcript.rowWidget(top)->y(), y) << "width " << width;
        EXPECT_EQ(transcript.rowWidget(top)->width(), transcript.viewport()->width() - 32) << "width " << width;
        EXPECT_LE(transcript.builtRowCount(), kBoundedRows) << "width " << width;
    }
}

}  // namespace

namespace {

// Counts paint events of every widget under a root.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* widget : root->findChildren<QWidget*>())
            widget->installEventFilter(this);
    }
    int paints = 0;
    QStringList painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (painted.size() < 10)
                painted << QString::fromLatin1(watched->metaObject()->className());
        }
        return false;
    }
};

// The text a row lays out: its Markdown blocks and its labels.
qsizetype laidOutLength(QWidget* row) {
    qsizetype length = 0;
    for (const MarkdownTextView* view : row->findChildren<MarkdownTextView*>()) {
        for (const ChatMarkdown::Block& block : view->blocks())
            length += block.text().size();
    }
    for (const QLabel* label : row->findChildren<QLabel*>())
        length += label->text().size();
    return length;
}

QAbstractButton* showMoreIn(QWidget* row) {
    for (QAbstractButton* button : row->findChildren<QAbstractButton*>()) {
        if (button->objectName() == QStringLiteral("showMore"))
            return button;
    }
    return nullptr;
}

// A message of megabytes (a reply or the person's own) opens with its start
// laid out and "Show more" under it; each click lays out one step more, and
// once all of it shows the control goes.
TEST(TranscriptLongMessage, AVeryLongMessageShowsItsStartAndMoreOnRequest) {
    const QString paragraph = QStringLiteral("A paragraph of the reply with **some** words in it, again and again. ").repeated(20);
    for (const ChatRole role : {ChatRole::Assistant, ChatRole::User}) {
        SCOPED_TRACE(role == ChatRole::User ? "user" : "assistant");
        const QString text = (paragraph + QStringLiteral("\n\n")).repeated(1500);  // about 2 MB
        ChatMessage message;
        message.id = QUuid::createUuid();
        message.role = role;
        message.createdAt = QDateTime::fromString(QStringLiteral("2025-03-01T09:00:00Z"), Qt::ISODate);
        message.parts = {ChatTextPart{QStringLiteral("text"), text, ChatTextState::Done}};
        StreamTail stream;
        ThreadTranscript transcript{stream, {}, AppTheme::palette(ColorScheme::light)};
        transcript.resize(460, 720);
        transcript.show();
        transcript.setMessages({message});
        drain();
        QWidget* row = transcript.rowWidget(message.id.toString(QUuid::WithoutBraces).toUpper());
        ASSERT_NE(row, nullptr);
        EXPECT_LE(laidOutLength(row), LongText::shownStep + 100) << "of " << text.size();
        QAbstractButton* more = showMoreIn(row);
        ASSERT_NE(more, nullptr);
        EXPECT_TRUE(more->isVisible());
        EXPECT_EQ(more->text(), QStringLiteral("Show more"));

        const qsizetype first = laidOutLength(row);
        more->click();
        drain();
        EXPECT_GT(laidOutLength(row), first + LongText::shownStep / 2);
        EXPECT_LE(laidOutLength(row), 2 * LongText::shownStep + 200);
        EXPECT_GT(row->height(), 720) << "the row grows with what it shows";
    }

    // A long message that fits in a few steps is shown whole after them.
    ChatMessage reply;
    reply.id = QUuid::createUuid();
    reply.role = ChatRole::Assistant;
    reply.parts = {ChatTextPart{QStringLiteral("text"), (paragraph + QStringLiteral("\n\n")).repeated(20), ChatTextState::Done}};
    StreamTail stream;
    ThreadTranscript transcript{stream, {}, AppTheme::palette(ColorScheme::light)};
    transcript.resize(460, 720);
    transcript.show();
    transcript.setMessages({reply});
    drain();
    QWidget* row = transcript.rowWidget(reply.id.toString(QUuid::WithoutBraces).toUpper());
    ASSERT_NE(row, nullptr);
    QAbstractButton* more = showMoreIn(row);
    ASSERT_NE(more, nullptr);
    for (int click = 0; click < 10 && more->isVisible(); ++click) {
        more->click();
        drain();
    }
    EXPECT_FALSE(more->isVisible());
    EXPECT_GE(laidOutLength(row), std::get<ChatTextPart>(reply.parts[0]).text.trimmed().size() * 9 / 10);
}

// A reply of megabytes that is still streaming lays out its start only, as it
// will once finished: laying out all of it built a view for every paragraph,
// a million of them and gigabytes for a few megabytes of short lines.
TEST(TranscriptLongMessage, AVeryLongLiveReplyLaysOutItsStartOnly) {
    const QString lines = QStringLiteral("A short line of the reply.\n\n").repeated(80000);  // about 2 MB
    StreamTail stream;
    quint64 generation = 0;
    stream.start([&](quint64 current, TurnTask) { generation = current; });
    drain();
    ASSERT_NE(generation, 0u);
    ThreadTranscript transcript{stream, {}, AppTheme::palette(ColorScheme::light)};
    transcript.resize(460, 720);
    transcript.show();
    transcript.setMessages({});
    for (const qsizetype size : {lines.size() / 2, lines.size()}) {
        stream.applyParts({ChatTextPart{QStringLiteral("text"), lines.first(size), ChatTextState::Streaming}}, generation);
        drain();
        QWidget* row = transcript.rowWidget(TranscriptPlan::liveRowID);
        ASSERT_NE(row, nullptr);
        EXPECT_LE(laidOutLength(row), LongText::shownStep + 100) << "of " << size;
    }
}

// A reply that ended in a failure (past its limit, say) stays shown as the
// live reply, settled, until the thread stores it; the stored message then
// takes its place with the views already built, which for a long reply cost
// a tenth of a second or more. Only its time changes, to the stored message's.
TEST(TranscriptLongMessage, AStoredReplyKeepsTheViewsOfTheLiveReplyItReplaces) {
    const QString text = QStringLiteral("A paragraph of the reply, with **some** words in it.\n\n").repeated(2000);
    LiveTranscript fixture;
    auto& [stream, generation, transcript] = fixture;
    ChatMessage user = ChatMessage::userText(QStringLiteral("Write it all"));
    user.createdAt = QDateTime::fromString(QStringLiteral("2025-03-01T09:00:00Z"), Qt::ISODate);
    transcript.setMessages({user});
    stream.applyParts({ChatTextPart{QStringLiteral("text"), text, ChatTextState::Streaming}}, generation);
    drain();
    stream.fail(QStringLiteral("The reply grew past 16 MB."), generation);
    drain();
    QWidget* live = transcript.rowWidget(TranscriptPlan::liveRowID);
    ASSERT_NE(live, nullptr);
    const QPointer<MarkdownTextView> view = live->findChild<MarkdownTextView*>();
    ASSERT_FALSE(view.isNull());

    ChatMessage reply;
    reply.id = QUuid::createUuid();
    reply.role = ChatRole::Assistant;
    reply.createdAt = QDateTime::fromString(QStringLiteral("2025-03-01T11:47:00Z"), Qt::ISODate);
    reply.parts = {ChatTextPart{QStringLiteral("text"), text, ChatTextState::Done}};
    transcript.setMessages({user, reply});
    drain();
    EXPECT_EQ(transcript.rowWidget(TranscriptPlan::liveRowID), nullptr);
    QWidget* stored = transcript.rowWidget(reply.id.toString(QUuid::WithoutBraces).toUpper());
    ASSERT_NE(stored, nullptr);
    ASSERT_FALSE(view.isNull()) << "the live reply's views were built again";
    EXPECT_TRUE(stored->isAncestorOf(view));
    EXPECT_TRUE(showsText(stored, ChatTimeLabels::timeOfDay(reply.createdAt)));
}

// A live reply that grows by a part adds that part's views and keeps the
// others: building every view of the reply again at each new part made a
// reply of thousands of small tool calls cost the square of their number.
TEST(TranscriptLiveReply, ANewPartAddsItsViewsAndKeepsThoseBuilt) {
    const auto tool = [](int i) { return listTabsCall(i); };
    const auto text = [](const char* words) {
        return ChatPart(ChatTextPart{QStringLiteral("text"), QString::fromLatin1(words), ChatTextState::Streaming});
    };
    struct Row {
        const char* name;
        std::vector<ChatParts> stages;  // each the whole live reply, a part longer than the last
    };
    const std::vector<Row> rows{
        {"steps of one timeline", {{tool(0)}, {tool(0), tool(1)}, {tool(0), tool(1), tool(2)}, {tool(0), tool(1), tool(2), tool(3)}}},
        {"text, then steps", {{text("Looking."), tool(0)}, {text("Looking."), tool(0), tool(1)}, {text("Looking."), tool(0), tool(1), tool(2)}}},
        {"steps, then text", {{tool(0), tool(1)}, {tool(0), tool(1), text("Found")}, {tool(0), tool(1), text("Found"), tool(2)}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LiveTranscript fixture;
        auto& [stream, generation, transcript] = fixture;
        transcript.setMessages({});
        QList<QPointer<QWidget>> built;
        for (const ChatParts& stage : row.stages) {
            stream.applyParts(stage, generation);
            drain();
            QWidget* live = transcript.rowWidget(TranscriptPlan::liveRowID);
            ASSERT_NE(live, nullptr);
            for (const QPointer<QWidget>& view : std::as_const(built))
                EXPECT_FALSE(view.isNull()) << "a view of an earlier part was built again, at " << stage.size() << " parts";
            // Each part shows: a step of the timeline for each call, a text view for each text.
            const auto calls = std::count_if(stage.begin(), stage.end(),
                                             [](const ChatPart& part) { return std::holds_alternative<ChatToolPart>(part); });
            const QList<QLabel*> labels = live->findChildren<QLabel*>();
            EXPECT_EQ(std::count_if(labels.begin(), labels.end(),
                                    [](const QLabel* label) { return label->text() == QStringLiteral("List Tabs"); }),
                      calls)
                << "at " << stage.size() << " parts";
            const QList<MarkdownTextView*> texts = live->findChildren<MarkdownTextView*>();
            EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                    [live](const MarkdownTextView* view) { return view->isVisibleTo(live); }),
                      qsizetype(stage.size()) - calls)
                << "at " << stage.size() << " parts";
            built.clear();
            for (QLabel* label : labels)
                built.append(label);
            for (MarkdownTextView* text : texts)
                built.append(text);
        }
    }
}

// Calls are asked one at a time: while the first waits for the person, the
// calls sent after it wait their turn. The step list tells them as calls to
// come, never in the past tense of the calls that ran, and the segment's
// title counts none of them among what was done.
TEST(TranscriptLiveReply, CallsWaitingTheirTurnReadAsWaitingInTheStepList) {
    const auto newDocument = [](int i, ChatToolState state) {
        ChatToolPart part = toolCall(QStringLiteral("newDocument"), QStringLiteral("d") + QString::number(i), state);
        if (state == ChatToolState::OutputAvailable)
            part.outputJSON = QStringLiteral(R"({"ok":true})");
        return ChatPart(part);
    };
    LiveTranscript fixture;
    auto& [stream, generation, transcript] = fixture;
    transcript.setMessages({ChatMessage::userText(QStringLiteral("Write four notes"))});
    stream.applyParts({newDocument(0, ChatToolState::OutputAvailable), newDocument(1, ChatToolState::ApprovalRequested),
                       newDocument(2, ChatToolState::InputAvailable), newDocument(3, ChatToolState::InputAvailable),
                       newDocument(4, ChatToolState::InputAvailable)},
                      generation);
    drain();
    QWidget* live = transcript.rowWidget(TranscriptPlan::liveRowID);
    ASSERT_NE(live, nullptr);
    QStringList steps;
    QStringList titles;
    for (TimelineSegmentView* segment : live->findChildren<TimelineSegmentView*>()) {
        titles << segment->title();
        const auto verbs = segment->stepList()->findChildren<QLabel*>(QStringLiteral("stepVerb"));
        const auto states = segment->stepList()->findChildren<QLabel*>(QStringLiteral("stepState"));
        ASSERT_EQ(verbs.size(), states.size());
        for (qsizetype i = 0; i < verbs.size(); ++i)
            steps << verbs[i]->text() + QStringLiteral(" \u00b7 ") + states[i]->text();
    }
    EXPECT_EQ(steps, (QStringList{QStringLiteral("Created \u00b7 done"), QStringLiteral("Creating \u00b7 waiting"),
                                  QStringLiteral("Creating \u00b7 waiting"), QStringLiteral("Creating \u00b7 waiting")}))
        << steps.join(u'|').toStdString();
    ASSERT_EQ(titles.size(), 2) << titles.join(u'|').toStdString();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Created New Document"), QStringLiteral("Creating New Document")}))
        << titles.join(u'|').toStdString();
}

// The end of a reply of many steps, in either order the store and the stream
// may tell it: the finished reply stored (hidden, then shown) before the
// stream's end, or the stream failing first and letting go of the reply while
// the store still hides it; then the reply read back from the thread file with
// its end in whole seconds. The segment built live stays through all of it,
// once, and its long list closes at once; the calls that never finished read
// as stopped. Building the segment again, twice, held the window for seconds
// after a flood of a thousand calls.
TEST(TranscriptLiveReply, TheEndOfAReplyOfManyStepsKeepsTheSegmentBuiltLive) {
    ChatParts parts;
    for (int i = 0; i < 300; ++i)
        parts << listTabsCall(i, i % 3 == 2 ? ChatToolState::InputAvailable : ChatToolState::OutputAvailable);
    for (const bool streamFailsFirst : {false, true}) {
        SCOPED_TRACE(streamFailsFirst ? "the stream fails first" : "the store stores first");
        LiveTranscript fixture;
        auto& [stream, generation, transcript] = fixture;
        ChatMessage user = ChatMessage::userText(QStringLiteral("List them all"));
        ChatMessage reply = ChatMessage::make(ChatRole::Assistant, parts);
        transcript.setSuppressMessageID(reply.id);
        transcript.setMessages({user, reply});
        stream.applyParts(parts, generation);
        drain();
        ASSERT_NE(transcript.rowWidget(TranscriptPlan::liveRowID), nullptr);
        const QPointer<TimelineSegmentView> segment =
            transcript.rowWidget(TranscriptPlan::liveRowID)->findChild<TimelineSegmentView*>();
        ASSERT_FALSE(segment.isNull());
        ASSERT_TRUE(segment->isExpanded());
        const auto segments = [&] { return transcript.viewport()->findChildren<TimelineSegmentView*>().size(); };
        const QString storedID = reply.id.toString(QUuid::WithoutBraces).toUpper();

        const std::function<void()> stored = [&] {
            reply.finishedAt = QDateTime::currentDateTimeUtc();
            transcript.setMessages({user, reply});
        };
        const std::function<void()> shown = [&] { transcript.setSuppressMessageID(std::nullopt); };
        const std::function<void()> failed = [&] {
            stream.fail(QStringLiteral("The reply made more than 1,000 tool calls."), generation);
        };
        const std::function<void()> readBack = [&] {
            reply.finishedAt = QDateTime::fromSecsSinceEpoch(reply.finishedAt->toSecsSinceEpoch(), Qt::UTC);
            transcript.setMessages({user, reply});
        };
        const std::vector<std::function<void()>> steps = streamFailsFirst
                                                             ? std::vector{failed, stored, shown, readBack}
                                                             : std::vector{stored, shown, failed, readBack};
        for (std::size_t step = 0; step < steps.size(); ++step) {
            steps[step]();
            drain();
            ASSERT_FALSE(segment.isNull()) << "the segment was built again at step " << step;
            EXPECT_EQ(segments(), 1) << "at step " << step;
        }
        EXPECT_EQ(transcript.rowWidget(TranscriptPlan::liveRowID), nullptr);
        ASSERT_NE(transcript.rowWidget(storedID), nullptr);
        EXPECT_TRUE(transcript.rowWidget(storedID)->isAncestorOf(segment));
        EXPECT_FALSE(segment->isExpanded());
        EXPECT_TRUE(segment->stepList()->isHidden()) << "a long list closes at once";
        int stopped = 0;
        for (QLabel* label : segment->stepList()->findChildren<QLabel*>())
            stopped += label->text() == QStringLiteral("stopped");
        EXPECT_EQ(stopped, 100);
    }
}

// A stored reply's runs show how long it ran however much later the thread
// is opened; one stored without its end shows no duration rather than the
// time since it began.
TEST(TranscriptStoredReply, ARunKeepsItsDurationWhenTheThreadIsOpenedLater) {
    ChatToolPart tool;
    tool.type = QStringLiteral("tool-listTabs");
    tool.toolCallId = QStringLiteral("c1");
    tool.toolName = QStringLiteral("listTabs");
    tool.state = ChatToolState::OutputAvailable;
    tool.inputJSON = QStringLiteral("{}");
    const QDateTime began = QDateTime::currentDateTimeUtc().addSecs(-13 * 60);
    struct Row {
        const char* name;
        std::optional<QDateTime> finishedAt;
        QString shown;   // in the segment's title
        QString absent;  // never in it
    };
    const std::vector<Row> rows{
        {"its end kept", began.addSecs(16), QStringLiteral(" \u00b7 16s"), QStringLiteral("13m")},
        {"stored without its end", std::nullopt, QString(), QStringLiteral(" \u00b7 ")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StreamTail stream;
        ThreadTranscript transcript{stream, {}, AppTheme::palette(ColorScheme::light)};
        transcript.resize(460, 720);
        transcript.show();
        ChatMessage reply;
        reply.id = QUuid::createUuid();
        reply.role = ChatRole::Assistant;
        reply.createdAt = began;
        reply.finishedAt = row.finishedAt;
        reply.parts = {ChatStepStartPart{}, tool, ChatTextPart{QStringLiteral("text"), QStringLiteral("Two tabs."), ChatTextState::Done}};
        transcript.setMessages({reply});
        drain();
        QWidget* stored = transcript.rowWidget(reply.id.toString(QUuid::WithoutBraces).toUpper());
        ASSERT_NE(stored, nullptr);
        const auto* segment = stored->findChild<TimelineSegmentView*>();
        ASSERT_NE(segment, nullptr);
        EXPECT_TRUE(segment->title().contains(row.shown)) << segment->title().toStdString();
        EXPECT_FALSE(segment->title().contains(row.absent)) << segment->title().toStdString();
    }
}

// Nothing changes, so nothing may be drawn again: an idle window uses no CPU.
// (A user bubble that measured its label while painting asked for another
// paint every time, about 90 % of a core while a thread was open.)
TEST(TranscriptIdle, AnIdleThreadIsNotRepainted) {
    StreamTail stream;
    ThreadTranscript transcript{stream, {}, AppTheme::palette(ColorScheme::light)};
    transcript.resize(460, 720);
    transcript.setMessages(test::longThread(12));
    transcript.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&transcript));
    {
        // The first paints are done once 300 ms go by without one, however
        // long they take on a busy machine.
        PaintCounter settling(&transcript);
        QElapsedTimer quiet;
        quiet.start();
        int seen = 0;
        test::waitFor(
            [&] {
                if (settling.paints != seen) {
                    seen = settling.paints;
                    quiet.restart();
                }
                return quiet.elapsed() >= 300;
            },
            30'000);
    }
    // Everything is drawn once more now; a paint that asks for another posts
    // its request, so once the posted events are handled it would have come.
    PaintCounter forced(&transcript);
    transcript.repaint();
    ASSERT_GT(forced.paints, 0);
    PaintCounter counter(&transcript);
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, 0) << counter.painted.join(u' ').toStdString();
}

}  // namespace

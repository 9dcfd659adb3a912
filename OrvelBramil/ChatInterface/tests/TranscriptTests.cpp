// The transcript of a long thread: only rows near the viewport exist as
// widgets, scrolling builds the rows it reaches, and a change of width keeps
// the row at the top where it was.
#include "OrvelBramil/ChatInterface/Views/DaySeparatorView.h"
#include "OrvelBramil/ChatInterface/Views/ThreadTranscript.h"
#include "OrvelBramil/ChatInterface/tests/LongThread.h"
#include "OrvelBramil/Conversation/StreamTail.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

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
    QTest::qWait(300);
    PaintCounter counter(&transcript);
    QTest::qWait(500);
    EXPECT_EQ(counter.paints, 0) << counter.painted.join(u' ').toStdString();
}

}  // namespace

// The navigator over many stored threads: which rows exist, that they belong
// to their threads across store changes, selection, the top fade and the way
// back from the empty state.
#include "ManyThreads.h"
#include "QtPrinters.h"
#include "TestEnvironment.h"

#include "OrvelBramil/ChatInterface/Views/ThreadNavigator.h"
#include "OrvelBramil/Conversation/ThreadStore.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QAccessible>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvel {
namespace {

// Given to each navigator, and the source of the hover colour the pixel checks compare against.
const AppTheme theme = AppTheme::palette(ColorScheme::light);
// A fixed UTC base for stored times and for the navigator's clock, so the expected ages don't
// depend on when the tests run.
const QDateTime start = QDateTime::fromString(QStringLiteral("2025-03-01T09:00:00Z"), Qt::ISODate);

// Makes a rectangle readable in a failure message: QRect(8, 552, 244, 40) becomes "(8, 552)
// 244x40".
std::string text(const QRect& r) {
    return QStringLiteral("(%1, %2) %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Each test calls open() first: until then store_ and navigator_ are null. Tests then act on the
// store or on widgets, call settle(), and compare the rows shown with what the store holds.
class ThreadNavigatorTest : public ::testing::Test {
protected:
    // `count` stored threads, thread n updated n minutes before `start`, in a
    // navigator of the main window's width.
    void open(int count) {
        // The threads are written before the store is constructed, so they are there when it
        // starts. Thread n is at index n - 1 of written_, so written_.at(1) belongs to id(2).
        written_ = test::writeManyThreads(count, start);
        store_ = std::make_unique<ThreadStore>();
        navigator_ = std::make_unique<ThreadNavigator>(*store_, theme);
        // The clock reads now_ at each call, so a test moves time on by assigning now_.
        navigator_->setClock([this] { return now_; });
        navigator_->resize(260, 600);
        navigator_->show();
        settle();
    }
    // Delivers what the last action posted, such as layout requests and queued calls, without
    // entering an event loop. It goes round five times because handling one event can post
    // another.
    static void settle() {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::sendPostedEvents();
            // Deferred deletes are asked for by type, because a plain sendPostedEvents() outside
            // an event loop leaves them queued. Without this, widgets released with deleteLater()
            // would still be found as children.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static QUuid id(int n) { return test::manyThreadsID(n); }
    QScrollBar& bar() const { return *navigator_->list()->verticalScrollBar(); }
    // Reads the age from the row's label named "age". A missing row or label gives "<no row>", so
    // a comparison fails with a readable text and not a null dereference.
    QString ageOf(const QUuid& thread) const {
        QAbstractButton* row = navigator_->rowFor(thread);
        const auto* age = row ? row->findChild<QLabel*>(QStringLiteral("age")) : nullptr;
        return age ? age->text() : QStringLiteral("<no row>");
    }
    // The rows' titles, top to bottom.
    QStringList titles() const {
        QStringList names;
        for (const QAbstractButton* row : navigator_->rows())
            names << row->accessibleName();
        return names;
    }
    // The expected value for titles(): a slice of the store's own order. mid() stops at the end of
    // the list, so a count that is too large gives a shorter result.
    QStringList storedTitles(qsizetype from, qsizetype count) const {
        QStringList names;
        for (const ThreadSummary& summary : store_->summaries().mid(from, count))
            names << summary.title;
        return names;
    }

    // Declared before the store and the navigator, so it is set up before either of them and
    // destroyed after both.
    test::ScopedHome home_;
    QDateTime now_ = start;
    QList<ThreadSummary> written_;
    std::unique_ptr<ThreadStore> store_;
    // Declared after store_ so that it is destroyed first: the navigator is built on a reference
    // to the store.
    std::unique_ptr<ThreadNavigator> navigator_;
};

TEST_F(ThreadNavigatorTest, ALongListBuildsOnlyTheRowsNearTheViewAndScrollsToItsEnd) {
    open(1000);
    ASSERT_EQ(store_->summaries().size(), 1000);
    const QWidget* viewport = navigator_->list()->viewport();
    // Counts the button widgets that really exist in the viewport, to compare with rows(). A row
    // dropped from the list but left alive would make the two differ.
    const auto builtWidgets = [&] { return viewport->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly).size(); };

    const qsizetype built = navigator_->rows().size();
    // Loose bounds: enough rows to fill the view, yet far fewer than the threads, without fixing a
    // row height.
    EXPECT_GT(built, 10);
    EXPECT_LT(built, 100) << "of 1000 threads";
    EXPECT_EQ(builtWidgets(), built) << "no row widget outside the list of built rows";
    EXPECT_EQ(titles(), storedTitles(0, built)) << "newest first, from the top";
    // Thread 1 was updated one minute before start, and the clock still stands at start.
    EXPECT_EQ(ageOf(id(1)), QStringLiteral("1m"));

    bar().setValue(bar().maximum());
    settle();
    // The last thread written is number 1000, the oldest, so it belongs at the very end.
    QAbstractButton* last = navigator_->rowFor(written_.last().id);
    ASSERT_NE(last, nullptr) << "the last thread is built at the end of the list";
    EXPECT_TRUE(last->isVisible());
    EXPECT_EQ(last->accessibleName(), QStringLiteral("Thread 1000: the quarterly budget and the hiring plan"));
    EXPECT_TRUE(viewport->rect().contains(last->geometry())) << text(last->geometry()) << " in " << text(viewport->rect());
    // QRect::bottom() is the last pixel row inside the rectangle, hence the - 1. In a viewport 500
    // high, a row whose bottom is 491 leaves 500 - 1 - 491 = 8.
    EXPECT_EQ(viewport->height() - 1 - last->geometry().bottom(), 8) << "the list's bottom inset under the last row";
    EXPECT_EQ(navigator_->rowFor(id(1)), nullptr) << "the top rows are dropped far away";
    EXPECT_LT(navigator_->rows().size(), 100);
    EXPECT_EQ(builtWidgets(), navigator_->rows().size());
    // The built rows must be the tail of the store's list: with 20 rows built, the slice starts at
    // 980 and runs to the last thread.
    EXPECT_EQ(titles(), storedTitles(1000 - navigator_->rows().size(), navigator_->rows().size()));
}

TEST_F(ThreadNavigatorTest, AStoreChangeKeepsEachRowWithItsThreadAndRefreshesAges) {
    open(1000);
    // QPointer turns null if the row is deleted, so the later identity checks never compare
    // against a dangling address.
    const QPointer<QAbstractButton> first = navigator_->rowFor(id(1));
    const QPointer<QAbstractButton> third = navigator_->rowFor(id(3));
    ASSERT_TRUE(first && third);
    const qsizetype built = navigator_->rows().size();

    // Ten minutes on, thread 3 receives a message two minutes old.
    now_ = start.addSecs(600);
    store_->appendMessage(ChatMessage{QUuid::createUuid(), ChatRole::Assistant,
                                      {ChatTextPart{QStringLiteral("text"), QStringLiteral("Done."), ChatTextState::Done}},
                                      start.addSecs(480)},
                          id(3));
    settle();
    ASSERT_FALSE(navigator_->rows().isEmpty());
    EXPECT_EQ(navigator_->rows().first(), third.data()) << "the same row, moved to the top";
    EXPECT_EQ(navigator_->rowFor(id(1)), first.data());
    EXPECT_EQ(titles(), storedTitles(0, navigator_->rows().size()));
    EXPECT_EQ(navigator_->rows().size(), built);
    // The message is 480 seconds after start and the clock is at 600, which leaves two minutes.
    EXPECT_EQ(ageOf(id(3)), QStringLiteral("2m"));
    // Thread 1 got no message: one minute before start plus the ten that passed make eleven.
    EXPECT_EQ(ageOf(id(1)), QStringLiteral("11m")) << "a row that stays shows its age at the time of the change";

    // A thread far down the list comes to the top: its row is built there.
    store_->appendMessage(ChatMessage{QUuid::createUuid(), ChatRole::Assistant,
                                      {ChatTextPart{QStringLiteral("text"), QStringLiteral("Later."), ChatTextState::Done}},
                                      start.addSecs(540)},
                          id(700));
    settle();
    // Thread 700 was far below the view, so its row has to be made by this change, not moved.
    ASSERT_NE(navigator_->rowFor(id(700)), nullptr);
    EXPECT_EQ(navigator_->rows().first(), navigator_->rowFor(id(700)));
    // 540 seconds against a clock at 600 is one minute, which also puts this thread above thread 3
    // with its 480.
    EXPECT_EQ(ageOf(id(700)), QStringLiteral("1m"));
    EXPECT_EQ(navigator_->rows().at(1), third.data());
    EXPECT_EQ(titles(), storedTitles(0, navigator_->rows().size()));

    // Screen readers meet the rows top to bottom, the one just built first.
    const QWidget* viewport = navigator_->list()->viewport();
    QStringList accessibleOrder;
    // findChildren returns children in their order under the parent, which is also the order Qt's
    // accessibility walks them. A newly built row lands last there unless it is put in its place.
    for (const QAbstractButton* row : viewport->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
        if (row->isVisible())
            accessibleOrder << row->accessibleName();
    }
    EXPECT_EQ(accessibleOrder, titles());
}

TEST_F(ThreadNavigatorTest, ClickingSelectsAndTheSelectedRowAgainReloadsNothing) {
    open(5);
    ASSERT_EQ(store_->selection(), id(1)) << "the store starts on the newest thread";
    QAbstractButton* one = navigator_->rowFor(id(1));
    QAbstractButton* two = navigator_->rowFor(id(2));
    ASSERT_TRUE(one && two);
    // The selected state is exposed as the accessible description, so the tests read the same text
    // a screen reader gets.
    EXPECT_EQ(one->accessibleDescription(), QStringLiteral("selected"));

    // The spies are created after open(), so signals from loading the first thread are not
    // counted.
    QSignalSpy loads(store_.get(), &ThreadStore::messagesChanged);
    QSignalSpy selections(store_.get(), &ThreadStore::selectionChanged);
    // Row one is already selected, so this click must cause neither a selection change nor a
    // reload of messages.
    QTest::mouseClick(one, Qt::LeftButton);
    settle();
    EXPECT_EQ(loads.count(), 0);
    EXPECT_EQ(selections.count(), 0);

    QTest::mouseClick(two, Qt::LeftButton);
    settle();
    EXPECT_EQ(store_->selection(), id(2));
    EXPECT_EQ(navigator_->rowFor(id(2)), two) << "selection changes no row's identity";
    EXPECT_EQ(two->accessibleDescription(), QStringLiteral("selected"));
    EXPECT_EQ(one->accessibleDescription(), QString());
    // Asks the accessibility layer itself, not only the widget property, and expects the plain
    // title as the name.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(two);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), written_.at(1).title);

    // Starting a new thread takes the selection off every row and gives it to the create slot.
    QTest::mouseClick(navigator_->createSlot(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(store_->isNewThread());
    EXPECT_EQ(navigator_->createSlot()->accessibleDescription(), QStringLiteral("selected"));
    for (const QAbstractButton* row : navigator_->rows())
        EXPECT_EQ(row->accessibleDescription(), QString()) << row->accessibleName().toStdString();
}

TEST_F(ThreadNavigatorTest, TheTopFadesAfterMoreThanOnePointAndRowsUnderItStayClickable) {
    open(60);
    store_->startNewThread();  // so that the click below has something to select
    // The boundary value: at 1 the list still counts as unscrolled, and only more than 1 turns the
    // fade on.
    bar().setValue(1);
    settle();
    EXPECT_FALSE(navigator_->isScrolled()) << "one point leaves the top sharp";

    // One wheel notch down, as a person scrolls (the scroll bars are hidden).
    QWidget* viewport = navigator_->list()->viewport();
    const QPointF inside(130, 200);
    // An angle delta of 120 is one notch of a common wheel, and a negative y scrolls towards the
    // end. The event goes to the viewport, where the scroll area receives its wheel input.
    QWheelEvent wheel(inside, viewport->mapToGlobal(inside), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    settle();
    EXPECT_GT(bar().value(), 1);
    EXPECT_TRUE(navigator_->isScrolled());

    // The first point of the top 18 that a row covers, as a click finds it.
    QAbstractButton* hit = nullptr;
    QPoint at;
    // Goes down a pixel at a time because the top edge may fall in a gap between rows. childAt()
    // is asked of the navigator, not the list, so a widget lying over the rows and taking the
    // mouse would be found in their place.
    for (int y = 0; y < 18 && !hit; ++y) {
        at = viewport->mapTo(navigator_.get(), QPoint(130, y));
        hit = qobject_cast<QAbstractButton*>(navigator_->childAt(at));
    }
    ASSERT_NE(hit, nullptr) << "a row under the fade receives the click";
    ASSERT_TRUE(navigator_->rows().contains(hit));
    // The point was found in the navigator's coordinates, while mouseClick expects the row's own.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(navigator_.get(), at));
    settle();
    // The test began with no stored thread selected, so leaving that state shows that the click
    // arrived.
    ASSERT_FALSE(store_->isNewThread());
    EXPECT_EQ(store_->selectedTitle(), hit->accessibleName());

    bar().setValue(0);
    settle();
    EXPECT_FALSE(navigator_->isScrolled());
}

TEST_F(ThreadNavigatorTest, TheHoverFillFollowsTheRowUnderAStillPointerWhileTheListScrolls) {
    open(60);
    store_->startNewThread();  // no row selected, so every row can show the hover fill
    settle();
    QWidget* viewport = navigator_->list()->viewport();
    const QPoint pointer(130, 200);
    // Sets the real cursor as well as sending a move event, so code that asks for the cursor
    // position and code that follows mouse events agree. The pointer is not moved again in this
    // test.
    QCursor::setPos(viewport->mapToGlobal(pointer));
    QTest::mouseMove(viewport, pointer);
    settle();
    // Rows are direct children of the viewport, so their geometry and the point share coordinates.
    // A point in a gap gives null.
    const auto rowAt = [&](QPoint p) {
        for (QAbstractButton* row : navigator_->rows()) {
            if (row->geometry().contains(p))
                return row;
        }
        // The cast gives both returns one type, which the lambda's deduced return type requires.
        return static_cast<QAbstractButton*>(nullptr);
    };
    const auto fillOf = [&](QAbstractButton* row) {
        // Above the title, inside the capsule.
        return row->grab().toImage().pixelColor(row->width() / 2, 2);
    };
    QAbstractButton* before = rowAt(pointer);
    ASSERT_NE(before, nullptr);
    // The hover checks mean nothing unless Qt regards the pointer as over the viewport.
    ASSERT_TRUE(viewport->underMouse());
    EXPECT_EQ(fillOf(before), theme.rowHoverFill);

    // Three row heights are enough to bring another row under the pointer. No mouse event follows,
    // so the hover state has to be updated by the scroll itself.
    bar().setValue(bar().value() + before->height() * 3);
    settle();
    QAbstractButton* after = rowAt(pointer);
    ASSERT_NE(after, nullptr);
    ASSERT_NE(after, before);
    EXPECT_EQ(fillOf(after), theme.rowHoverFill) << "the row now under the pointer";
    EXPECT_NE(fillOf(before), theme.rowHoverFill) << "the row that moved away";
}

TEST_F(ThreadNavigatorTest, TheListComesBackFromTheEmptyStateAtItsTop) {
    open(60);
    // Starts from the far end, so that a scroll position kept through the empty state would show
    // up below.
    bar().setValue(bar().maximum());
    settle();
    ASSERT_TRUE(navigator_->isScrolled());

    // Takes the first thread each time because the list shrinks. A failed delete ends the test at
    // once, where the loop would otherwise never finish.
    while (!store_->summaries().isEmpty())
        ASSERT_TRUE(store_->deleteThread(store_->summaries().first().id));
    settle();
    EXPECT_TRUE(navigator_->showsEmptyState());
    EXPECT_FALSE(navigator_->showsRecentsHeading());
    EXPECT_FALSE(navigator_->isScrolled());
    EXPECT_TRUE(navigator_->rows().isEmpty());
    EXPECT_EQ(navigator_->createSlot()->accessibleDescription(), QStringLiteral("selected"));

    // The new thread is selected on creation, so its row, not the create slot, is described as
    // selected at the end.
    store_->createThread(QStringLiteral("Hello again"));
    settle();
    EXPECT_FALSE(navigator_->showsEmptyState());
    EXPECT_EQ(bar().value(), 0);
    EXPECT_FALSE(navigator_->isScrolled());
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Hello again")});
    EXPECT_EQ(navigator_->rows().first()->accessibleDescription(), QStringLiteral("selected"));
}

// "Delete" in a row's menu deletes nothing by itself: a prompt names the
// thread and asks, Cancel (also the answer Return gives) keeps it, and only
// the prompt's Delete removes the thread and its file.
TEST_F(ThreadNavigatorTest, DeleteInARowsMenuAsksFirstAndOnlyItsDeleteDeletes) {
    open(3);
    // The answers run in order on the same thread. The three that keep it come first, since each
    // round needs its row, and the one that deletes it comes last.
    const struct {
        const char* name;
        std::function<void(QMessageBox&)> answer;
        bool deleted;
    } answers[] = {
        {"Cancel", [](QMessageBox& prompt) { prompt.defaultButton()->click(); }, false},
        {"Return", [](QMessageBox& prompt) { QTest::keyClick(&prompt, Qt::Key_Return); }, false},
        {"Escape", [](QMessageBox& prompt) { QTest::keyClick(&prompt, Qt::Key_Escape); }, false},
        {"Delete",
         [](QMessageBox& prompt) {
             // The button is found by its text, as a user would choose it, so it does not depend
             // on the order of the buttons.
             for (QAbstractButton* button : prompt.buttons()) {
                 if (button->text() == QStringLiteral("Delete"))
                     button->click();
             }
         },
         true},
    };
    const QUuid thread = id(2);
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        QAbstractButton* row = navigator_->rowFor(thread);
        ASSERT_NE(row, nullptr);
        // The menu runs its own loop: its Delete is picked from inside it.
        QTimer::singleShot(0, [] {
            // Runs inside the menu's own loop, when the menu is the active popup. A failed ASSERT
            // here leaves only this lambda, not the test.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Delete"));
            // Return triggers the active action, so Delete has to be made active first.
            menu->setActiveAction(menu->actions().first());
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), row->mapToGlobal(QPoint(10, 10)));
        // Does not return until the menu has closed, which is why the pick was scheduled
        // beforehand. The prompt is looked for only after that.
        QApplication::sendEvent(row, &click);
        settle();
        auto* prompt = navigator_->findChild<QMessageBox*>(QStringLiteral("deleteThreadPrompt"));
        ASSERT_NE(prompt, nullptr) << "Delete deleted without asking";
        EXPECT_TRUE(prompt->isVisible());
        EXPECT_EQ(prompt->text(), QStringLiteral("Delete \u201C%1\u201D?").arg(written_.at(1).title));
        ASSERT_NE(prompt->defaultButton(), nullptr);
        // Cancel as the default button is what makes Return keep the thread.
        EXPECT_EQ(prompt->defaultButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(store_->summaries().size(), 3) << "nothing is deleted while it asks";

        a.answer(*prompt);
        settle();
        // The prompt must be gone, not just hidden, or the next round would find the old one by
        // its name.
        EXPECT_EQ(navigator_->findChild<QMessageBox*>(QStringLiteral("deleteThreadPrompt")), nullptr);
        // The file on disk, the row and the store's count must agree: all three still there after
        // a refusal, and file and row gone with two threads left after Delete.
        EXPECT_EQ(QFileInfo::exists(threadFileURL(thread)), !a.deleted);
        EXPECT_EQ(navigator_->rowFor(thread) == nullptr, a.deleted);
        EXPECT_EQ(store_->summaries().size(), a.deleted ? 2 : 3);
    }
}

}  // namespace
}  // namespace orvel

/*
 * Drives the tab strip, its chips and the sidebar around them through calls and Qt events, then
 * reads the outcome back from the widgets and from the workspace store. A test that needs tabs
 * adds them to the harness's store, builds a strip or a sidebar over it, changes the store or
 * sends an event, and checks that the two agree. Many checks follow a change directly, so the
 * widgets are expected to keep up with the store at once; where a sidebar has to lay out its
 * strip, test::drainEvents() runs first. Small helpers turn tabs and menus into lists of text, so
 * that one comparison covers wording, order and number.
 */
#include "AppShellTestSupport.h"

#include "OrvelBramil/AppShell/SymbolIcons.h"
#include "OrvelBramil/AppShell/TabChip.h"
#include "OrvelBramil/AppShell/TabStrip.h"
#include "OrvelBramil/AppShell/WorkspaceActions.h"
#include "OrvelBramil/AppShell/WorkspaceSidebar.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace orvel {
namespace {

using Kind = WorkspaceTab::Kind;

// Builds a tab without adding it to a store. Each gets its own id from makeUuid(), by which tests
// find its chip later; only a browser tab gets an address, and only an editor tab counts as
// untitled.
WorkspaceTab tabOf(Kind kind, const QString& title) {
    WorkspaceTab tab;
    tab.id = makeUuid();
    tab.kind = kind;
    tab.title = title;
    tab.isUntitled = kind == Kind::editor;
    if (kind == Kind::browser)
        tab.urlString = QStringLiteral("https://example.com/");
    return tab;
}

// The titles in the store's own order, which lets a test check order and count together.
QStringList titles(const WorkspaceStore& store) {
    QStringList list;
    for (const WorkspaceTab& tab : store.tabs())
        list.append(tab.title);
    return list;
}

// A menu as text, with each separator written as a dash, so that a divider out of place fails the
// comparison as a wrong label would.
QStringList menuItems(QMenu* menu) {
    QStringList items;
    for (QAction* action : menu->actions())
        items.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    return items;
}

// Delivers a drop of `text` onto `target` as the platform would.
bool dropText(QWidget* target, const QString& text) {
    // The events hold only a pointer to this object, so it has to outlive both; sendEvent delivers
    // before it returns, which makes a local enough.
    QMimeData mime;
    mime.setText(text);
    const QPointF at(5, 5);
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A target that refuses the enter gets no drop at all, so false stands for a refusal at either
    // step.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Members are built in the order they are declared and destroyed in reverse: the scoped home is in
// place before the store harness is made and outlasts it.
class StripTest : public ::testing::Test {
protected:
    // More browser tabs than a strip 300 wide shows.
    QList<WorkspaceTab> twelveTabs() {
        // The returned list keeps the order of adding, 0 to 11, so a test can still name a tab by
        // its index after the store has changed.
        QList<WorkspaceTab> tabs;
        for (int i = 0; i < 12; ++i) {
            tabs.append(tabOf(Kind::browser, QStringLiteral("Tab number %1").arg(i)));
            store->addTab(tabs.constLast());
        }
        return tabs;
    }
    static void show(TabStrip& strip) {
        // The size is set before the first showing, so the strip is already 300 wide when it first
        // decides whether to scroll.
        strip.resize(300, 28);
        strip.show();
    }

    orvel::test::ScopedHome home;
    orvel::test::StoreHarness store;
    bool toggled = false;
};

// Reads the empty sidebar as a person would see it, then presses the hide button, whose callback
// does no more than set the fixture's flag.
TEST_F(StripTest, EmptyWorkspaceShowsOnlyTheHideButtonAndTheEightActionsWithTwoDividers) {
    WorkspaceSidebar sidebar(*store, [this] { toggled = true; });
    sidebar.resize(500, 600);
    sidebar.show();
    EXPECT_FALSE(sidebar.strip()->isVisible());
    EXPECT_TRUE(sidebar.hideButton()->isVisible());
    EXPECT_EQ(sidebar.hideButton()->toolTip(), QStringLiteral("Hide workspace"));
    EXPECT_EQ(sidebar.header()->height(), 36);
    // An ASSERT rather than an EXPECT, because the loop below goes through this pointer.
    ASSERT_NE(sidebar.emptyState(), nullptr);
    QStringList items;
    for (QObject* child : sidebar.emptyState()->children()) {
        // The order of the casts matters: QLabel derives from QFrame, so testing for a frame first
        // would record the heading as a divider.
        if (auto* label = qobject_cast<QLabel*>(child))
            items.append(label->text());
        else if (auto* button = qobject_cast<QPushButton*>(child))
            items.append(button->text());
        else if (qobject_cast<QFrame*>(child))
            items.append(QStringLiteral("—"));
    }
    EXPECT_EQ(items, (QStringList{"Workspace", "New Document", "New Sheet", "New Slides", "—", "New Browser Window",
                                  "—", "New File", "Open File…", "New File Explorer", "New Command"}));
    QTest::mouseClick(sidebar.hideButton(), Qt::LeftButton);
    EXPECT_TRUE(toggled);
}

// Documents and plain files share one count, while sheets and decks each have their own. The click
// in the sidebar makes "Untitled", and the direct actions then continue with "Untitled 2" and
// "Untitled 3".
TEST_F(StripTest, TheEmptyStateActionsNumberUntitledDocumentsAndShowTheWorkspace) {
    WorkspaceSidebar sidebar(*store, {});
    ASSERT_NE(sidebar.emptyState(), nullptr);
    for (QPushButton* button : sidebar.emptyState()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("New Document"))
            button->click();
    // The first tab replaces the empty state with a panel, and this has to hold straight after the
    // click, without a turn of the event loop.
    EXPECT_EQ(sidebar.emptyState(), nullptr);
    ASSERT_NE(sidebar.panel(), nullptr);
    WorkspaceActions actions = WorkspaceActions::make(*store, false);
    actions.newDocument();
    actions.newFile();
    actions.newSpreadsheet();
    actions.newSpreadsheet();
    actions.newSlides();
    EXPECT_EQ(titles(*store), (QStringList{"Untitled", "Untitled 2", "Untitled 3", "Untitled Sheet", "Untitled Sheet 2",
                                           "Untitled Deck"}));
    EXPECT_TRUE(store->tabs()[0].prefersMarkdown);
    EXPECT_TRUE(store->tabs()[1].prefersMarkdown);
    // The third tab came from newFile(), which unlike the two made by New Document does not prefer
    // Markdown.
    EXPECT_FALSE(store->tabs()[2].prefersMarkdown);
    EXPECT_EQ(store->selection(), store->tabs().constLast().id);
    EXPECT_TRUE(store->isPresented());
}

// Takes one chip through its states by hand. The chip stands alone, without a strip or a store, so
// its values come only from setValues().
TEST_F(StripTest, TrailingSlotShowsCloseWhenHoveredOrSelectedElseTheDirtyDot) {
    TabChip chip(makeUuid());
    chip.setValues({QStringLiteral("Notes"), Kind::editor, false, true, false, true, false});
    EXPECT_EQ(chip.trailing(), TabChip::Trailing::dirtyDot);
    // The chip is never shown, so no real pointer can reach it; the enter and leave events are
    // sent directly instead.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&chip, &enter);
    EXPECT_EQ(chip.trailing(), TabChip::Trailing::closeButton);
    EXPECT_EQ(chip.closeButton()->toolTip(), QStringLiteral("Close tab"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chip, &leave);
    EXPECT_EQ(chip.trailing(), TabChip::Trailing::dirtyDot);
    // Still dirty, but now selected: the close button wins over the dot without any hover.
    chip.setValues({QStringLiteral("Notes"), Kind::editor, true, true, false, true, false});
    EXPECT_EQ(chip.trailing(), TabChip::Trailing::closeButton);
    chip.setValues({QStringLiteral("Notes"), Kind::editor, false, false, false, true, false});
    EXPECT_EQ(chip.trailing(), TabChip::Trailing::empty);
}

// A long title is held at the limit of 160, while a short one has to give a narrower chip; the
// height stays 24 for both.
TEST_F(StripTest, ChipsAreTwentyFourHighAndNeverWiderThanOneHundredSixty) {
    TabChip chip(makeUuid());
    chip.setValues({QStringLiteral("A very long title that cannot possibly fit in the chip at all"), Kind::browser});
    EXPECT_EQ(chip.sizeHint(), QSize(160, 24));
    chip.setValues({QStringLiteral("zsh"), Kind::command});
    EXPECT_LT(chip.sizeHint().width(), 160);
    EXPECT_EQ(chip.sizeHint().height(), 24);
}

// The strip is built between the changes to the store: the tabs and the unsaved text are there
// before it, the agent's control and the selection come after, so both its first fill and its
// later updates are checked.
TEST_F(StripTest, TheStripReflectsSelectionDirtinessAndAgentControl) {
    const WorkspaceTab web = tabOf(Kind::browser, QStringLiteral("Web"));
    const WorkspaceTab notes = tabOf(Kind::editor, QStringLiteral("Notes"));
    store->addTab(web);
    store->addTab(notes);
    store->runtimes().editorBuffer(notes).startUntitled(QStringLiteral("x"));
    TabStrip strip(*store);
    store->setControlledBrowserTab(web.id);
    // Selecting the browser tab leaves the notes unselected, which their dirty dot below depends
    // on.
    store->setSelection(web.id);
    ASSERT_EQ(strip.chips().size(), 2);
    const TabChip::Values webValues = strip.chip(web.id)->values();
    EXPECT_TRUE(webValues.isSelected);
    EXPECT_TRUE(webValues.isAgentControlled);
    const TabChip::Values notesValues = strip.chip(notes.id)->values();
    EXPECT_TRUE(notesValues.isDirty);
    EXPECT_FALSE(notesValues.isSelected);
    EXPECT_EQ(strip.chip(notes.id)->trailing(), TabChip::Trailing::dirtyDot);
    EXPECT_EQ(strip.newTabButton()->toolTip(), QStringLiteral("New tab"));
    EXPECT_EQ(menuItems(strip.newTabButton()->menu()),
              (QStringList{"New Document", "New Sheet", "New Slides", "—", "New Browser Window", "—", "New File",
                           "Open File…", "New File Explorer", "New Command"}));
    store->setControlledBrowserTabID(std::nullopt);
    EXPECT_FALSE(strip.chip(web.id)->values().isAgentControlled);
}

// The same call gives each kind its own menu: a browser tab can only be closed, an editor tab can
// also be saved, and a folder can be shown.
TEST_F(StripTest, ContextMenuDependsOnTheKindOfTab) {
    const WorkspaceTab web = tabOf(Kind::browser, QStringLiteral("Web"));
    const WorkspaceTab untitled = tabOf(Kind::editor, QStringLiteral("Untitled"));
    store->addTab(web);
    store->addTab(untitled);
    TabStrip strip(*store);
    // Made without a parent, so no Qt object would delete the menu; the unique_ptr owns it.
    std::unique_ptr<QMenu> webMenu(strip.chip(web.id)->makeContextMenu(nullptr));
    EXPECT_EQ(menuItems(webMenu.get()), (QStringList{"Close", "Close Others"}));
    std::unique_ptr<QMenu> documentMenu(strip.chip(untitled.id)->makeContextMenu(nullptr));
    EXPECT_EQ(menuItems(documentMenu.get()), (QStringList{"Save", "—", "Close", "Close Others"}));
    // A folder's tab offers to show it in the desktop's file manager, named as
    // the desktop names it, not as another platform's.
    WorkspaceTab folder = tabOf(Kind::explorer, QStringLiteral("Projects"));
    folder.cwd = QStringLiteral("/tmp");
    store->addTab(folder);
    TabStrip withFolder(*store);
    std::unique_ptr<QMenu> folderMenu(withFolder.chip(folder.id)->makeContextMenu(nullptr));
    EXPECT_EQ(menuItems(folderMenu.get()), (QStringList{"Show in Files", "—", "Close", "Close Others"}));
}

// Closing the dirty tab only records its id as pending and keeps both tabs. Closing the browser
// tab afterwards removes it at once, even though the first question is still open.
TEST_F(StripTest, CloseAsksFirstOnlyForUnsavedWork) {
    const WorkspaceTab clean = tabOf(Kind::browser, QStringLiteral("Web"));
    const WorkspaceTab dirty = tabOf(Kind::editor, QStringLiteral("Notes"));
    store->addTab(clean);
    store->addTab(dirty);
    store->runtimes().editorBuffer(dirty).startUntitled(QStringLiteral("unsaved words"));
    TabStrip strip(*store);
    strip.chip(dirty.id)->onClose();
    EXPECT_EQ(store->pendingCloseID(), dirty.id);
    EXPECT_EQ(store->tabs().size(), 2);
    strip.chip(clean.id)->onClose();
    EXPECT_FALSE(store->tab(clean.id).has_value());
}

// A drop carries the dragged tab's id as text, and the chip it lands on marks the place to insert
// before.
TEST_F(StripTest, DraggingTheFirstChipOntoTheThirdPutsItBeforeTheThird) {
    QList<WorkspaceTab> tabs;
    for (const char* title : {"A", "B", "C", "D"}) {
        tabs.append(tabOf(Kind::browser, QString::fromLatin1(title)));
        store->addTab(tabs.constLast());
    }
    TabStrip strip(*store);
    // A leaves index 0 and goes in before C: A B C D becomes B A C D. The local list keeps the old
    // order, so tabs[1] below is still B.
    EXPECT_TRUE(dropText(strip.chip(tabs[2].id), uuidText(tabs[0].id)));
    EXPECT_EQ(titles(*store), (QStringList{"B", "A", "C", "D"}));
    EXPECT_EQ(strip.chips().constFirst()->tabID(), tabs[1].id);

    // Refused: text that is no id, and a chip dropped on itself.
    EXPECT_FALSE(dropText(strip.chip(tabs[3].id), QStringLiteral("not a tab")));
    EXPECT_FALSE(dropText(strip.chip(tabs[3].id), uuidText(tabs[3].id)));
    EXPECT_EQ(titles(*store), (QStringList{"B", "A", "C", "D"}));
}

// Where a chip is within the strip's viewport: its left and right edges.
std::pair<int, int> shownSpan(const TabStrip& strip, const TabChip* chip) {
    // The chip's geometry counts from the start of the whole row, so the scrolled distance is
    // taken off: a chip at 450 with the bar at 400 begins 50 into the viewport.
    const int left = chip->geometry().left() - strip.horizontalScrollBar()->value();
    return {left, left + chip->width()};
}

// Both edges have to lie inside, so a chip cut off at one side does not count. The right edge is
// left plus width, one past the last pixel, and may therefore equal the viewport's width.
bool inView(const TabStrip& strip, const TabChip* chip) {
    const auto [left, right] = shownSpan(strip, chip);
    return chip->isVisible() && left >= 0 && right <= strip.viewport()->width();
}

// Covers three cases: a selected chip already in view, one out of view when the strip first
// appears, and one selected while the strip is showing.
TEST_F(StripTest, SelectingAChipOutOfViewCentresItAndAShownStripShowsItsSelectedChip) {
    const QList<WorkspaceTab> tabs = twelveTabs();
    store->setSelection(tabs.constFirst().id);
    {
        // The selected chip in view as it is: the first showing does not scroll.
        TabStrip strip(*store);
        show(strip);
        EXPECT_EQ(strip.horizontalScrollBar()->value(), 0);
    }
    store->setSelection(tabs.constLast().id);
    TabStrip strip(*store);
    show(strip);
    EXPECT_TRUE(inView(strip, strip.chip(tabs.constLast().id)));
    // A tab away from both ends, since the scroll bar stops at the ends and could not centre a
    // chip that lies there.
    store->setSelection(tabs[8].id);
    TabChip* chip = strip.chip(tabs[8].id);
    const int centre = chip->geometry().center().x() - strip.horizontalScrollBar()->value();
    // One pixel of slack, because halving whole numbers can round either way.
    EXPECT_NEAR(centre, strip.viewport()->width() / 2, 1);
}

// A new tab's chip, made and selected at once, comes into view however many
// chips came before it, in a strip that is shown as in the window; so does
// the chip of a tab selected again, and one whose title grows.
TEST_F(StripTest, EverySelectedChipComesIntoViewNewOrNot) {
    WorkspaceSidebar sidebar(*store, {});
    sidebar.resize(360, 600);
    sidebar.show();
    QList<WorkspaceTab> tabs;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // As "New Browser Window" makes it.
        store->newBrowserTab();
        // The store makes this tab itself, so its id is only known by reading it back.
        tabs.append(store->tabs().constLast());
        test::drainEvents();
        TabStrip* strip = sidebar.strip();
        ASSERT_TRUE(strip->isVisible());
        TabChip* chip = strip->chip(tabs.constLast().id);
        ASSERT_NE(chip, nullptr);
        const auto [left, right] = shownSpan(*strip, chip);
        EXPECT_TRUE(inView(*strip, chip)) << left << "–" << right << " of " << strip->viewport()->width();
    }
    TabStrip* strip = sidebar.strip();
    // Jumps from one end to the other, then to the middle and back, so the strip has to scroll in
    // both directions.
    for (const int index : {0, 11, 5, 0}) {
        SCOPED_TRACE(index);
        store->setSelection(tabs[index].id);
        test::drainEvents();
        EXPECT_TRUE(inView(*strip, strip->chip(tabs[index].id)));
    }
    // The last chip, selected, takes a long title as its page loads.
    store->setSelection(tabs.constLast().id);
    test::drainEvents();
    store->updateBrowserTab(tabs.constLast().id, QUrl(QStringLiteral("https://example.com/")),
                            QStringLiteral("A page whose title is much longer than the chip can show"));
    test::drainEvents();
    EXPECT_TRUE(inView(*strip, strip->chip(tabs.constLast().id)));
}

// A vertical wheel over the strip scrolls it along; once the person has
// scrolled, a change of the row does not pull the strip back.
TEST_F(StripTest, AVerticalWheelScrollsTheStrip) {
    const QList<WorkspaceTab> tabs = twelveTabs();
    store->setSelection(tabs.constFirst().id);
    TabStrip strip(*store);
    show(strip);
    QScrollBar* bar = strip.horizontalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    // Without some overflow the bar could not move, and the checks below would say nothing about
    // the wheel.
    ASSERT_GT(bar->maximum(), 0);
    // Over a chip, which leaves the wheel to the strip's viewport.
    const auto turn = [&](int degrees) {
        // The angle is given in eighths of a degree: 15 degrees is 120, one notch of a common
        // wheel, and a negative value turns towards the person.
        const QPointF at = strip.chip(tabs[1].id)->geometry().center();
        QWheelEvent wheel(at, strip.viewport()->mapToGlobal(at), QPoint(), QPoint(0, degrees * 8), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip.viewport(), &wheel);
    };
    turn(-15);
    const int down = bar->value();
    EXPECT_GT(down, 0) << "turning down scrolls to the later tabs";
    turn(15);
    EXPECT_LT(bar->value(), down);
    turn(-15);
    turn(-15);
    const int scrolled = bar->value();
    // The title belongs to the selected tab at the start of the row, the chip a strip that follows
    // its selection would scroll back to.
    store->updateBrowserTab(tabs[0].id, QUrl(QStringLiteral("https://example.com/")),
                            QStringLiteral("A page whose title is much longer than the chip can show"));
    EXPECT_EQ(bar->value(), scrolled);
}

// One file of the two is refused, yet the drop as a whole is accepted; the refusal shows only in
// the store's saveError().
TEST_F(StripTest, DroppedFilesOpenInOrderAndTheDropIsAcceptedEvenWhenOneIsRefused) {
    WorkspaceSidebar sidebar(*store, {});
    QMimeData mime;
    const QString folder = home.root();
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement, so an empty but real file is there to drop.
    QFile(folder + "/a.md").open(QIODevice::WriteOnly);
    QFile(folder + "/b.xls").open(QIODevice::WriteOnly);
    mime.setUrls({QUrl::fromLocalFile(folder + "/a.md"), QUrl::fromLocalFile(folder + "/b.xls")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&sidebar, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&sidebar, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(titles(*store), QStringList{"a.md"});
    EXPECT_TRUE(store->saveError().has_value());
}

// Fixes the symbol name for each kind, then checks that a resource exists for those names and for
// three more that stand for no kind of tab.
TEST(SymbolIcons, EveryKindAndControlHasABundledSymbol) {
    EXPECT_EQ(symbolForKind(Kind::browser), "globe");
    EXPECT_EQ(symbolForKind(Kind::editor), "doc.text");
    EXPECT_EQ(symbolForKind(Kind::command), "terminal");
    EXPECT_EQ(symbolForKind(Kind::slides), "rectangle.on.rectangle");
    EXPECT_EQ(symbolForKind(Kind::spreadsheet), "tablecells");
    EXPECT_EQ(symbolForKind(Kind::explorer), "folder");
    for (const char* name : {"globe", "doc.text", "terminal", "rectangle.on.rectangle", "tablecells", "folder",
                             "sidebar.trailing", "plus", "xmark"})
        EXPECT_TRUE(QFile::exists(symbolResourcePath(QString::fromLatin1(name)))) << name;
}

}  // namespace
}  // namespace orvel

/*
 * Checks how the registry behind a WorkspaceStore makes, reuses, demotes and drops what tabs run
 * on: browser pages, shells and document buffers. A test usually puts a tab in the store, asks the
 * registry for its runtime and then reads both sides, because eviction copies a page's address and
 * title into the stored tab. The order of requests and selections is part of each setup, as it
 * decides which page or shell is least recently used. A policy change is followed by an explicit
 * budget pass. Draft files have to be written before a buffer is first requested, since that is
 * when they are read.
 */
#include "TestDoubles.h"

#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/WorkspaceTabs/BrowserAutomation.h"
#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "TestEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// Members are built in this order, so the scoped home exists before the harness makes its store
// and outlives it on teardown. The two references point into the harness and must stay declared
// below it.
class RuntimeRegistryTest : public ::testing::Test {
protected:
    ScopedHome home;
    StoreHarness harness;
    WorkspaceStore& store = *harness;
    RuntimeRegistry& registry = harness->runtimes();

    // Title and address both come from n, so pages can be told apart: 1 gives "Tab 1" and a path
    // ending in /page/1. The tab is not yet in the store.
    WorkspaceTab browserTab(int n) {
        WorkspaceTab tab = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("Tab %1").arg(n));
        tab.urlString = QStringLiteral("http://127.0.0.1:8/page/%1").arg(n);
        return tab;
    }

    // Adds and selects the tab, then shows its page as the browser view would.
    FakeWebPage& openBrowser(const WorkspaceTab& tab) {
        // The store must hold the tab first, because the next line dereferences the stored copy.
        store.addTab(tab);
        // The cast relies on the harness's factory making FakeWebPage objects. This local pointer
        // ends with the function, so the returned reference is good only while another owner keeps
        // the page.
        auto page = std::static_pointer_cast<FakeWebPage>(registry.page(*store.tab(tab.id)));
        // Differs from the tab's own title on purpose: finding it in the stored tab later proves
        // it was copied from the page.
        page->currentTitle = QStringLiteral("Title of ") + tab.title;
        return *page;
    }
};

TEST_F(RuntimeRegistryTest, SeventhBrowserTabEvictsTheLeastRecentlyUsedAndItsAddressIsKept) {
    QList<WorkspaceTab> tabs;
    for (int n = 1; n <= 7; ++n) {
        tabs.append(browserTab(n));
        openBrowser(tabs.last());
    }
    // Under the starting policy six pages may live. The seventh request pushes out page 1, the one
    // asked for longest ago.
    EXPECT_EQ(registry.livePageCount(), 6);
    EXPECT_FALSE(registry.existingPage(tabs[0].id));
    // Read again from the store, because tabs[0] is a copy made before the eviction and still says
    // "Tab 1".
    const WorkspaceTab evicted = *store.tab(tabs[0].id);
    EXPECT_EQ(evicted.urlString, QStringLiteral("http://127.0.0.1:8/page/1"));
    EXPECT_EQ(evicted.title, QStringLiteral("Title of Tab 1"));
    EXPECT_TRUE(readSnapshotFile().contains("Title of Tab 1"));

    // Selecting it again makes a fresh page that loads the recorded address.
    store.setSelection(tabs[0].id);
    // Counted after the selection change, so the difference of one belongs to the page request
    // alone.
    const int madeBefore = int(harness.pages->made.size());
    auto page = std::static_pointer_cast<FakeWebPage>(registry.page(*store.tab(tabs[0].id)));
    EXPECT_EQ(int(harness.pages->made.size()), madeBefore + 1);
    EXPECT_EQ(page->loads, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:8/page/1"))});
    // Page 1 coming back would make seven, so another page has gone to make room.
    EXPECT_EQ(registry.livePageCount(), 6);
}

TEST_F(RuntimeRegistryTest, SixLivePagesLeaveTheTwoLeastRecentlyUsedWarm) {
    QList<WorkspaceTab> tabs;
    tabs.append(browserTab(1));
    openBrowser(tabs[0]);
    // The reference is taken while page 1 is hot and read again after it turns warm, so the
    // automation object has to survive that change.
    BrowserAutomation& automation = registry.automation(*store.tab(tabs[0].id));
    automation.refs.insert(QStringLiteral("e1"), QStringLiteral("#go"));
    automation.snapshotURL = QStringLiteral("http://127.0.0.1:8/page/1");
    for (int n = 2; n <= 6; ++n) {
        tabs.append(browserTab(n));
        openBrowser(tabs.last());
    }
    EXPECT_EQ(registry.livePageCount(), 6);
    // Of six live pages the two oldest, 1 and 2, are warm and 3 to 6 stay hot.
    EXPECT_EQ(registry.warmIDs(), (QSet<QUuid>{tabs[0].id, tabs[1].id}));
    // Turning warm stops a page's loading. Page 3 is still loading, which shows that page 1 did
    // not simply finish.
    EXPECT_FALSE(harness.livePage(tabs[0].id).loading);
    EXPECT_TRUE(harness.livePage(tabs[2].id).loading);
    // Element refs and the snapshot address go as well, so a ref such as e1 can't be used once its
    // page has been warm.
    EXPECT_TRUE(automation.refs.isEmpty());
    EXPECT_FALSE(automation.snapshotURL);

    // A warm page turns hot again when requested.
    registry.page(*store.tab(tabs[0].id));
    EXPECT_FALSE(registry.warmIDs().contains(tabs[0].id));
    // Page 1 left the warm set, yet the set still has two members: another page took its place.
    EXPECT_EQ(registry.warmIDs().size(), 2);
}

// Protection outweighs recency here: c was opened last and would survive by age, but it is neither
// selected nor controlled.
TEST_F(RuntimeRegistryTest, CriticalPressureKeepsTheSelectedAndTheControlledPagesOnly) {
    const WorkspaceTab a = browserTab(1), b = browserTab(2), c = browserTab(3);
    openBrowser(a);
    openBrowser(b);
    openBrowser(c);
    store.setControlledBrowserTab(a.id);
    // Opening c had selected it. Moving the selection to b is what leaves c without protection.
    store.setSelection(b.id);
    registry.setPolicy(BrowserRuntimePolicy::memoryCritical);
    registry.enforceBrowserBudget(false);
    EXPECT_EQ(registry.livePageCount(), 2);
    EXPECT_TRUE(registry.existingPage(a.id));
    EXPECT_TRUE(registry.existingPage(b.id));
    EXPECT_FALSE(registry.existingPage(c.id));
}

TEST_F(RuntimeRegistryTest, PageMadeForAnUnprotectedTabIsNotEvictedByItsOwnRequest) {
    const WorkspaceTab a = browserTab(1), b = browserTab(2), c = browserTab(3);
    openBrowser(a);
    openBrowser(b);
    store.setControlledBrowserTab(a.id);
    store.addTab(c);
    // Adding c selected it, so the selection goes back to b before c's page is requested.
    // Otherwise c would be protected and the test would prove nothing.
    store.setSelection(b.id);
    registry.setPolicy(BrowserRuntimePolicy::memoryCritical);
    registry.enforceBrowserBudget(false);

    const auto page = registry.page(*store.tab(c.id));
    // The request is exempt from evicting its own result. Without that the caller would hold a
    // page that the registry had already let go.
    EXPECT_EQ(registry.existingPage(c.id), page);
    EXPECT_EQ(store.tab(c.id)->urlString, c.urlString);
    // The next pass brings the budget back.
    registry.enforceBrowserBudget(false);
    // The exemption ends with the request: c is still unprotected, so an ordinary pass removes its
    // page and leaves the stored address alone.
    EXPECT_FALSE(registry.existingPage(c.id));
    EXPECT_EQ(store.tab(c.id)->urlString, c.urlString);
}

TEST_F(RuntimeRegistryTest, EvictingAPageThatNeverReachedAnAddressKeepsTheStoredAddress) {
    QList<WorkspaceTab> tabs;
    for (int n = 1; n <= 7; ++n) {
        tabs.append(browserTab(n));
        FakeWebPage& page = openBrowser(tabs.last());
        if (n == 1) {
            // openBrowser has already set a title, so both values are emptied to look like a page
            // that has not arrived anywhere.
            page.currentURL = QUrl();  // still resolving its first address
            page.currentTitle.clear();
        }
    }
    ASSERT_FALSE(registry.existingPage(tabs[0].id));
    // The whole tab is compared: neither the empty address nor the empty title may overwrite what
    // was stored.
    EXPECT_EQ(*store.tab(tabs[0].id), tabs[0]);
}

TEST_F(RuntimeRegistryTest, OnlyWebAddressesAreLoadedIntoAPage) {
    struct Case {
        const char* address;
        bool loads;
    };
    // Schemes match in either case, "about" is accepted for the blank page but not for config, and
    // a web scheme with no host is refused along with text that is not an address.
    const Case cases[] = {
        {"http://127.0.0.1:8/a", true},   {"https://example.com/", true},
        {"about:blank", true},            {"HTTPS://EXAMPLE.COM/", true},
        {"file:///etc/passwd", false},    {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false}, {"ftp://example.com/", false},
        {"about:config", false},          {"orvel-computer://x", false},
        {"http://", false},               {"not a url", false},
    };
    for (const Case& c : cases) {
        WorkspaceTab tab = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("t"));
        tab.urlString = QString::fromUtf8(c.address);
        store.addTab(tab);
        // A refused address still gets a page, just with nothing loaded into it. Twelve rows
        // exceed the six live pages, so earlier ones are evicted on the way while this pointer
        // keeps the current one.
        auto page = std::static_pointer_cast<FakeWebPage>(registry.page(tab));
        EXPECT_EQ(!page->loads.isEmpty(), c.loads) << c.address;
    }
}

TEST_F(RuntimeRegistryTest, FifthShellStopsTheLeastRecentlyUsedAndARequestRestartsIt) {
    QList<WorkspaceTab> tabs;
    for (int n = 1; n <= 5; ++n) {
        tabs.append(makeTab(WorkspaceTab::Kind::command, QStringLiteral("sh%1").arg(n)));
        store.addTab(tabs.last());
        // Each request starts a shell, and the fifth goes over the limit of four, so sh1 is
        // stopped. The marker output added below shows later that its text was kept.
        CommandRuntime& runtime = registry.commandRuntime(tabs.last());
        runtime.appendOutput(QStringLiteral("$ ls\n"));
        EXPECT_TRUE(runtime.hasProcess());
    }
    CommandRuntime* first = registry.existingCommandRuntime(tabs[0].id);
    ASSERT_TRUE(first);
    // Unlike an evicted page, a stopped shell keeps its runtime object and its output; the process
    // alone is gone.
    EXPECT_FALSE(first->hasProcess());
    // The shell shows its folder when it starts; the tab has none, so home.
    EXPECT_EQ(first->output(), QDir::homePath() + QString::fromUtf8("\n$ ls\n\n— shell stopped —\n"));
    EXPECT_EQ(registry.commandOrder().size(), RuntimeRegistry::commandCap);

    CommandRuntime& again = registry.commandRuntime(tabs[0]);
    // The same object is restarted, so references to it held elsewhere stay valid and the new
    // output follows the old.
    EXPECT_EQ(&again, first);
    EXPECT_TRUE(again.hasProcess());
    EXPECT_TRUE(again.output().endsWith(QString::fromUtf8("— shell started —\n")));
    // Restarting sh1 makes five running shells again, and now sh2 is the oldest, so it is stopped.
    EXPECT_FALSE(registry.existingCommandRuntime(tabs[1].id)->hasProcess());
}

TEST_F(RuntimeRegistryTest, ShellFolderReachesTheStoredTabWithNoPanelShown) {
    // The space and the non-ASCII quotes check that the path survives both shell quoting and the
    // report back from the shell.
    const QString folder = home.root() + QStringLiteral("/agent «cd»");
    ASSERT_TRUE(QDir().mkpath(folder));
    WorkspaceTab tab = makeTab(WorkspaceTab::Kind::command, QStringLiteral("home"));
    tab.cwd = QDir::homePath();
    store.addTab(tab);
    CommandRuntime& runtime = registry.commandRuntime(tab);
    ASSERT_EQ(runtime.run(QStringLiteral("cd '%1'").arg(folder)), CommandRuntime::RunResult::Sent);
    // Ends when the shell reports back; the guard only keeps a broken shell
    // from hanging the suite.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime.isBusy(); }, 60'000)) << runtime.output().toStdString();
    // The folder goes into cwd in full, and its last part becomes the title, replacing "home".
    EXPECT_EQ(store.tab(tab.id)->cwd, folder);
    EXPECT_EQ(store.tab(tab.id)->title, QStringLiteral("agent «cd»"));
    // Compared as UTF-8 bytes, so the snapshot has to hold these characters unescaped.
    EXPECT_TRUE(readSnapshotFile().contains(QStringLiteral("agent «cd»").toUtf8())) << readSnapshotFile().toStdString();
}

TEST_F(RuntimeRegistryTest, UnsavedWorkFollowsEachKindsRule) {
    struct Case {
        const char* name;
        std::function<void(SpreadsheetBuffer&)> change;
        bool expected;
    };
    // An untitled workbook needs two things to count: the dirty mark and a difference from a blank
    // one. A cell filled and then undone or cleared leaves nothing to lose, and an added sheet
    // does not count once the mark is off. The far cell is the last one an xlsx sheet can have.
    const Case cases[] = {
        {"blank untitled workbook", [](SpreadsheetBuffer&) {}, false},
        {"sheet renamed sheet1", [](SpreadsheetBuffer& b) { b.renameActiveSheet(QStringLiteral("sheet1")); }, true},
        {"a cell filled", [](SpreadsheetBuffer& b) { b.setCellText(1, 1, QStringLiteral("x")); }, true},
        {"a far cell filled", [](SpreadsheetBuffer& b) { b.setCellText(1048576, 16384, QStringLiteral("1")); }, true},
        {"a second sheet", [](SpreadsheetBuffer& b) { b.addSheet(); }, true},
        {"a cell filled and undone", [](SpreadsheetBuffer& b) { b.setCellText(2, 2, QStringLiteral("x")); b.undo(); }, false},
        {"a cell filled and cleared", [](SpreadsheetBuffer& b) { b.setCellText(2, 2, QStringLiteral("x")); b.clearRange(1, 5, 1, 5); }, false},
        {"not dirty", [](SpreadsheetBuffer& b) { b.addSheet(); b.setIsDirty(false); }, false},
    };
    for (const Case& c : cases) {
        WorkspaceTab tab = makeTab(WorkspaceTab::Kind::spreadsheet, QStringLiteral("Untitled Sheet"));
        tab.isUntitled = true;
        store.addTab(tab);
        SpreadsheetBuffer& buffer = registry.spreadsheetBuffer(tab);
        c.change(buffer);
        EXPECT_EQ(registry.hasUnsavedWork(tab.id), c.expected) << c.name;
    }

    WorkspaceTab editor = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("Untitled"));
    editor.isUntitled = true;
    // With no buffer made there is nothing to ask, and the answer is false rather than a failure.
    EXPECT_FALSE(registry.hasUnsavedWork(editor.id)) << "document never shown";
    registry.editorBuffer(editor);
    EXPECT_FALSE(registry.hasUnsavedWork(editor.id)) << "empty untitled text";
    writeFile(draftTextURL(editor.id), "draft");
    WorkspaceTab drafted = editor;
    // A fresh id is needed because the registry returns the existing buffer for a known id, and
    // that one was made before the draft was written.
    drafted.id = QUuid::createUuid();
    writeFile(draftTextURL(drafted.id), "draft");
    EXPECT_EQ(registry.editorBuffer(drafted).text(), QStringLiteral("draft"));
    EXPECT_TRUE(registry.hasUnsavedWork(drafted.id)) << "untitled text";

    WorkspaceTab deck = makeTab(WorkspaceTab::Kind::slides, QStringLiteral("Untitled Deck"));
    deck.isUntitled = true;
    writeFile(draftTextURL(deck.id), "  \n ");
    // The comma makes the buffer first and then asks about it. A draft of nothing but white space
    // counts as blank.
    EXPECT_FALSE((registry.slidesBuffer(deck), registry.hasUnsavedWork(deck.id))) << "blank deck text";

    const WorkspaceTab browser = browserTab(1);
    openBrowser(browser);
    EXPECT_FALSE(registry.hasUnsavedWork(browser.id));
}

TEST_F(RuntimeRegistryTest, ReleaseDeletesBothDraftsForAnyKindOfTab) {
    for (WorkspaceTab::Kind kind : {WorkspaceTab::Kind::browser, WorkspaceTab::Kind::editor,
                                    WorkspaceTab::Kind::spreadsheet, WorkspaceTab::Kind::command}) {
        const QUuid id = QUuid::createUuid();
        writeFile(draftTextURL(id), "text");
        // The content doesn't matter, since this test makes no spreadsheet buffer to read it.
        writeFile(draftSpreadsheetURL(id), "PK");
        WorkspaceTab tab = makeTab(kind, QStringLiteral("t"));
        tab.id = id;
        tab.isUntitled = true;
        // Just the editor round has a buffer, so the other rounds show that release removes the
        // files even when no buffer was made.
        if (kind == WorkspaceTab::Kind::editor)
            registry.editorBuffer(tab);
        registry.release(id);
        EXPECT_FALSE(QFileInfo::exists(draftTextURL(id))) << kindText(kind).toStdString();
        EXPECT_FALSE(QFileInfo::exists(draftSpreadsheetURL(id))) << kindText(kind).toStdString();
        EXPECT_FALSE(registry.existingEditorBuffer(id));
    }
}

TEST_F(RuntimeRegistryTest, ScopedAccessStartsTheNewBeforeStoppingTheOldAndARefusalChangesNothing) {
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(registry.beginScopedAccess(id, QUrl::fromLocalFile(QStringLiteral("/tmp/a.md"))));
    ASSERT_TRUE(registry.beginScopedAccess(id, QUrl::fromLocalFile(QStringLiteral("/tmp/b.md"))));
    // Starting b before stopping a means there is no moment without access, and a refused start
    // can leave the old one in force.
    EXPECT_EQ(harness.access->log,
              (QStringList{QStringLiteral("start /tmp/a.md"), QStringLiteral("start /tmp/b.md"),
                           QStringLiteral("stop /tmp/a.md")}));

    harness.access->refuse = true;
    harness.access->log.clear();
    EXPECT_FALSE(registry.beginScopedAccess(id, QUrl::fromLocalFile(QStringLiteral("/tmp/c.md"))));
    // One failed start and no stop: b's access was not touched.
    EXPECT_EQ(harness.access->log, QStringList{QStringLiteral("start /tmp/c.md")});
    EXPECT_EQ(registry.scope(id), QUrl::fromLocalFile(QStringLiteral("/tmp/b.md")));

    harness.access->log.clear();
    // Release ends the access still held, which is b's, since c was refused.
    registry.release(id);
    EXPECT_EQ(harness.access->log, QStringList{QStringLiteral("stop /tmp/b.md")});
    EXPECT_FALSE(registry.scope(id));
}

TEST_F(RuntimeRegistryTest, SelectionRunsOneBudgetPassOnlyWhenItChanges) {
    const WorkspaceTab a = browserTab(1), b = browserTab(2);
    store.addTab(a);
    store.addTab(b);
    // Taken after both adds, so passes they may cause are not counted. Adding b last also left it
    // selected, which makes the next call a change to the same value.
    int passes = registry.budgetPasses();
    store.setSelection(b.id);
    EXPECT_EQ(registry.budgetPasses(), passes);
    store.setSelection(a.id);
    EXPECT_EQ(registry.budgetPasses(), passes + 1);
}

TEST_F(RuntimeRegistryTest, UntitledBuffersStartFromTheirDraftAndFileBuffersLoadLater) {
    WorkspaceTab untitled = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("Untitled"));
    untitled.isUntitled = true;
    EXPECT_EQ(registry.editorBuffer(untitled).text(), QString());
    // Untitled text needs no file, so it is loaded at once, without running events; with no draft
    // it is empty.
    EXPECT_TRUE(registry.editorBuffer(untitled).isLoaded());

    const QString path = home.root() + QStringLiteral("/notes.txt");
    writeFile(path, "on disk");
    WorkspaceTab file = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("notes.txt"));
    file.filePath = path;
    EditorBuffer& buffer = registry.editorBuffer(file);
    EXPECT_FALSE(buffer.isLoaded());
    // Asking again during the load returns the same buffer, so a caller can keep its reference.
    EXPECT_EQ(&registry.editorBuffer(file), &buffer);
    // The file is read when events run, which is why the unloaded state is checked above this
    // line.
    drainEvents();
    EXPECT_TRUE(buffer.isLoaded());
    EXPECT_EQ(buffer.text(), QStringLiteral("on disk"));
    // Filling the buffer from its file doesn't count as an edit.
    EXPECT_FALSE(buffer.isDirty());
}

}  // namespace

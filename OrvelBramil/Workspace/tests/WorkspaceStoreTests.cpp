/*
 * Runs a whole WorkspaceStore on the fakes from TestDoubles.h and checks its tabs, selection,
 * signals and the files it leaves. A store reads the snapshot as it is built, so a test puts its
 * home folder and any prepared file in place first and creates the harness afterwards. Restarting
 * the harness destroys the store and builds a new one over the same files, which is how the tests
 * tell what reached the disk from what was merely in memory.
 */
#include "TestDoubles.h"

#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/Workspace/WorkspaceSnapshot.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// Fills the four places in a single arg call, so a percent sign in a title is not taken for a
// place to fill. The text goes in unescaped and must not contain quotes or backslashes.
QString tabObject(const char* id, const char* kind, const char* title, bool untitled = false) {
    return QStringLiteral(R"({"id":"%1","kind":"%2","title":"%3","isUntitled":%4})")
        .arg(QLatin1String(id), QLatin1String(kind), QLatin1String(title),
             untitled ? QStringLiteral("true") : QStringLiteral("false"));
}

constexpr const char* kA = "AAAAAAAA-0000-4000-8000-000000000001";
constexpr const char* kB = "AAAAAAAA-0000-4000-8000-000000000002";
constexpr const char* kC = "AAAAAAAA-0000-4000-8000-000000000003";

// Accepts the text without braces, and gives a null id if it cannot be parsed.
QUuid uuid(const char* text) { return QUuid::fromString(QLatin1String(text)); }

// Keeps the tab order, so one list comparison checks both which tabs are left and where they
// stand.
QStringList titles(const WorkspaceStore& store) {
    QStringList result;
    for (const WorkspaceTab& tab : store.tabs())
        result.append(tab.title);
    return result;
}

class WorkspaceStoreTest : public ::testing::Test {
protected:
    // As a member it is built before the test body and destroyed after it, so it outlives the
    // harnesses a test creates.
    ScopedHome home;

    // A store restarted over the given file.
    std::unique_ptr<StoreHarness> restoreFrom(const QString& json) {
        // Must come before the harness, whose store reads the file while it is being built.
        writeSnapshotFile(json.toUtf8());
        return std::make_unique<StoreHarness>();
    }

    // A fresh store with browser tabs titled as given, each selected in turn.
    std::unique_ptr<StoreHarness> storeWith(const QStringList& names) {
        auto harness = std::make_unique<StoreHarness>();
        // Adding a tab also selects it and shows the column, so the last name ends up selected.
        for (const QString& name : names)
            (*harness)->addTab(makeTab(WorkspaceTab::Kind::browser, name));
        return harness;
    }
};

TEST_F(WorkspaceStoreTest, FirstStartIsEmptyHiddenAndUnselected) {
    StoreHarness harness;
    EXPECT_TRUE(harness->tabs().isEmpty());
    EXPECT_FALSE(harness->isPresented());
    EXPECT_FALSE(harness->selection());
    EXPECT_FALSE(QFileInfo::exists(workspaceSnapshotURL())) << "start-up writes nothing";
    // Start-up does create the drafts folder, even though it writes no snapshot.
    EXPECT_TRUE(QFileInfo(draftsDirectory()).isDir());
}

TEST_F(WorkspaceStoreTest, RestoreCases) {
    struct Case {
        const char* name;
        QString json;
        bool presented;
        std::optional<QUuid> selection;
        int tabs;
    };
    // An empty workspace is never restored as shown, and a missing selection falls to the last
    // tab, kB here. A selection that names no tab stays as it is and is not moved to a tab that
    // exists.
    const Case cases[] = {
        {"presented but no tabs restores hidden", R"({"isPresented":true,"tabs":[]})", false, std::nullopt, 0},
        {"no selection selects the last tab",
         QStringLiteral(R"({"isPresented":true,"tabs":[%1,%2]})")
             .arg(tabObject(kA, "browser", "a"), tabObject(kB, "command", "b")),
         true, uuid(kB), 2},
        {"a selection naming no tab is kept",
         QStringLiteral(R"({"isPresented":false,"selection":"%1","tabs":[%2]})")
             .arg(QLatin1String(kC), tabObject(kA, "browser", "a")),
         false, uuid(kC), 1},
        {"unparsable file starts empty", QStringLiteral("{\"isPresented\":tru"), false, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        auto harness = restoreFrom(c.json);
        EXPECT_EQ((*harness)->isPresented(), c.presented) << c.name;
        EXPECT_EQ((*harness)->selection(), c.selection) << c.name;
        EXPECT_EQ((*harness)->tabs().size(), c.tabs) << c.name;
        // For the unparsable case this also shows that the damaged bytes stay in place although
        // the store starts empty.
        EXPECT_EQ(readSnapshotFile(), c.json.toUtf8()) << c.name << ": start-up must not rewrite the file";
    }
}

TEST_F(WorkspaceStoreTest, UnreadableTabIsSkippedAndTheFileKeptAsideBeforeAnyWrite) {
    // The middle tab has a kind the reader does not know, while the tabs on both sides of it are
    // readable.
    const QString json = QStringLiteral(R"({"isPresented":true,"selection":"%1","tabs":[%2,%3,%4]})")
                             .arg(QLatin1String(kA), tabObject(kA, "editor", "Untitled", true),
                                  tabObject(kB, "Notebook", "From a newer release", true),
                                  tabObject(kC, "command", "home"));
    auto harness = restoreFrom(json);
    // The first star reaches the harness through its pointer, the second is the harness's own
    // operator and gives the store.
    WorkspaceStore& store = **harness;
    EXPECT_EQ(titles(store), (QStringList{QStringLiteral("Untitled"), QStringLiteral("home")}));
    EXPECT_EQ(store.selection(), uuid(kA));
    EXPECT_TRUE(store.isPresented());

    // Has to stop the test on failure, because the optional is dereferenced right after it.
    ASSERT_TRUE(store.unreadableSnapshotCopy());
    QFile copy(*store.unreadableSnapshotCopy());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy is the whole original file byte for byte, not just the tab that could not be read.
    EXPECT_EQ(copy.readAll(), json.toUtf8());
    EXPECT_TRUE(copy.fileName().startsWith(appSupportDirectory() + QStringLiteral("/workspace.unreadable-")));

    // The next write drops the unreadable tab from "workspace.json" only.
    store.newBrowserTab();
    EXPECT_FALSE(readSnapshotFile().contains("Notebook"));
    EXPECT_TRUE(QFileInfo::exists(*store.unreadableSnapshotCopy()));

    // A second start over a readable file keeps no further copy.
    const int asideFiles = int(QDir(appSupportDirectory()).entryList({QStringLiteral("workspace.unreadable-*")}).size());
    // Destroys the store that the reference above points to, so from here on the new one is
    // reached through the harness.
    harness->restart();
    EXPECT_FALSE((*harness)->unreadableSnapshotCopy());
    EXPECT_EQ(QDir(appSupportDirectory()).entryList({QStringLiteral("workspace.unreadable-*")}).size(), asideFiles);
}

TEST_F(WorkspaceStoreTest, WholeFileUnreadableIsKeptAsideAndAnEmptyOneIsNot) {
    // This is valid JSON, but "tabs" is a string, so not even the salvaging reader can keep a part
    // of it.
    auto harness = restoreFrom(QStringLiteral(R"({"isPresented":true,"tabs":"nope"})"));
    EXPECT_TRUE((*harness)->tabs().isEmpty());
    EXPECT_TRUE((*harness)->unreadableSnapshotCopy());
    // An empty file holds nothing that could be lost, so no copy is made of it.
    auto empty = restoreFrom(QString());
    EXPECT_FALSE((*empty)->unreadableSnapshotCopy());
}

TEST_F(WorkspaceStoreTest, SnapshotSurvivesARestart) {
    StoreHarness harness;
    harness->newBrowserTab();
    harness->newCommandTab();
    WorkspaceTab doc = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("Untitled"));
    doc.isUntitled = true;
    doc.prefersMarkdown = true;
    harness->addTab(doc);
    // A restore without a selection would pick the last tab, so choosing the first proves that the
    // selection itself was stored.
    harness->setSelection(harness->tabs().first().id);
    harness->saveSnapshot();
    // A copy of the list, needed because the restart destroys the store it came from.
    const QList<WorkspaceTab> before = harness->tabs();
    harness.restart();
    EXPECT_EQ(harness->tabs(), before);
    EXPECT_EQ(harness->selection(), before.first().id);
    EXPECT_TRUE(harness->isPresented());
}

TEST_F(WorkspaceStoreTest, AnEditNotYetDraftedSurvivesAQuitButNotClosingItsTab) {
    StoreHarness harness;
    QList<WorkspaceTab> tabs;
    for (const auto& [kind, title] : {std::pair{WorkspaceTab::Kind::editor, "Kept"},
                                      std::pair{WorkspaceTab::Kind::slides, "Deck"},
                                      std::pair{WorkspaceTab::Kind::editor, "Closed"}}) {
        WorkspaceTab tab = makeTab(kind, QString::fromLatin1(title));
        tab.isUntitled = true;
        tabs.append(tab);
        harness->addTab(tab);
    }
    const QString words = QStringLiteral("typed just before quitting");
    const QString deck = QStringLiteral(R"({"name":"Talk"})");
    harness->runtimes().editorBuffer(tabs[0]).updateText(words, false);
    harness->runtimes().slidesBuffer(tabs[1]).updateJSON(deck, false);
    harness->runtimes().editorBuffer(tabs[2]).updateText(QStringLiteral("thrown away"), false);
    // Closed before the save and the restart, so neither of them may bring this text back as a
    // draft.
    harness->closeTab(tabs[2].id);
    harness->saveSnapshot();
    for (const WorkspaceTab& tab : tabs)
        EXPECT_FALSE(QFileInfo::exists(draftTextURL(tab.id))) << "the delay is not over yet";

    // No draft file existed up to this point, so the text found below must have been written while
    // the old store was being shut down.
    harness.restart();
    EXPECT_EQ(titles(*harness), (QStringList{QStringLiteral("Kept"), QStringLiteral("Deck")}));
    // The buffer belongs to the new store and is made from the restored tab, so its text can come
    // only from the draft.
    const EditorBuffer& kept = harness->runtimes().editorBuffer(*harness->tab(tabs[0].id));
    EXPECT_EQ(kept.text(), words);
    // A restored draft still counts as unsaved, since the text has not been saved to a file of the
    // user's.
    EXPECT_TRUE(kept.hasUnsavedChanges());
    EXPECT_EQ(harness->runtimes().slidesBuffer(*harness->tab(tabs[1].id)).json(), deck);
    EXPECT_FALSE(QFileInfo::exists(draftTextURL(tabs[2].id)));
}

TEST_F(WorkspaceStoreTest, UniqueUntitledTitleReusesAFreedNumberAndIgnoresSavedTabs) {
    StoreHarness harness;
    QList<QUuid> ids;
    for (int i = 0; i < 3; ++i) {
        // Each title is asked for after the earlier tabs were added, which gives Untitled,
        // Untitled 2 and Untitled 3 in turn.
        WorkspaceTab tab = makeTab(WorkspaceTab::Kind::editor, harness->uniqueUntitledTitle(QStringLiteral("Untitled")));
        tab.isUntitled = true;
        harness->addTab(tab);
        ids.append(tab.id);
    }
    EXPECT_EQ(titles(*harness), (QStringList{"Untitled", "Untitled 2", "Untitled 3"}));
    // Frees number 2 while 3 is still in use, so the next title fills the gap instead of going on
    // to 4.
    harness->closeTab(ids[1]);
    EXPECT_EQ(harness->uniqueUntitledTitle(QStringLiteral("Untitled")), QStringLiteral("Untitled 2"));
    // Titles are compared with letter case, so the lower-case name is still free and gets no
    // number.
    EXPECT_EQ(harness->uniqueUntitledTitle(QStringLiteral("untitled")), QStringLiteral("untitled"));

    // Comes before the second harness so that its store starts without the tabs of the first one.
    ScopedHome otherHome;
    StoreHarness other;
    WorkspaceTab saved = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("Untitled"));
    // With a file path, and not marked as untitled, the tab does not take up the name.
    saved.filePath = QStringLiteral("/tmp/Untitled");
    other->addTab(saved);
    EXPECT_EQ(other->uniqueUntitledTitle(QStringLiteral("Untitled")), QStringLiteral("Untitled"));
}

TEST_F(WorkspaceStoreTest, ClosingTheSelectedTabSelectsTheLastRemainingOne) {
    auto harness = storeWith({"A", "B", "C"});
    WorkspaceStore& store = **harness;
    // The ids are copied out first because positions in the list shift with each closed tab.
    const QUuid a = store.tabs()[0].id, b = store.tabs()[1].id, c = store.tabs()[2].id;
    store.setSelection(b);
    store.closeTab(b);
    EXPECT_EQ(store.selection(), c);
    store.closeTab(c);
    EXPECT_EQ(store.selection(), a);
    store.closeTab(a);
    EXPECT_FALSE(store.selection());
    EXPECT_FALSE(store.isPresented());
    // Closing the last tab is written too, and leaves a hidden workspace with no selection member.
    EXPECT_EQ(readSnapshotFile(), QByteArray(R"({"isPresented":false,"tabs":[]})"));
}

TEST_F(WorkspaceStoreTest, ClosingTheControlledBrowserTabClearsControl) {
    auto harness = storeWith({"A", "B"});
    WorkspaceStore& store = **harness;
    const QUuid a = store.tabs()[0].id;
    // The last tab added, B, is the selected one, so control is held here by a tab that is not
    // selected.
    store.setControlledBrowserTab(a);
    EXPECT_TRUE(store.isAgentControlled(a));
    store.closeTab(a);
    EXPECT_FALSE(store.controlledBrowserTabID());
}

TEST_F(WorkspaceStoreTest, CloseOthersStopsAtTheFirstTabWithUnsavedWork) {
    StoreHarness harness;
    WorkspaceStore& store = *harness;
    QList<WorkspaceTab> tabs;
    for (const char* name : {"A", "B", "C", "D"}) {
        WorkspaceTab tab = makeTab(WorkspaceTab::Kind::editor, QString::fromLatin1(name));
        tab.isUntitled = true;
        tabs.append(tab);
        store.addTab(tab);
    }
    // The draft must be on disk before the buffer is asked for, because the new buffer takes its
    // text from there.
    writeFile(draftTextURL(tabs[2].id), "unsaved words");
    store.runtimes().editorBuffer(tabs[2]);
    store.runtimes().editorBuffer(tabs[0]);  // dirty but empty: nothing to lose

    // With B kept, A is closed, C stops the run because of its unsaved words, and D is not reached
    // even though it has nothing to lose.
    store.closeOtherTabs(tabs[1].id);
    EXPECT_EQ(titles(store), (QStringList{"B", "C", "D"}));
    // C is left open and marked as waiting for a decision about closing it.
    EXPECT_EQ(store.pendingCloseID(), tabs[2].id);
    // D was selected as the last tab added. The selection goes to the tab that was kept, not to
    // the one that stopped the run.
    EXPECT_EQ(store.selection(), tabs[1].id);
    EXPECT_TRUE(QFileInfo::exists(draftTextURL(tabs[2].id)));
}

TEST_F(WorkspaceStoreTest, MoveTabPutsTheMovedTabBeforeTheTarget) {
    struct Case {
        int moved;
        int target;
        bool moves;
        QStringList expected;
    };
    // The numbers are positions before the move. For 0 to 3, A is taken out and put in front of D,
    // giving B, C, A, D, so the moved tab does not become the last one.
    const Case cases[] = {
        {0, 2, true, {"B", "A", "C", "D"}},
        {3, 1, true, {"A", "D", "B", "C"}},
        {1, 0, true, {"B", "A", "C", "D"}},
        {0, 3, true, {"B", "C", "A", "D"}},
        {2, 2, false, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        // A new home for each case, or the store would restore the tabs of the case before and add
        // four more.
        ScopedHome caseHome;
        auto harness = storeWith({"A", "B", "C", "D"});
        WorkspaceStore& store = **harness;
        const QUuid selected = *store.selection();
        // Created after the tabs were added, because the watch reports only what happens from then
        // on, and the folder it watches must already exist.
        SnapshotWriteCounter writes;
        EXPECT_EQ(store.moveTab(store.tabs()[c.moved].id, store.tabs()[c.target].id), c.moves);
        EXPECT_EQ(titles(store), c.expected) << c.moved << "->" << c.target;
        // A move costs one write, and moving a tab onto itself costs none.
        EXPECT_EQ(writes.take(), c.moves ? 1 : 0);
        EXPECT_EQ(store.selection(), selected);
    }
    auto harness = storeWith({"A"});
    // A target that names no tab is refused as well.
    EXPECT_FALSE((*harness)->moveTab((*harness)->tabs()[0].id, QUuid::createUuid()));
}

TEST_F(WorkspaceStoreTest, DisplayTitleAddsTheFolderOnlyForSameNamedDocuments) {
    StoreHarness harness;
    WorkspaceTab work = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("Notes.md"));
    work.filePath = QStringLiteral("/home/a/Work/Notes.md");
    WorkspaceTab home2 = work;
    // The copy needs an id of its own, since the store tells tabs apart by id.
    home2.id = QUuid::createUuid();
    home2.filePath = QStringLiteral("/home/a/Home/Notes.md");
    // Has the same title but another kind, so it neither gets a folder in its own title nor counts
    // as a double of the two editors.
    WorkspaceTab sheet = makeTab(WorkspaceTab::Kind::spreadsheet, QStringLiteral("Notes.md"));
    sheet.filePath = QStringLiteral("/x/Notes.md");
    WorkspaceTab web1 = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("News"));
    WorkspaceTab web2 = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("News"));
    for (const auto& tab : {work, home2, sheet, web1, web2})
        harness->addTab(tab);
    EXPECT_EQ(harness->displayTitle(work), QStringLiteral("Work/Notes.md"));
    EXPECT_EQ(harness->displayTitle(home2), QStringLiteral("Home/Notes.md"));
    EXPECT_EQ(harness->displayTitle(sheet), QStringLiteral("Notes.md"));
    // Two browser tabs may share a title, as they have no file whose folder could tell them apart.
    EXPECT_EQ(harness->displayTitle(web1), QStringLiteral("News"));
}

TEST_F(WorkspaceStoreTest, DefaultDirectoryFollowsTheSelectedTab) {
    StoreHarness harness;
    EXPECT_EQ(harness->defaultDirectory(), QDir::homePath());
    harness->newBrowserTab();
    // A browser tab has no folder to offer, so the home folder is still used.
    EXPECT_EQ(harness->defaultDirectory(), QDir::homePath());
    harness->newExplorerTab(QStringLiteral("/tmp"));
    EXPECT_EQ(harness->defaultDirectory(), QStringLiteral("/tmp"));
    WorkspaceTab doc = makeTab(WorkspaceTab::Kind::slides, QStringLiteral("d.qdf.json"));
    doc.filePath = QStringLiteral("/srv/decks/d.qdf.json");
    harness->addTab(doc);
    // For a document it is the folder that holds the file.
    EXPECT_EQ(harness->defaultDirectory(), QStringLiteral("/srv/decks"));
    // A selection that names no tab is accepted, and the directory falls back to the home folder.
    harness->setSelection(QUuid::createUuid());
    EXPECT_EQ(harness->defaultDirectory(), QDir::homePath());
}

TEST_F(WorkspaceStoreTest, RevealShowsFilesAndFoldersOnly) {
    StoreHarness harness;
    WorkspaceTab doc = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("a.md"));
    doc.filePath = QStringLiteral("/tmp/a.md");
    harness->addTab(doc);
    harness->newExplorerTab(QStringLiteral("/tmp"));
    harness->newBrowserTab();
    const auto& tabs = harness->tabs();
    EXPECT_TRUE(harness->canRevealInFinder(tabs[0].id));
    EXPECT_TRUE(harness->canRevealInFinder(tabs[1].id));
    EXPECT_FALSE(harness->canRevealInFinder(tabs[2].id));
    for (const auto& tab : tabs)
        harness->revealInFinder(tab.id);
    // The loop also asked for the browser tab, which left no entry. The document is shown as a
    // file, and the explorer's folder is opened.
    EXPECT_EQ(harness.revealer->log, (QStringList{"file /tmp/a.md", "folder /tmp"}));
}

TEST_F(WorkspaceStoreTest, SignalsFireOnlyOnRealChanges) {
    StoreHarness harness;
    QSignalSpy tabsSpy(harness.store.get(), &WorkspaceStore::tabsChanged);
    QSignalSpy selectionSpy(harness.store.get(), &WorkspaceStore::selectionChanged);
    QSignalSpy presentedSpy(harness.store.get(), &WorkspaceStore::isPresentedChanged);
    // One call adds a tab, selects it and shows the column, so each signal fires exactly once.
    harness->newBrowserTab();
    EXPECT_EQ(tabsSpy.count(), 1);
    EXPECT_EQ(selectionSpy.count(), 1);
    EXPECT_EQ(presentedSpy.count(), 1);
    // A copy, so that putting it back replaces the tab with an equal value.
    const WorkspaceTab same = harness->tabs().first();
    harness->replaceTab(same);
    harness->setSelection(same.id);
    harness->setIsPresented(true);
    harness->setSaveError(std::nullopt);
    EXPECT_EQ(tabsSpy.count(), 1);
    EXPECT_EQ(selectionSpy.count(), 1);
    EXPECT_EQ(presentedSpy.count(), 1);
}

TEST_F(WorkspaceStoreTest, ShowingAndHidingTheColumnIsWritten) {
    auto harness = storeWith({"A"});
    // Starts counting after the tab was added, which had caused writes of its own.
    SnapshotWriteCounter writes;
    (*harness)->setIsPresented(false);
    EXPECT_EQ(writes.take(), 1);
    // Comparing the start is enough, because "isPresented" is the first key in the sorted output.
    EXPECT_TRUE(readSnapshotFile().startsWith(R"({"isPresented":false)"));
    (*harness)->setIsPresented(false);
    // The column is already hidden, so setting the same value again writes nothing.
    EXPECT_EQ(writes.take(), 0);
}

}  // namespace

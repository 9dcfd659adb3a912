/*
 * Drives a WorkspaceStore through its file, folder and tab calls and checks the tabs, selection,
 * refusal message and snapshot writes that follow. The fixture gives each test its own home folder
 * and a store reached through a harness, and helpers put real files, links, pipes and oddly named
 * entries on disk for the store to meet. Tests that count writes set up their counter after any
 * preparation, so only the calls under test are measured. Tests that restart the harness fetch the
 * store from it again before looking at what came back from the snapshot.
 */
#include "TestDoubles.h"

#include "RawFileNames.h"
#include "TestEnvironment.h"

#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"

#include <QDir>
#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// Expected both when a legacy workbook is the only file and when it sits among files that do open.
// The text holds a curly apostrophe, hence the UTF-8 decoding.
const QString kLegacyMessage =
    QString::fromUtf8("Legacy .xls files aren’t supported. Save as .xlsx or .csv and open that.");

class OpeningTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared: the store reference needs the harness and
    // the folder path needs the home, so both must stay above them. On teardown the harness goes
    // before the home folder.
    ScopedHome home;
    StoreHarness harness;
    // Bound once, when the fixture is built. A test that calls harness.restart() has to take
    // *harness anew and leave this reference alone.
    WorkspaceStore& store = *harness;
    QString folder = home.root() + QStringLiteral("/files");

    void SetUp() override { QDir().mkpath(folder); }

    // Returns the local URL of a file in the test folder and creates it with the content "x" if
    // nothing is there. Asking for one name twice therefore gives the same file, untouched the
    // second time.
    QUrl file(const QString& name) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!QFileInfo::exists(path))
            writeFile(path, "x");
        return QUrl::fromLocalFile(path);
    }
};

// Files are opened one at a time so that the selected tab is the one just made, and each is
// compared with its row.
TEST_F(OpeningTest, EachFileNameOpensTheRightKindOfTab) {
    struct Case {
        const char* name;
        WorkspaceTab::Kind kind;
        bool markdown;
    };
    // Letter case is ignored, and the .qdf part outranks the last suffix: "deck.qdf.json.txt" is
    // slides rather than text, and "deck.qdf.md" is slides with no markdown preference, while
    // "notes.MD" is an editor that prefers markdown.
    const Case cases[] = {
        {"Deck.QDF.JSON", WorkspaceTab::Kind::slides, false},
        {"deck.qdf.json.txt", WorkspaceTab::Kind::slides, false},
        {"deck.qdf.md", WorkspaceTab::Kind::slides, false},
        {"Book.XLSM", WorkspaceTab::Kind::spreadsheet, false},
        {"data.tsv", WorkspaceTab::Kind::spreadsheet, false},
        {"notes.MD", WorkspaceTab::Kind::editor, true},
        {"script.py", WorkspaceTab::Kind::editor, false},
    };
    for (const Case& c : cases) {
        const QUrl url = file(QString::fromLatin1(c.name));
        store.openFiles({url});
        const auto tab = store.selectedTab();
        // Stops here on an empty result, since the lines below dereference it.
        ASSERT_TRUE(tab) << c.name;
        EXPECT_EQ(tab->kind, c.kind) << c.name;
        EXPECT_EQ(tab->prefersMarkdown, c.markdown) << c.name;
        EXPECT_EQ(tab->title, QString::fromLatin1(c.name));
        EXPECT_EQ(tab->filePath, url.toLocalFile());
        EXPECT_FALSE(tab->isUntitled);
        EXPECT_EQ(store.runtimes().scope(tab->id), url) << c.name;
    }
    // Every name differs, so no row may reuse the tab of another: seven rows, seven tabs.
    EXPECT_EQ(store.tabs().size(), std::size(cases));
    EXPECT_TRUE(store.isPresented());
}

TEST_F(OpeningTest, LegacyWorkbookAloneMakesNoTabAndWritesNothing) {
    // The counter must exist before the call it measures. take() returns the writes since the
    // previous take(), which the step table further down depends on.
    SnapshotWriteCounter writes;
    store.openFiles({file(QStringLiteral("Old.XLS"))});
    EXPECT_TRUE(store.tabs().isEmpty());
    EXPECT_EQ(store.saveError(), kLegacyMessage);
    // A refusal leaves the workspace as it was: nothing selected, nothing brought on screen, only
    // the message set.
    EXPECT_FALSE(store.selection());
    EXPECT_FALSE(store.isPresented());
    EXPECT_EQ(writes.take(), 0);
}

// Covers a device, a pipe, a link to a device and a procfs entry. The last is reported by stat as
// a regular file of size 0, so refusing it takes more than a look at the file type.
TEST_F(OpeningTest, NonRegularFilesMakeNoTab) {
    const QString fifo = folder + QStringLiteral("/pipe");
    // Opening a pipe for reading blocks until a writer comes, so a store that tried to read this
    // one would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = folder + QStringLiteral("/notes.txt");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));
    for (const QString& path : {QStringLiteral("/dev/zero"), fifo, link, QStringLiteral("/proc/self/mountinfo")}) {
        store.openFiles({QUrl::fromLocalFile(path)});
        EXPECT_TRUE(store.tabs().isEmpty()) << path.toStdString();
        // The message names the path as it was given: for the link that is "notes.txt", not the
        // "zero" it leads to.
        EXPECT_EQ(store.saveError(),
                  QStringLiteral("\u201C%1\u201D isn\u2019t a regular file, so it can\u2019t be opened.")
                      .arg(QFileInfo(path).fileName()));
    }
}

// A workspace saved while a tab named a device or a FIFO (a link that changed
// its target since, say) starts, and the tab shows a refusal instead of
// reading forever.
TEST_F(OpeningTest, ARestoredTabOnANonRegularFileStillStarts) {
    const QString fifo = folder + QStringLiteral("/deck.qdf.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = folder + QStringLiteral("/notes.txt");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));
    // The snapshot is written by hand because openFiles would refuse both paths. The two-argument
    // arg() fills %1 and %2 in one pass, so a percent sign in the first path is not taken for a
    // placeholder. The paths go into the JSON unescaped and must hold no quotes or backslashes.
    writeSnapshotFile(QStringLiteral(R"({"isPresented":true,"selection":"AAAAAAAA-0000-4000-8000-000000000001","tabs":[)"
                                     R"({"id":"AAAAAAAA-0000-4000-8000-000000000001","kind":"editor","title":"notes.txt","isUntitled":false,"filePath":"%1"},)"
                                     R"({"id":"AAAAAAAA-0000-4000-8000-000000000002","kind":"slides","title":"deck","isUntitled":false,"filePath":"%2"}]})")
                          .arg(link, fifo)
                          .toUtf8());
    harness.restart();
    WorkspaceStore& restored = *harness;
    ASSERT_EQ(restored.tabs().size(), 2);
    EditorBuffer& editor = restored.runtimes().editorBuffer(restored.tabs()[0]);
    // Loading may already be over, and a spy set up after the signal would wait the full 30
    // seconds and fail, so the state is checked first.
    if (!editor.isLoaded()) {
        QSignalSpy loaded(&editor, &EditorBuffer::loadedChanged);
        ASSERT_TRUE(loaded.wait(30'000));
    }
    EXPECT_EQ(editor.loadError(), EditorBuffer::notRegularMessage());
    SlidesBuffer& deck = restored.runtimes().slidesBuffer(restored.tabs()[1]);
    // No signal is awaited for the deck; its refusal has to arrive within these two turns of the
    // event loop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(deck.loadError(), QStringLiteral("This item isn\u2019t a regular file, so it stays closed."));
}

// The refused b.xls leaves no gap: a.md is tab 0 and c.csv is tab 1. The message is set although
// the other files opened, and the whole list costs one snapshot write, not one per tab.
TEST_F(OpeningTest, MixedListOpensTheRestSelectsTheLastAndWritesOnce) {
    SnapshotWriteCounter writes;
    store.openFiles({file(QStringLiteral("a.md")), file(QStringLiteral("b.xls")), file(QStringLiteral("c.csv"))});
    ASSERT_EQ(store.tabs().size(), 2);
    EXPECT_EQ(store.tabs()[0].title, QStringLiteral("a.md"));
    EXPECT_EQ(store.tabs()[1].title, QStringLiteral("c.csv"));
    EXPECT_EQ(store.selection(), store.tabs()[1].id);
    EXPECT_EQ(store.saveError(), kLegacyMessage);
    EXPECT_EQ(writes.take(), 1);
}

// The target decides the kind and the stored path, the link only the title: link.md leads to
// real.csv, so the tab is a spreadsheet titled "link.md".
TEST_F(OpeningTest, SymbolicLinkOpensItsTargetUnderTheLinksName) {
    const QUrl real = file(QStringLiteral("real.csv"));
    const QString link = folder + QStringLiteral("/link.md");
    ASSERT_TRUE(QFile::link(real.toLocalFile(), link));
    store.openFiles({QUrl::fromLocalFile(link)});
    const auto tab = store.selectedTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->kind, WorkspaceTab::Kind::spreadsheet);
    EXPECT_EQ(tab->title, QStringLiteral("link.md"));
    EXPECT_EQ(tab->filePath, real.toLocalFile());

    // Moves the selection away, so that opening the target directly has to find the tab made
    // through the link and select it again. The count of two is that tab plus this browser tab.
    store.newBrowserTab();
    store.openFiles({real});
    EXPECT_EQ(store.selection(), tab->id);
    EXPECT_EQ(store.tabs().size(), 2);
}

// Names that are not UTF-8 all the way: a link so named, in a folder so
// named, to a file so named. The tab opens the file the link leads to, reads
// with the replacement mark, is stored with its bytes and opens the same file
// after a restart; such a folder is refused in its own words.
TEST_F(OpeningTest, ANameThatIsNotUtf8OpensTheFileOfItsBytesAndComesBackAfterARestart) {
    // The byte E9 followed by "t" is not valid UTF-8. The canonical path is used because the tab
    // stores the resolved target, which is compared byte for byte below.
    const QByteArray place = QFile::encodeName(QFileInfo(folder).canonicalFilePath()) + "/\xE9t\xE9";
    ASSERT_EQ(::mkdir(place.constData(), 0755), 0);
    const QByteArray target = place + "/caf\xE9.md";
    const QByteArray link = place + "/\xFFlien.md";
    ASSERT_TRUE(writeRawFile(target, "bytes"));
    // A decoy whose name holds the encoded replacement mark U+FFFD. Code that turned the bad byte
    // into that mark and then opened the result would read "other" instead of "bytes".
    ASSERT_TRUE(writeRawFile(place + "/caf\xEF\xBF\xBD.md", "other"));
    // The link's target is relative, so it resolves against the folder of the link.
    ASSERT_EQ(::symlink("caf\xE9.md", link.constData()), 0);

    const WorkspaceStore::FileOpening opening = store.openFile(QUrl::fromLocalFile(pathFromSystem(link)));
    ASSERT_TRUE(opening.tab) << opening.refusal.value_or(QString()).toStdString();
    // A copy, because it is compared with the restored tab after the restart.
    const WorkspaceTab tab = *store.tab(*opening.tab);
    EXPECT_EQ(systemPath(tab.filePath.value_or(QString())), target);
    EXPECT_EQ(tab.title, QStringLiteral("\uFFFDlien.md"));
    // The bad byte is saved as a lone surrogate, DC00 + E9 = DCE9, which keeps it apart from a
    // real replacement mark. Lower-casing makes the check indifferent to the case of the hex
    // digits.
    EXPECT_TRUE(readSnapshotFile().toLower().contains("caf\\udce9.md")) << readSnapshotFile().toStdString();

    const WorkspaceStore::FileOpening folderOpening = store.openFile(QUrl::fromLocalFile(pathFromSystem(place)));
    EXPECT_EQ(folderOpening.refusal, QStringLiteral("\u201C\uFFFDt\uFFFD\u201D is a folder, so it can\u2019t be opened in a tab."));

    harness.restart();
    WorkspaceStore& restored = *harness;
    ASSERT_EQ(restored.tabs().size(), 1);
    EXPECT_EQ(restored.tabs()[0].filePath, tab.filePath);
    EditorBuffer& editor = restored.runtimes().editorBuffer(restored.tabs()[0]);
    if (!editor.isLoaded()) {
        QSignalSpy loaded(&editor, &EditorBuffer::loadedChanged);
        ASSERT_TRUE(loaded.wait(30'000));
    }
    EXPECT_EQ(editor.loadError(), std::nullopt);
    EXPECT_EQ(editor.text(), QStringLiteral("bytes"));
    removeRawTree(place);
}

// An open file is matched by kind and path together. The editor tab has the right path but the
// wrong kind, and the untitled deck has the right kind and title but no file, so the first deck
// makes a third tab and the second finds that one.
TEST_F(OpeningTest, SameFileTwiceInOneCallGivesOneTabAndOtherKindsOrUntitledNeverMatch) {
    const QUrl deck = file(QStringLiteral("plan.qdf.json"));
    WorkspaceTab asText = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("plan.qdf.json"));
    asText.filePath = deck.toLocalFile();
    store.addTab(asText);
    WorkspaceTab untitled = makeTab(WorkspaceTab::Kind::slides, QStringLiteral("plan.qdf.json"));
    untitled.isUntitled = true;
    store.addTab(untitled);
    store.openFiles({deck, deck});
    ASSERT_EQ(store.tabs().size(), 3);
    EXPECT_EQ(store.tabs()[2].kind, WorkspaceTab::Kind::slides);
    EXPECT_EQ(store.selection(), store.tabs()[2].id);
}

// openFiles passes over folders, web addresses, empty URLs and an empty list without a message,
// whereas openFile on a folder returns a refusal text.
TEST_F(OpeningTest, OnlyFoldersOrNonFilesChangeNothing) {
    SnapshotWriteCounter writes;
    store.openFiles({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(home.root()),
                     QUrl(QStringLiteral("https://example.com/a.md")), QUrl()});
    store.openFiles({});
    EXPECT_TRUE(store.tabs().isEmpty());
    EXPECT_FALSE(store.isPresented());
    EXPECT_FALSE(store.saveError());
    EXPECT_EQ(writes.take(), 0);
}

// Refused access costs the tab its scope, not its existence; the flag must be set before the file
// is opened.
TEST_F(OpeningTest, RefusedAccessStillOpensTheTab) {
    harness.access->refuse = true;
    store.openFiles({file(QStringLiteral("a.txt"))});
    ASSERT_EQ(store.tabs().size(), 1);
    EXPECT_FALSE(store.runtimes().scope(store.tabs()[0].id));
}

TEST_F(OpeningTest, UpdateOperationsWriteOnlyWhenTheyShould) {
    store.newBrowserTab();
    const QUuid browser = *store.selection();
    store.newCommandTab();
    const QUuid command = *store.selection();
    WorkspaceTab deck = makeTab(WorkspaceTab::Kind::slides, QStringLiteral("saved.qdf.json"));
    deck.filePath = QStringLiteral("/tmp/saved.qdf.json");
    store.addTab(deck);
    WorkspaceTab untitledDeck = makeTab(WorkspaceTab::Kind::slides, QStringLiteral("Untitled Deck"));
    untitledDeck.isUntitled = true;
    store.addTab(untitledDeck);

    // Created after the four tabs are in place, so their own writes are not counted.
    SnapshotWriteCounter writes;
    struct Step {
        const char* name;
        std::function<void()> run;
        int writes;
    };
    const QUrl page(QStringLiteral("https://example.com/a"));
    // The steps share one store and must run in this order: "same values" expects 0 only because
    // the step before stored them. Setting a command tab's folder writes even when nothing
    // changes, unlike the browser and slides updates, and an id of the wrong kind or an unknown
    // one writes nothing.
    const Step steps[] = {
        {"browser: new address", [&] { store.updateBrowserTab(browser, page, QStringLiteral("Example")); }, 1},
        {"browser: same values", [&] { store.updateBrowserTab(browser, page, QStringLiteral("Example")); }, 0},
        {"browser: empty title keeps the title", [&] { store.updateBrowserTab(browser, page, QString()); }, 0},
        {"browser: no address clears it", [&] { store.updateBrowserTab(browser, QUrl(), QString()); }, 1},
        {"browser: no address again", [&] { store.updateBrowserTab(browser, QUrl(), QString()); }, 0},
        {"command: same folder still writes",
         [&] { store.updateCommandTab(command, QUrl::fromLocalFile(*store.tab(command)->cwd)); }, 1},
        {"explorer update on a command tab", [&] { store.updateExplorerTab(command, QUrl::fromLocalFile("/tmp")); }, 0},
        {"slides title on a saved deck", [&] { store.updateUntitledSlidesTitle(deck.id, QStringLiteral("Q3")); }, 0},
        {"slides title on an untitled deck", [&] { store.updateUntitledSlidesTitle(untitledDeck.id, QStringLiteral("Q3")); }, 1},
        {"slides title unchanged", [&] { store.updateUntitledSlidesTitle(untitledDeck.id, QStringLiteral("Q3")); }, 0},
        {"unknown id", [&] { store.updateCommandTab(QUuid::createUuid(), QUrl::fromLocalFile("/tmp")); }, 0},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(writes.take(), step.writes) << step.name;
    }
    // Clearing the address passed an empty title, which does not replace the stored one, so
    // "Example" outlives the address.
    EXPECT_EQ(store.tab(browser)->title, QStringLiteral("Example"));
    EXPECT_FALSE(store.tab(browser)->urlString);
    EXPECT_EQ(store.tab(untitledDeck.id)->title, QStringLiteral("Q3"));
}

// A link to a folder opens as the folder it leads to, in both path and title. A plain file, a
// missing path and no path at all fall back to the home folder.
TEST_F(OpeningTest, ExplorerTabsOpenOnExistingFoldersOnly) {
    const QString sub = folder + QStringLiteral("/Projects");
    QDir().mkpath(sub);
    const QString link = folder + QStringLiteral("/shortcut");
    QFile::link(sub, link);
    struct Case {
        std::optional<QString> path;
        QString cwd;
        QString title;
    };
    const Case cases[] = {
        {link, sub, QStringLiteral("Projects")},
        {QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/")},
        {file(QStringLiteral("a.txt")).toLocalFile(), QDir::homePath(), QDir(QDir::homePath()).dirName()},
        {folder + QStringLiteral("/missing"), QDir::homePath(), QDir(QDir::homePath()).dirName()},
        {std::nullopt, QDir::homePath(), QDir(QDir::homePath()).dirName()},
    };
    for (const Case& c : cases) {
        // With the selection cleared, a tab left by an earlier row cannot pass for the new one;
        // three rows expect identical tabs.
        store.setSelection(std::nullopt);
        store.newExplorerTab(c.path);
        const auto tab = store.selectedTab();
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->kind, WorkspaceTab::Kind::explorer);
        EXPECT_EQ(tab->cwd, c.cwd) << c.path.value_or("(none)").toStdString();
        EXPECT_EQ(tab->title, c.title) << c.path.value_or("(none)").toStdString();
    }
}

TEST_F(OpeningTest, NewBrowserTabIsLastSelectedAndAsksForAddressFocus) {
    // Put there first so that the new browser tab has to land after an existing one.
    store.newCommandTab();
    store.newBrowserTab();
    const WorkspaceTab tab = store.tabs().last();
    EXPECT_EQ(store.selection(), tab.id);
    EXPECT_EQ(tab.title, QStringLiteral("New Tab"));
    EXPECT_FALSE(tab.urlString);
    EXPECT_EQ(store.addressFocusID(), tab.id);
}

TEST_F(OpeningTest, ShowTabActsOnBrowserTabsOnly) {
    store.newBrowserTab();
    const QUuid browser = *store.selection();
    WorkspaceTab editor = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("Untitled"));
    editor.isUntitled = true;
    store.addTab(editor);
    // Hidden before counting starts, so that showTab has something to change and this call adds no
    // write to the total.
    store.setIsPresented(false);

    SnapshotWriteCounter writes;
    const int passes = store.runtimes().budgetPasses();
    store.showTab(editor.id);
    EXPECT_EQ(writes.take(), 0);
    EXPECT_FALSE(store.isPresented());
    EXPECT_EQ(store.runtimes().budgetPasses(), passes);

    store.showTab(browser);
    // Selecting the tab and presenting the workspace are saved together in one write.
    EXPECT_EQ(writes.take(), 1);
    EXPECT_TRUE(store.isPresented());
    EXPECT_EQ(store.selection(), browser);
    EXPECT_EQ(store.browserAddressSeedID(), browser);
    store.showTab(browser);
    // The first call adds two passes, one for the changed selection and one of its own; the repeat
    // adds only its own, which makes three.
    EXPECT_EQ(store.runtimes().budgetPasses(), passes + 3) << "selection change, then one pass per call";
}

// Asking for control of a command tab is ignored and leaves no controlled tab behind.
TEST_F(OpeningTest, ControlIsGivenToBrowserTabsOnly) {
    store.newCommandTab();
    const QUuid command = *store.selection();
    store.setControlledBrowserTab(command);
    EXPECT_FALSE(store.controlledBrowserTabID());
    store.newBrowserTab();
    store.setControlledBrowserTab(*store.selection());
    EXPECT_TRUE(store.isAgentControlled(*store.selection()));
    EXPECT_FALSE(store.isAgentControlled(command));
}

}  // namespace

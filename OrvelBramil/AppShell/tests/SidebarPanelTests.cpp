// The workspace sidebar hosting the tab views' panels on the real store and
// registry: real Qt WebEngine pages (offscreen), real zsh, real editor buffers.
#include "OrvelBramil/Agent/ToolRegistry.h"
#include "OrvelBramil/Conversation/HumanGate.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/Slides/Views/SlidesPanel.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetGridView.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetPanel.h"
#include "OrvelBramil/AppShell/TabChip.h"
#include "OrvelBramil/AppShell/TabStrip.h"
#include "OrvelBramil/AppShell/WorkspaceSidebar.h"
#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/WorkspaceTabs/BrowserPage.h"
#include "OrvelBramil/WorkspaceTabs/WebEnginePageFactory.h"
#include "OrvelBramil/WorkspaceTabs/WebPage.h"
#include "OrvelBramil/Workspace/tests/TestDoubles.h"
#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/ExplorerRuntime.h"
#include "OrvelBramil/WorkspaceTabs/Views/BrowserPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/CommandPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/EditorPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/ExplorerPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/MarkdownEditorView.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "OrvelBramil/WorkspaceTabs/Views/SourceEditor.h"
#include "OrvelBramil/WorkspaceTabs/tests/ShellTestSupport.h"
#include "RawFileNames.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QMimeData>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <QListWidget>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <set>

namespace orvel {
namespace {

using Kind = WorkspaceTab::Kind;
using namespace Qt::StringLiterals;

// Only the page factory is the real one; access, memory pressure, activation and the revealer are
// test doubles, so a test here exercises real pages without reaching for the desktop. The
// environment is moved into the store, which leaves the caller with one object to keep and to
// destroy.
std::unique_ptr<WorkspaceStore> storeWithRealPages() {
    WorkspaceEnvironment environment;
    environment.pageFactory = std::make_unique<WebEnginePageFactory>();
    environment.access = std::make_unique<test::RecordingAccess>();
    environment.memoryPressure = std::make_unique<test::FakeMemoryPressure>();
    environment.activation = std::make_unique<test::FakeActivation>();
    environment.revealer = std::make_unique<test::RecordingRevealer>();
    return std::make_unique<WorkspaceStore>(std::move(environment));
}

// Deleted panels go with deferred deletes; let them and queued work run.
void settle() {
    // Three steps, in this order: the first drain runs queued work, which may itself ask for
    // deferred deletes; Qt's plain event processing leaves deferred deletes pending, so they are
    // sent explicitly, with a null receiver meaning all objects; the last drain runs whatever the
    // destructors posted. After a call, raw pointers to replaced widgets must be treated as dead.
    test::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    test::drainEvents();
}

// The sidebar in a themed window, as the main window holds it.
class SidebarPanelTest : public ::testing::Test {
protected:
    // The store comes first because the sidebar is built on it. The theme root, the layout and the
    // sidebar are children of the window, so the raw pointers kept in the fixture are borrowed and
    // end with the window. The window is really shown, since the tests check visibility, focus,
    // painting and mouse positions.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        store = storeWithRealPages();
        window = std::make_unique<QWidget>();
        root = new ThemeRoot(window.get());
        auto* layout = new QVBoxLayout(window.get());
        sidebar = new WorkspaceSidebar(*store, [] {}, window.get());
        layout->addWidget(sidebar);
        window->resize(900, 600);
        window->show();
    }
    void TearDown() override {
        // The window goes before the store, because its sidebar and panels work on the store's
        // tabs and runtimes. The closing settle then carries out deletes that either of them left
        // queued, so nothing of this test runs during the next one.
        window.reset();
        store.reset();
        settle();
    }

    // Adds a tab and returns the copy that was handed to the store, good for its id but not for
    // later changes such as a new title, which must be read from the store. Editor tabs become
    // untitled Markdown documents; command and explorer tabs start in the test folder by its
    // canonical path, free of symbolic links. Slides and spreadsheet tabs get neither a file nor
    // the untitled flag here.
    WorkspaceTab addTab(Kind kind, const QString& title) {
        WorkspaceTab tab = test::makeTab(kind, title);
        if (kind == Kind::editor) {
            tab.isUntitled = true;
            tab.prefersMarkdown = true;
        }
        if (kind == Kind::command || kind == Kind::explorer)
            tab.cwd = QFileInfo(folder.path()).canonicalFilePath();
        store->addTab(tab);
        settle();
        return tab;
    }

    // The settle is part of the contract: when this returns, the panel of the tab selected before
    // has been deleted and the new one can be fetched from the sidebar.
    void select(const QUuid& id) {
        store->setSelection(id);
        settle();
    }

    // A tab of a Markdown file in the test folder, selected: its editor's host.
    MarkdownEditorView* openMarkdownFile(const QString& name, const QByteArray& bytes, WorkspaceTab* opened) {
        // The file must exist before the tab that names it is added, since adding selects the tab
        // and builds its panel. No Markdown preference is set, so the Markdown view has to follow
        // from the file itself. The result is null when another panel or content came up or the
        // editor is not built yet; callers assert on it. The tab is handed out before those
        // checks, so its id is known in either case.
        const QString path = folder.filePath(name);
        test::writeFile(path, bytes);
        WorkspaceTab tab = test::makeTab(Kind::editor, name);
        tab.filePath = path;
        store->addTab(tab);
        settle();
        *opened = tab;
        auto* panel = qobject_cast<EditorPanel*>(sidebar->panel());
        if (!panel || panel->content() != EditorPanel::Content::Markdown)
            return nullptr;
        auto* host = qobject_cast<MarkdownEditorView*>(panel->contentWidget());
        return host && host->editor() ? host : nullptr;
    }

    // The folder and the home are declared ahead of the store and the window, so they are
    // destroyed after them and the paths in use stay valid until everything working on them is
    // gone.
    QTemporaryDir folder;
    test::ScopedHome home;
    std::unique_ptr<WorkspaceStore> store;
    std::unique_ptr<QWidget> window;
    ThemeRoot* root = nullptr;
    WorkspaceSidebar* sidebar = nullptr;
};

// Tabs are added one after another and none is closed, so from the second row on each step also
// covers the replacement of the previous kind's panel.
TEST_F(SidebarPanelTest, EachKindOfTabShowsItsOwnPanelBoundToTheRegistrysRuntime) {
    const struct {
        Kind kind;
        const char* panelClass;
    } cases[] = {
        {Kind::browser, "orvel::BrowserPanel"},
        {Kind::editor, "orvel::EditorPanel"},
        {Kind::command, "orvel::CommandPanel"},
        {Kind::explorer, "orvel::ExplorerPanel"},
        {Kind::slides, "orvel::SlidesPanel"},
        {Kind::spreadsheet, "orvel::SpreadsheetPanel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kindText(c.kind).toStdString());
        const WorkspaceTab tab = addTab(c.kind, QStringLiteral("Tab ") + kindText(c.kind));
        // Adding a tab also selects it. Many tests below rely on this when they read the sidebar's
        // panel straight after adding, so a failure here ends the test at once.
        ASSERT_EQ(store->selection(), tab.id);
        QWidget* panel = sidebar->panel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(sidebar->emptyState(), nullptr);
        // The exact class name is compared, namespace included; a cast would also accept a
        // subclass.
        EXPECT_STREQ(panel->metaObject()->className(), c.panelClass);
        EXPECT_TRUE(panel->isVisible());

        RuntimeRegistry& registry = store->runtimes();
        switch (c.kind) {
        case Kind::browser: {
            auto* browser = qobject_cast<BrowserPanel*>(panel);
            // The page is compared by address: the panel has to show the very page the registry
            // holds for this tab, not a second one with the same content.
            const std::shared_ptr<WebPage> page = registry.existingPage(tab.id);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(browser->page(), page->webEnginePage());
            break;
        }
        case Kind::editor:
            // Two null pointers would compare equal, so the check that follows makes sure there is
            // a buffer at all. The command, slides and spreadsheet cases are built the same way.
            EXPECT_EQ(qobject_cast<EditorPanel*>(panel)->buffer(), registry.existingEditorBuffer(tab.id));
            EXPECT_NE(registry.existingEditorBuffer(tab.id), nullptr);
            break;
        case Kind::command:
            EXPECT_EQ(qobject_cast<CommandPanel*>(panel)->runtime(), registry.existingCommandRuntime(tab.id));
            EXPECT_NE(registry.existingCommandRuntime(tab.id), nullptr);
            break;
        case Kind::explorer: {
            // The explorer is checked by the folder its runtime stands in rather than by comparing
            // it with a runtime from the registry.
            auto* explorer = qobject_cast<ExplorerPanel*>(panel);
            ASSERT_NE(explorer->runtime(), nullptr);
            EXPECT_EQ(explorer->runtime()->cwd(), QUrl::fromLocalFile(*tab.cwd));
            break;
        }
        case Kind::slides:
            EXPECT_EQ(qobject_cast<SlidesPanel*>(panel)->buffer(), registry.existingSlidesBuffer(tab.id));
            EXPECT_NE(registry.existingSlidesBuffer(tab.id), nullptr);
            break;
        case Kind::spreadsheet:
            EXPECT_EQ(qobject_cast<SpreadsheetPanel*>(panel)->buffer(), registry.existingSpreadsheetBuffer(tab.id));
            EXPECT_NE(registry.existingSpreadsheetBuffer(tab.id), nullptr);
            break;
        }
    }
}

TEST_F(SidebarPanelTest, TypingInAnEditorTabChangesTheBufferAndMarksTheChipDirty) {
    // This tab exists only to be selected later, so that the note's chip can be seen unselected.
    // It is added first, which leaves the note as the selected tab.
    const WorkspaceTab other = addTab(Kind::browser, QStringLiteral("Other"));
    WorkspaceTab note;
    MarkdownEditorView* host = openMarkdownFile(QStringLiteral("notes.md"), "# Notes\n", &note);
    ASSERT_NE(host, nullptr);
    // The same chip pointer is read after the edit and after two changes of selection, so the test
    // also relies on the strip updating a chip in place and not replacing it.
    TabChip* chip = sidebar->strip()->chip(note.id);
    ASSERT_NE(chip, nullptr);
    EXPECT_FALSE(chip->values().isDirty);

    // The file ends in a newline, so the end of the text is the start of an empty second line.
    // Typing there gives "# Notes", a line break and "Hello", which is the text expected of the
    // buffer.
    ASSERT_EQ(host->editor()->textView()->string(), QStringLiteral("# Notes\n"));
    host->editor()->textView()->setFocus();
    host->editor()->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(host->editor()->textView(), QStringLiteral("Hello"));
    EditorBuffer* buffer = store->runtimes().existingEditorBuffer(note.id);
    ASSERT_NE(buffer, nullptr);
    // The Markdown editor's text may reach the buffer a moment after the keys, hence the wait. The
    // comparison after it repeats the condition because a failed wait gives only false, while a
    // failed comparison reports both texts.
    EXPECT_TRUE(test::waitFor([&] { return buffer->text() == QStringLiteral("# Notes\nHello"); }, 5000))
        << "the typed text stayed in the editor";
    EXPECT_EQ(buffer->text(), QStringLiteral("# Notes\nHello"));
    EXPECT_TRUE(store->runtimes().isDirty(note.id));
    EXPECT_TRUE(chip->values().isDirty);
    // The selected chip shows its close button; once another tab is selected
    // the unsaved mark shows, and the document kept its text.
    EXPECT_EQ(chip->trailing(), TabChip::Trailing::closeButton);
    select(other.id);
    EXPECT_EQ(chip->trailing(), TabChip::Trailing::dirtyDot);
    select(note.id);
    // The panel was built anew when the note was selected again, so the earlier host must not be
    // used any more. The new editor can have the typed text only from the buffer, as nothing has
    // been saved to the file.
    auto* again = qobject_cast<EditorPanel*>(sidebar->panel());
    ASSERT_NE(again, nullptr);
    auto* newHost = qobject_cast<MarkdownEditorView*>(again->contentWidget());
    ASSERT_NE(newHost, nullptr);
    EXPECT_EQ(newHost->editor()->textView()->string(), QStringLiteral("# Notes\nHello"));
}

// A file whose name is not UTF-8, beside one whose name holds U+FFFD itself:
// the explorer lists both with the replacement mark, a double click opens the
// one clicked, its chip and header read with the mark, and what is typed is
// saved under its very bytes; its URL dropped as a file manager writes it
// opens the same file.
TEST_F(SidebarPanelTest, AFileWhoseNameIsNotUtf8OpensFromTheExplorerAndIsSavedUnderItsBytes) {
    // From here on the names are handled as bytes. The lone byte E9 would have to begin a
    // three-byte sequence in UTF-8, but a dot follows it, so the name cannot be decoded; EF BF BD
    // is the valid encoding of U+FFFD. Decoded with replacement, both names read the same, which
    // makes a mix-up of the two files possible and testable.
    const QByteArray place = QFile::encodeName(QFileInfo(folder.path()).canonicalFilePath());
    const QByteArray bytesName = place + "/caf\xE9.md";
    const QByteArray markName = place + "/caf\xEF\xBF\xBD.md";
    ASSERT_TRUE(test::writeRawFile(bytesName, "# Bytes\n"));
    ASSERT_TRUE(test::writeRawFile(markName, "# Mark\n"));
    const QString shown = u"caf\uFFFD.md"_s;

    addTab(Kind::explorer, u"Files"_s);
    auto* explorer = qobject_cast<ExplorerPanel*>(sidebar->panel());
    ASSERT_NE(explorer, nullptr);
    // The folder must hold exactly these two files: the loop below reads every row and expects the
    // same text in each.
    ASSERT_EQ(explorer->table()->topLevelItemCount(), 2);
    int row = -1;
    // The label cannot tell the rows apart, so the entry's URL decides: only one of the two local
    // paths still carries bytes that are not text. This takes the table's rows to be in the same
    // order as the runtime's entries.
    for (int i = 0; i < explorer->table()->topLevelItemCount(); ++i) {
        EXPECT_EQ(explorer->table()->topLevelItem(i)->text(0), shown);
        if (holdsForeignBytes(explorer->runtime()->entries().at(i).url.toLocalFile()))
            row = i;
    }
    ASSERT_GE(row, 0) << "no entry keeps the bytes of the name";
    QTreeWidget* table = explorer->table();
    // The item's rectangle is in the coordinates of the viewport, so the mouse events are sent to
    // the viewport and not to the table itself.
    const QPoint at = table->visualItemRect(table->topLevelItem(row)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    settle();

    const std::optional<WorkspaceTab> opened = store->selectedTab();
    ASSERT_TRUE(opened && opened->kind == Kind::editor);
    // The path is turned back into bytes before it is compared. A comparison of displayed names
    // would pass for the wrong file as well, because the two look alike.
    EXPECT_EQ(systemPath(opened->filePath.value_or(QString())), bytesName);
    EXPECT_EQ(opened->title, shown);
    ASSERT_NE(sidebar->strip()->chip(opened->id), nullptr);
    EXPECT_EQ(sidebar->strip()->chip(opened->id)->values().title, shown);
    auto* panel = qobject_cast<EditorPanel*>(sidebar->panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->headerText(), QString::fromUtf8(place) + u"/"_s + shown);
    ASSERT_EQ(panel->content(), EditorPanel::Content::Markdown);
    auto* host = qobject_cast<MarkdownEditorView*>(panel->contentWidget());
    ASSERT_TRUE(host && host->editor());
    EditorBuffer* buffer = store->runtimes().existingEditorBuffer(opened->id);
    ASSERT_NE(buffer, nullptr);
    // Loading can finish after the panel is up. The text then shows which file was opened: "#
    // Bytes" stands in the one clicked, "# Mark" in its lookalike.
    ASSERT_TRUE(test::waitFor([&] { return buffer->isLoaded(); }, 10000));
    EXPECT_EQ(buffer->loadError(), std::nullopt);
    EXPECT_EQ(buffer->text(), u"# Bytes\n"_s);

    host->editor()->textView()->setFocus();
    host->editor()->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(host->editor()->textView(), u"More"_s);
    // The buffer must have the typed text before the save; saving earlier would write the file
    // without it and the byte comparison below would fail.
    ASSERT_TRUE(test::waitFor([&] { return buffer->text() == u"# Bytes\nMore"_s; }, 5000));
    store->saveSelectedTab();
    settle();
    EXPECT_EQ(store->saveError(), std::nullopt);
    EXPECT_FALSE(buffer->isDirty());
    // Three checks together pin down where the save went. A save under the decoded name would
    // either overwrite the lookalike, which the second check sees, or add a third entry to the
    // folder, which the last one sees.
    EXPECT_EQ(test::readRawFile(bytesName), QByteArray("# Bytes\nMore"));
    EXPECT_EQ(test::readRawFile(markName), QByteArray("# Mark\n"));
    EXPECT_EQ(test::rawEntries(place), (std::set<QByteArray>{"caf\xE9.md", "caf\xEF\xBF\xBD.md"}));

    // Dropped as a file manager writes it: the name's bytes in the URL's escapes.
    store->closeTab(opened->id);
    settle();
    QMimeData mime;
    // The slashes are left as they are and other special bytes are escaped, so the name arrives as
    // caf%E9.md, with its one odd byte intact. Entries in a text/uri-list end in a carriage return
    // and a line feed. The tab was closed before, so the drop has to open the file again and
    // cannot merely select it.
    mime.setData(u"text/uri-list"_s, "file://" + bytesName.toPercentEncoding("/") + "\r\n");
    // The sidebar gets the enter event before the drop, in the order of a real drag. Both events
    // only point to the MIME data, which therefore has to live until the drop has been handled.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sidebar, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sidebar, &drop);
    settle();
    const std::optional<WorkspaceTab> dropped = store->selectedTab();
    ASSERT_TRUE(dropped && dropped->kind == Kind::editor);
    EXPECT_EQ(systemPath(dropped->filePath.value_or(QString())), bytesName);
    EXPECT_EQ(dropped->title, shown);
    store->closeTab(dropped->id);
    settle();
    test::removeRawTree(bytesName);
}

// Names the widgets outside `inside` that are painted while it watches.
class PaintsOutside : public QObject {
public:
    // The filter is put on the widgets that exist at this moment; ones created later are not
    // watched. The given widget and its descendants are left out, but its ancestors are watched,
    // so a repaint of the panel or the sidebar around the editor counts too. Qt drops the filters
    // when this object is destroyed.
    PaintsOutside(QWidget* window, QWidget* inside) {
        for (QWidget* widget : window->findChildren<QWidget*>())
            if (widget != inside && !inside->isAncestorOf(widget))
                widget->installEventFilter(this);
        // The search for children does not return the window itself, so it is added separately.
        window->installEventFilter(this);
    }
    QStringList painted;

protected:
    // Returning false lets the event go on to its widget: painting is recorded, not suppressed. An
    // entry is the class name, a space and the object name, which may be empty.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted.append(QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(' ') +
                           watched->objectName());
        return false;
    }
};

TEST_F(SidebarPanelTest, KeysTypedIntoAChangedDocumentRepaintTheEditorAlone) {
    WorkspaceTab note;
    MarkdownEditorView* host = openMarkdownFile(QStringLiteral("notes.md"), "# Notes\n\n- first item\n", &note);
    ASSERT_NE(host, nullptr);
    EditorBuffer* buffer = store->runtimes().existingEditorBuffer(note.id);
    ASSERT_NE(buffer, nullptr);
    scrivlet::NativeTextView* view = host->editor()->textView();
    view->setFocus();
    // The text ends in a newline, so one step back from the end puts the cursor right after
    // "item". The first key makes it "items", and the later ones continue the same line to "first
    // items and more".
    view->moveCursor(QTextCursor::End);
    view->moveCursor(QTextCursor::PreviousCharacter);
    // The first key changes the document: its chip takes the edited mark.
    QTest::keyClicks(view, QStringLiteral("s"));
    // The chip's change to the edited state has to be painted before the watcher is attached,
    // otherwise that one expected repaint would be counted against the later keys. That is why the
    // wait for the dirty state is followed by a settle.
    ASSERT_TRUE(test::waitFor([&] { return buffer->isDirty(); }, 5000));
    settle();
    EXPECT_TRUE(sidebar->strip()->chip(note.id)->values().isDirty);

    // Later keys change only the text: the tab strip, the panel's header and
    // the toolbar stay as they are, and nothing around the editor is painted.
    PaintsOutside paints(window.get(), host->editor());
    QTest::keyClicks(view, QStringLiteral(" and more"));
    // Paint events can come later than the text, so the list is judged only after the text has
    // arrived and the queue has been drained.
    ASSERT_TRUE(test::waitFor([&] { return buffer->text() == QStringLiteral("# Notes\n\n- first items and more\n"); },
                              5000));
    settle();
    EXPECT_EQ(paints.painted, QStringList());
    EXPECT_TRUE(sidebar->strip()->chip(note.id)->values().isDirty);
}

TEST_F(SidebarPanelTest, APlainTextTabGetsTheSourceEditor) {
    // The tab is built by hand because the fixture's helper marks editor tabs as Markdown.
    // Untitled and without that preference, it gets the plain source editor.
    WorkspaceTab tab = test::makeTab(Kind::editor, QStringLiteral("Untitled"));
    tab.isUntitled = true;
    store->addTab(tab);
    settle();
    auto* panel = qobject_cast<EditorPanel*>(sidebar->panel());
    ASSERT_NE(panel, nullptr);
    auto* editor = qobject_cast<SourceEditor*>(panel->contentWidget());
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("plain"));
    // There is no wait here, unlike with the Markdown editor: the source editor has to hand each
    // key to the buffer while the key is being handled.
    EXPECT_EQ(store->runtimes().existingEditorBuffer(tab.id)->text(), QStringLiteral("plain"));
    EXPECT_TRUE(sidebar->strip()->chip(tab.id)->values().isDirty);
}

TEST_F(SidebarPanelTest, ACommandTabsPanelShowsTheShellsOutput) {
    const WorkspaceTab tab = addTab(Kind::command, QStringLiteral("shell"));
    auto* panel = qobject_cast<CommandPanel*>(sidebar->panel());
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->runtime(), nullptr);

    // The arithmetic separates input from output. The transcript repeats the command literally,
    // with $((6*7)) in it, so "sidebar-42" can only come from a shell that has evaluated it.
    QTest::keyClicks(panel->commandField(), QStringLiteral("echo sidebar-$((6*7))"));
    QTest::keyClick(panel->commandField(), Qt::Key_Return);
    // The transcript is read only once the shell is idle again; before that, the output could be
    // missing or incomplete.
    ASSERT_TRUE(test::waitForIdle(*panel->runtime()));
    const QString shown = panel->transcript()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("$ echo sidebar-$((6*7))\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("sidebar-42\n"))) << shown.toStdString();
    EXPECT_EQ(store->runtimes().existingCommandRuntime(tab.id), panel->runtime());
}

// The agent's deck edit, made through its tool as the model calls it, is a
// step the person takes back in the slide view; the agent must then read the
// deck again before it may replace it.
TEST_F(SidebarPanelTest, TheAgentsDeckEditIsUndoneInTheSlideView) {
    const QString path = folder.filePath(QStringLiteral("talk.qdf.json"));
    // The deck is written as compact JSON and compared byte for byte after the undo. Undo
    // therefore has to restore the text as it was, and not an equivalent deck written out with
    // other spacing.
    const QByteArray mine = R"({"name":"Talk","slides":[{"title":"Mine"}]})";
    test::writeFile(path, mine);
    WorkspaceTab deck = test::makeTab(Kind::slides, QStringLiteral("talk.qdf.json"));
    deck.filePath = path;
    store->addTab(deck);
    settle();
    auto* panel = qobject_cast<SlidesPanel*>(sidebar->panel());
    ASSERT_NE(panel, nullptr);
    SlidesBuffer* buffer = store->runtimes().existingSlidesBuffer(deck.id);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return buffer->isLoaded(); }, 5000));

    HumanGate gate;
    // The tools get plain pointers to the store and the gate, so both must outlive them. The gate
    // is declared first and is thus destroyed after the tools.
    const std::vector<agent::AgentTool> tools = agent::buildAgentTools({store.get(), &gate, [](const ChatToolPart&) {}});
    // Runs one tool to its end and returns its answer as a JSON object. The handler may answer at
    // once, answer later or stop for approval, so the answer is collected through a callback and
    // awaited. An answer that never comes is recorded as a failure and yields an empty object.
    const auto call = [&](const QString& name, const QJsonObject& args) {
        std::optional<QString> answer;
        agent::findTool(tools, name)->handler(agent::ToolCall{QStringLiteral("call"), name, args},
                                              [&](const QString& result) { answer = result; });
        // This wait ends with either an answer or a question to the person. The question is
        // answered with yes, and the second wait then covers the work done after it. For a tool
        // that needs no approval, the second wait ends immediately.
        EXPECT_TRUE(test::waitFor([&] { return answer || gate.hasWaitingApproval(); }, 20000));
        if (!answer && gate.hasWaitingApproval())
            gate.resolveApproval(true);
        EXPECT_TRUE(test::waitFor([&] { return answer.has_value(); }, 20000));
        return QJsonDocument::fromJson(answer.value_or(QString()).toUtf8()).object();
    };
    const QString id = uuidText(deck.id);
    const QString agents = QStringLiteral(R"({"name":"Talk","slides":[{"title":"Agent"}]})");
    // The read has to come before the edit: the agent may replace only a deck it knows in its
    // present state, as the refusal further down shows. Success is recognised by the absence of an
    // "error" key in the answer.
    ASSERT_FALSE(call(QStringLiteral("readSlides"), {{"tabId", id}}).contains(QStringLiteral("error")));
    ASSERT_FALSE(call(QStringLiteral("editSlides"), {{"tabId", id}, {"text", agents}}).contains(QStringLiteral("error")));
    ASSERT_EQ(panel->document()->slides().value(0).value(QStringLiteral("title")).toString(), QStringLiteral("Agent"));

    ASSERT_TRUE(panel->undoButton()->isVisible() && panel->undoButton()->isEnabled());
    QTest::mouseClick(panel->undoButton(), Qt::LeftButton);
    EXPECT_EQ(buffer->json().toUtf8(), mine);
    EXPECT_EQ(panel->document()->slides().value(0).value(QStringLiteral("title")).toString(), QStringLiteral("Mine"));
    // The arguments are the same as in the edit that was accepted. Only the undo lies between
    // them, so the refusal must come from the deck having changed since the agent last knew it.
    const QJsonObject refused = call(QStringLiteral("editSlides"), {{"tabId", id}, {"text", agents}});
    EXPECT_TRUE(refused.value(QStringLiteral("error")).toString().contains(QStringLiteral("since you last read it")));
    EXPECT_EQ(buffer->json().toUtf8(), mine);

    // Redo still has the agent's edit to bring back, so the refused call must have left the undo
    // history alone as well as the text.
    QTest::mouseClick(panel->redoButton(), Qt::LeftButton);
    EXPECT_EQ(buffer->json(), agents);
}

TEST_F(SidebarPanelTest, SwitchingTabsBuildsOnePanelAtATimeAndKeepsTheRuntimes) {
    const WorkspaceTab browser = addTab(Kind::browser, QStringLiteral("Web"));
    const WorkspaceTab editor = addTab(Kind::editor, QStringLiteral("Untitled"));
    const WorkspaceTab shell = addTab(Kind::command, QStringLiteral("shell"));
    const WorkspaceTab explorer = addTab(Kind::explorer, QStringLiteral("Files"));
    RuntimeRegistry& registry = store->runtimes();
    // These addresses are noted before any switching. Finding the same ones afterwards shows that
    // the runtimes lived on while their panels came and went.
    EditorBuffer* buffer = registry.existingEditorBuffer(editor.id);
    CommandRuntime* runtime = registry.existingCommandRuntime(shell.id);
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(runtime, nullptr);

    // The first panel is the explorer's, as that tab was added last. The guarded pointer turns
    // null when the panel is deleted, so it shows that the panel is gone and not just hidden. Each
    // round ends on the editor tab, which is why the one panel left must be an editor panel.
    QPointer<QWidget> first = sidebar->panel();
    for (int round = 0; round < 3; ++round)
        for (const WorkspaceTab& tab : {browser, editor, shell, explorer, editor})
            select(tab.id);
    EXPECT_TRUE(first.isNull());
    // Counts the panels anywhere below the sidebar, for the four kinds this test opens. A panel
    // that was taken out of sight but not deleted would raise the count above one.
    const auto panels = [this] {
        return sidebar->findChildren<BrowserPanel*>().size() + sidebar->findChildren<EditorPanel*>().size() +
               sidebar->findChildren<CommandPanel*>().size() + sidebar->findChildren<ExplorerPanel*>().size();
    };
    EXPECT_EQ(panels(), 1);
    EXPECT_EQ(qobject_cast<EditorPanel*>(sidebar->panel())->buffer(), buffer);
    EXPECT_EQ(registry.existingCommandRuntime(shell.id), runtime);

    // Selecting the same tab again keeps its panel: only a new tab builds anew.
    QPointer<QWidget> current = sidebar->panel();
    store->setSelection(editor.id);
    settle();
    // The guarded pointer matters here: had the panel been replaced, it would be null, and a new
    // panel that happened to get the old address could not pass as the same one.
    EXPECT_EQ(sidebar->panel(), current.data());

    // No selection: the empty state, and no panel is left behind.
    store->setSelection(std::nullopt);
    settle();
    EXPECT_EQ(sidebar->panel(), nullptr);
    ASSERT_NE(sidebar->emptyState(), nullptr);
    EXPECT_EQ(panels(), 0);
}

// Where the keys of the window are: its focus widget, active or not.
bool keysIn(const QWidget* widget) {
    // Qt keeps a focus widget for each window even while the window is inactive, which is what is
    // read here. A descendant counts as well, because compound widgets such as the web view hand
    // the focus to an inner one. A null widget gives false, so an input that has not been built
    // yet can be passed in.
    const QWidget* focus = widget ? widget->window()->focusWidget() : nullptr;
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

// The widget of a panel the person types into, by kind.
QWidget* inputOf(QWidget* panel) {
    // The result is null for a null or unknown panel, and also while the input is not there yet,
    // as with a Markdown view whose editor is still to be built. Callers that poll have to call
    // this again each time instead of keeping the first result.
    if (auto* editor = qobject_cast<EditorPanel*>(panel)) {
        if (auto* host = qobject_cast<MarkdownEditorView*>(editor->contentWidget()))
            return host->editor() ? host->editor()->textView() : nullptr;
        return qobject_cast<SourceEditor*>(editor->contentWidget());
    }
    if (auto* command = qobject_cast<CommandPanel*>(panel))
        return command->findChild<QLineEdit*>();
    if (auto* explorer = qobject_cast<ExplorerPanel*>(panel))
        return explorer->table();
    if (auto* slides = qobject_cast<SlidesPanel*>(panel))
        return slides->slideList();
    if (auto* sheet = qobject_cast<SpreadsheetPanel*>(panel))
        return sheet->grid();
    if (auto* browser = qobject_cast<BrowserPanel*>(panel))
        return browser->findChild<QWebEngineView*>();
    return nullptr;
}

// A tab chosen with a click on its chip takes the keys in what one types
// into: the text, the command line, the list of files or slides, the grid,
// the page.
TEST_F(SidebarPanelTest, TheTabChosenInTheStripTakesTheKeysInItsInput) {
    // Focus events go only to the active window, so the test stops here if the window does not
    // become active.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Documents without a file, as the new-tab actions make them.
    const auto untitled = [&](Kind kind, const QString& title, bool markdown = false) {
        WorkspaceTab tab = test::makeTab(kind, title);
        tab.isUntitled = true;
        tab.prefersMarkdown = markdown;
        store->addTab(tab);
        settle();
        return tab;
    };
    // Selected again before each case, so that every click really changes the selection and finds
    // the keys in no input of the case under test.
    const WorkspaceTab other = addTab(Kind::editor, QStringLiteral("Other"));
    // The tabs are created while this table is filled, from top to bottom, and all stay open. The
    // clicks below therefore choose among tabs that already exist.
    const struct {
        const char* name;
        WorkspaceTab tab;
    } cases[] = {
        {"markdown", untitled(Kind::editor, QStringLiteral("Untitled"), true)},
        {"plain text", untitled(Kind::editor, QStringLiteral("notes.txt"))},
        {"command", addTab(Kind::command, QStringLiteral("shell"))},
        {"explorer", addTab(Kind::explorer, QStringLiteral("Files"))},
        {"slides", untitled(Kind::slides, QStringLiteral("Deck"))},
        {"spreadsheet", untitled(Kind::spreadsheet, QStringLiteral("Sheet"))},
        {"browser", addTab(Kind::browser, QStringLiteral("Web"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        select(other.id);
        TabChip* chip = sidebar->strip()->chip(c.tab.id);
        ASSERT_NE(chip, nullptr);
        // The click lands near the left end of the chip at half its height, away from the mark or
        // button at its trailing end, so it selects the tab and does not close it.
        QTest::mouseClick(chip, Qt::LeftButton, Qt::NoModifier, QPoint(12, TabChip::height / 2));
        settle();
        ASSERT_EQ(store->selection(), c.tab.id);
        // A sheet builds its grid once it has loaded.
        EXPECT_TRUE(test::waitFor([&] { return keysIn(inputOf(sidebar->panel())); }, 5000))
            << "the keys are in " << (window->focusWidget() ? window->focusWidget()->metaObject()->className() : "nothing")
            << " proxy " << (sidebar->panel()->focusProxy() ? sidebar->panel()->focusProxy()->metaObject()->className() : "none")
;
    }
}

// The keys follow the panel they were in when another tab is selected (by the
// agent, by closing a tab); keys elsewhere in the window stay where they are.
TEST_F(SidebarPanelTest, ASelectionMovesTheKeysOnlyWhenTheyWereInTheWorkspace) {
    // The line edit is a child of the window and a sibling of the sidebar, so it stands for any
    // place outside the workspace where someone might be typing.
    auto* outside = new QLineEdit(window.get());
    window->layout()->addWidget(outside);
    const WorkspaceTab first = addTab(Kind::editor, QStringLiteral("First"));
    const WorkspaceTab second = addTab(Kind::editor, QStringLiteral("Second"));
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    outside->setFocus();
    select(first.id);
    EXPECT_TRUE(keysIn(outside)) << "the selection took the keys from where the person types";
    // A sheet the agent opens does not take them either once it has loaded.
    WorkspaceTab sheet = test::makeTab(Kind::spreadsheet, QStringLiteral("Sheet"));
    sheet.isUntitled = true;
    store->addTab(sheet);
    settle();
    // The sheet's input must exist before the focus is checked. Without this, the next check would
    // also pass for a sheet still loading, which has had no chance to take the keys.
    ASSERT_NE(inputOf(sidebar->panel()), nullptr);
    EXPECT_TRUE(keysIn(outside)) << "the loaded sheet took the keys";
    store->closeTab(sheet.id);
    // Which tab follows a closed one is not what this step is about, so the first tab is selected
    // explicitly to give the second half a known start.
    select(first.id);

    // Now the keys start inside the panel that the selection will delete. The new panel must take
    // them over, or they would be lost along with the old input.
    inputOf(sidebar->panel())->setFocus();
    select(second.id);
    EXPECT_TRUE(keysIn(inputOf(sidebar->panel()))) << "the keys were lost with the panel they were in";
    store->closeTab(second.id);
    settle();
    // Closing the selected tab moves the selection to the one tab left, again replacing the panel
    // that had the keys.
    ASSERT_EQ(store->selection(), first.id);
    EXPECT_TRUE(keysIn(inputOf(sidebar->panel())));
}

TEST_F(SidebarPanelTest, PanelsFollowTheWindowsAppearance) {
    addTab(Kind::editor, QStringLiteral("Untitled"));
    auto* panel = qobject_cast<EditorPanel*>(sidebar->panel());
    ASSERT_NE(panel, nullptr);
    auto* host = qobject_cast<MarkdownEditorView*>(panel->contentWidget());
    ASSERT_NE(host, nullptr);
    const AppTheme light = AppTheme::palette(ColorScheme::light);
    const AppTheme dark = AppTheme::palette(ColorScheme::dark);
    EXPECT_EQ(host->editor()->textView()->palette().color(QPalette::Base), light.workspaceBackground);
    EXPECT_EQ(host->editor()->textView()->palette().color(QPalette::Text), light.headerForeground);
    EXPECT_TRUE(host->editorIdentity().endsWith(QStringLiteral("-light")));
    // Guards the editor of the light appearance, so its deletion can be told from a mere change of
    // colours. The host and the panel are expected to survive the switch and are used again
    // through the same pointers.
    QPointer<scrivlet::MarkdownEditorWidget> lightEditor = host->editor();

    // The settle is needed for the checks that follow: the old editor is deleted only when
    // deferred deletes are carried out.
    root->setScheme(ColorScheme::dark);
    settle();
    // The appearance is part of the editor's identity: it was built anew.
    EXPECT_TRUE(host->editorIdentity().endsWith(QStringLiteral("-dark")));
    EXPECT_TRUE(lightEditor.isNull());
    ASSERT_NE(host->editor(), nullptr);
    EXPECT_EQ(host->editor()->textView()->palette().color(QPalette::Base), dark.workspaceBackground);
    EXPECT_EQ(host->editor()->textView()->palette().color(QPalette::Text), dark.headerForeground);
    // The panel itself is not rebuilt, so its palette has to change in place.
    EXPECT_EQ(panel->palette().color(QPalette::PlaceholderText), dark.secondaryForeground);

    // A panel built while dark starts dark.
    addTab(Kind::command, QStringLiteral("shell"));
    auto* command = qobject_cast<CommandPanel*>(sidebar->panel());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->transcript()->palette().color(QPalette::Base), dark.workspaceBackground);
    EXPECT_EQ(command->transcript()->palette().color(QPalette::Text), dark.headerForeground);
}

// Pages on 127.0.0.1 that open windows: /links is one link to a new
// window over the whole page, /burst opens ten windows as it loads, /chain
// one window that opens the same page again, /target is where they lead.
class PageWindowTest : public SidebarPanelTest {
protected:
    void SetUp() override {
        // The base fixture runs first because the window it creates is activated at the end of
        // this method.
        SidebarPanelTest::SetUp();
        // The first string is made a QByteArray so that the plain C strings can be appended to it.
        // The routes capture this helper by copy, because they run when a request comes in, long
        // after this method has returned.
        const auto html = [](const char* title, const char* body) {
            return QHttpServerResponse("text/html", QByteArray("<!doctype html><title>") + title + "</title>" + body);
        };
        server.route("/links", [html] {
            // The link is fixed over the whole viewport, so a click in the middle hits it whatever
            // the window's size. The script changes the title on the first mouse movement, which
            // lets a test see from outside that the page receives the pointer.
            return html("Links", "<a href=/target target=_blank style='position:fixed;inset:0'>open</a>"
                                 "<script>addEventListener('mousemove', () => document.title = 'Links, pointed at');"
                                 "</script>");
        });
        // Each window gets its own query, from 0 to 9, so the ten addresses differ while all are
        // served by the same target route.
        server.route("/burst", [html] {
            return html("Burst", "<script>for (let i = 0; i < 10; ++i) window.open('/target?' + i);</script>");
        });
        // Every page opened this way opens the next, so the chain has no end of its own and stops
        // only when a window is refused.
        server.route("/chain", [html] { return html("Chain", "<script>window.open('/chain');</script>"); });
        server.route("/target", [html] { return html("Target", "<p>here</p>"); });
        // Port 0 lets the system choose a free one, so tests can run side by side. A result of 0
        // means that listening failed. Addresses can be built only after this point.
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    QString address(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
    static QStringList titles(const WorkspaceStore& store) {
        QStringList list;
        for (const WorkspaceTab& tab : store.tabs())
            list.append(tab.title);
        return list;
    }
    // Null when the tab has no page yet or its page is of another class. The pointer is borrowed:
    // the shared pointer taken here ends with the call, so the page lives only as long as the
    // registry keeps it.
    BrowserPage* pageOf(const QUuid& id) const {
        const std::shared_ptr<WebPage> page = store->runtimes().existingPage(id);
        return page ? qobject_cast<BrowserPage*>(page->webEnginePage()) : nullptr;
    }

    // Belongs to the fixture object, so it is still there during the tear-down, when the window
    // and the store with its pages are destroyed.
    QHttpServer server;
    quint16 port = 0;
};

// A link to a new window, clicked, opens a browser tab right after the
// page's, selected, at the link's address; also from the tab the agent
// controls, since the person clicked.
TEST_F(PageWindowTest, AClickedLinkToANewWindowOpensABrowserTabBesideThePageAndSelectsIt) {
    WorkspaceTab opener = test::makeTab(Kind::browser, QStringLiteral("New Tab"));
    opener.urlString = address("/links");
    store->addTab(opener);
    settle();
    // A tab behind the opener makes the position meaningful: without it, "right after the page's
    // tab" and "at the end" would be the same place.
    addTab(Kind::editor, QStringLiteral("After"));
    select(opener.id);
    store->setControlledBrowserTab(opener.id);
    auto* panel = qobject_cast<BrowserPanel*>(sidebar->panel());
    ASSERT_NE(panel, nullptr);
    // Both conditions are needed, as the title can be known while the page is still loading. The
    // long limit allows for a slow start of the web engine.
    ASSERT_TRUE(test::waitFor([&] { return panel->page()->title() == QLatin1String("Links") && !panel->isLoading(); },
                              60'000));
    // The web view does not handle input itself but passes it to its focus proxy, so mouse events
    // have to be sent there to reach the page.
    QWidget* input = panel->findChild<QWebEngineView*>()->focusProxy();
    ASSERT_NE(input, nullptr);
    // The page takes the pointer once it has been drawn: the pointer moves
    // over it until the page has felt it, then clicks.
    int moves = 0;
    ASSERT_TRUE(test::waitFor(
        [&] {
            // The offset alternates between one pixel and none, so every poll is a real movement.
            // Sending the same position again might not count as one, and the page would then
            // never change its title.
            QTest::mouseMove(input, input->rect().center() + QPoint(++moves % 2, 0));
            return panel->page()->title() == QLatin1String("Links, pointed at");
        },
        60'000));
    QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, input->rect().center());

    ASSERT_TRUE(test::waitFor([&] { return store->tabs().size() == 3; }, 60'000)) << titles(*store).join(u'|').toStdString();
    // A copy taken while the new page may still be loading. It serves for the id and the kind; the
    // title and the address are read from the store again further down, once the target has
    // loaded.
    const WorkspaceTab opened = store->tabs()[1];
    EXPECT_EQ(store->selection(), opened.id);
    EXPECT_EQ(opened.kind, Kind::browser);
    EXPECT_EQ(store->tabs()[0].id, opener.id);
    EXPECT_EQ(store->tabs()[2].title, QStringLiteral("After"));
    // Control stays with the opener and is not passed on to the window it opened.
    EXPECT_FALSE(store->isAgentControlled(opened.id));
    ASSERT_TRUE(test::waitFor([&] { return store->tab(opened.id) && store->tab(opened.id)->title == QLatin1String("Target"); },
                              60'000));
    EXPECT_EQ(store->tab(opened.id)->urlString, address("/target"));
    auto* shown = qobject_cast<BrowserPanel*>(sidebar->panel());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->page(), store->runtimes().existingPage(opened.id)->webEnginePage());
    EXPECT_EQ(shown->addressField()->text(), address("/target"));
}

// Without a click a page opens at most a few windows, counted together with
// the windows it so opened; the tab the agent controls opens none.
TEST_F(PageWindowTest, WindowsWithoutAClickAreFewAndNoneFromTheAgentsTab) {
    // Take a limit of 3 as an example. The burst opens 3 windows and has 7 refused; each new tab
    // goes right behind the opener at 0, so the last one is at 1. In the chain each window is
    // opened by the one before, so the tabs line up, the last stands at 3 and its own attempt is
    // the single refusal. From the agent's tab all 10 are refused and the opener at 0 stays
    // selected.
    const struct {
        const char* name;
        const char* path;
        bool controlled;
        int refused;
        // Each window comes right after its opener's tab, and is selected.
        qsizetype selected;
    } cases[] = {
        {"ten at once", "/burst", false, 10 - BrowserPage::windowsWithoutClick(), 1},
        {"each window opening the next", "/chain", false, 1, BrowserPage::windowsWithoutClick()},
        {"from the agent's tab", "/burst", true, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop runs over a copy of the list, because closing a tab changes the store's own.
        for (const WorkspaceTab& tab : QList<WorkspaceTab>(store->tabs()))
            store->closeTab(tab.id);
        settle();
        // The tab is opened without an address, so its page exists and can be watched before it
        // loads anything that opens windows.
        const WorkspaceTab opener = addTab(Kind::browser, QStringLiteral("Opener"));
        if (c.controlled)
            store->setControlledBrowserTab(opener.id);
        int refused = 0;
        // Remembers which pages are connected. A page can be selected more than once, and a second
        // connection would count each of its refusals twice.
        QSet<BrowserPage*> watched;
        const auto watch = [&](BrowserPage* page) {
            if (page && !watched.contains(page)) {
                watched.insert(page);
                QObject::connect(page, &BrowserPage::windowRefused, page, [&] { ++refused; });
            }
        };
        watch(pageOf(opener.id));
        // Confirms that the opener's page was found; a null page would be skipped silently and its
        // refusals would never be counted.
        ASSERT_EQ(watched.size(), 1);
        // Each window's page, as soon as its tab is selected: before it has loaded.
        const QMetaObject::Connection following = QObject::connect(store.get(), &WorkspaceStore::selectionChanged, [&] {
            // The selection can be empty, so it is checked first. Following the selection is what
            // makes the chain countable: the refusal comes from the last window's page and not
            // from the opener's.
            if (const std::optional<QUuid> id = store->selection())
                watch(pageOf(*id));
        });
        // Loading starts only when both connections are in place, so that not even the first
        // refusal or window is missed.
        pageOf(opener.id)->load(QUrl(address(c.path)));
        const qsizetype opened = c.controlled ? 0 : BrowserPage::windowsWithoutClick();
        // The counts must match exactly. This wait can end while more is on its way, so both are
        // checked again after the settle to catch a window or a refusal too many.
        ASSERT_TRUE(test::waitFor([&] { return refused == c.refused && store->tabs().size() == 1 + opened; }, 60'000))
            << refused << " refused, tabs " << titles(*store).join(u'|').toStdString();
        settle();
        // The connection captures variables of this round by reference and belongs to a store that
        // lives on. It has to be cut before the next round closes the tabs and changes the
        // selection again.
        QObject::disconnect(following);
        EXPECT_EQ(store->tabs().size(), 1 + opened);
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(store->selection(), store->tabs()[c.selected].id);
    }
}

}  // namespace
}  // namespace orvel

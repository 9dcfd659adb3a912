#include "AppShellTestSupport.h"

#include "OrvelBramil/AppShell/BramilCommands.h"
#include "OrvelBramil/AppShell/ShellWindow.h"
#include "OrvelBramil/AppShell/SingleInstance.h"
#include "OrvelBramil/AppShell/WindowChrome.h"
#include "OrvelBramil/Foundation/WriteProblems.h"
#include "OrvelBramil/Account/AppUpdater.h"
#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/Account/Views/AccountSettingsPane.h"
#include "OrvelBramil/Account/Views/SettingsWindow.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"
#include "OrvelBramil/ChatInterface/Views/ThreadNavigator.h"

#include <QPlainTextEdit>
#include "OrvelBramil/AppShell/WorkspaceSidebar.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Slides/Views/SlideCanvasView.h"
#include "OrvelBramil/Slides/Views/SlideForm.h"
#include "OrvelBramil/Slides/Views/SlidesPanel.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetGridView.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetPanel.h"
#include "OrvelBramil/WorkspaceTabs/WebEnginePageFactory.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/Views/BrowserPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/CommandPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/DiskConflictBar.h"
#include "OrvelBramil/WorkspaceTabs/Views/EditorPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/ElidedLabel.h"
#include "OrvelBramil/WorkspaceTabs/Views/ExplorerPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/MarkdownEditorView.h"
#include "ScrivletCore/Views/EditorFindBar.h"
#include "ScrivletCore/Views/FileDrop.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "TestEnvironment.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Services/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;

bool snapshotIsPresented() {
    QFile file(workspaceSnapshotURL());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return parseJson(file.readAll())->toObject().value(QStringLiteral("isPresented")).toBool();
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvel::test::useUnreachableAccountService();
        AppUpdater::shared().setPresenter([this](const QString&, const QString&) { ++updateChecks; });
    }

    // Opens a window, runs its start-up task and makes it the active window.
    ShellWindow* open(OrvelBramilApp& app) {
        ShellWindow* window = app.openMainWindow();
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        QCoreApplication::processEvents();
        app.commands().refresh();
        return window;
    }
    std::map<std::string, std::pair<bool, bool>> states(OrvelBramilApp& app) {
        std::map<std::string, std::pair<bool, bool>> result;
        for (QAction* action : app.commands().tableActions())
            result[action->text().toStdString()] = {action->isEnabled(), action->isVisible()};
        return result;
    }

    orvel::test::ScopedHome home;
    AuthSession session;
    int updateChecks = 0;
};

TEST_F(ShellTest, StoresAreConstructedInOrderAndTheStartUpTaskLinksThemAndRefreshes) {
    QStringList order;
    AppEnvironment environment = orvel::test::testAppEnvironment(session);
    environment.onStoreConstructed = [&](const QString& name) { order.append(name); };
    OrvelBramilApp app(std::move(environment));
    QSignalSpy finished(&app, &OrvelBramilApp::startupTaskFinished);
    EXPECT_EQ(order, (QStringList{"ThreadStore", "WorkspaceStore", "StreamTail", "GatewayStatusStore",
                                  "AuthSessionStore"}));
    EXPECT_EQ(app.threads().workspace(), nullptr);
    EXPECT_EQ(app.gateway().auth(), nullptr);
    EXPECT_EQ(app.gateway().selectedModelID(), QStringLiteral("anthropic/claude-sonnet-5.5"));
    open(app);
    EXPECT_EQ(app.threads().workspace(), &app.workspace());
    EXPECT_EQ(app.gateway().auth(), &app.auth());
    // Nobody signed in: the refresh still runs.
    EXPECT_FALSE(app.auth().user().has_value());
    EXPECT_TRUE(finished.count() == 1 || finished.wait(5000));
    EXPECT_EQ(app.gateway().state(), GatewayAuthState::missing());
}

TEST_F(ShellTest, SignedOutShowsTheGateAndOnlyNewThreadAndCheckForUpdatesAreEnabled) {
    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    ShellWindow* window = open(app);
    EXPECT_NE(window->gate(), nullptr);
    EXPECT_FALSE(window->isSignedIn());
    const auto s = states(app);
    ASSERT_EQ(s.size(), 16u);
    for (const auto& [title, state] : s) {
        const bool alwaysOn = title == "New Thread" || title == "Check for Updates…";
        EXPECT_EQ(state.first, alwaysOn) << title;
    }
    EXPECT_FALSE(s.at("Close Tab").second);
    // The window's minimum size applies on the gate too.
    EXPECT_EQ(window->minimumSize(), QSize(696, 520));
    app.commands().action(QStringLiteral("Check for Updates…"))->trigger();
    EXPECT_EQ(updateChecks, 1);
}

TEST_F(ShellTest, SignedInWindowHasThreeColumnsAndItsMinimumFollowsTheWorkspace) {
    orvel::test::writeSignedInSession();
    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    ShellWindow* window = open(app);
    ASSERT_TRUE(window->isSignedIn());
    EXPECT_EQ(window->size(), QSize(1100, 720));
    EXPECT_EQ(window->minimumSize(), QSize(696, 520));
    EXPECT_EQ(window->sidebar(), nullptr);

    window->toggleWorkspace();
    EXPECT_TRUE(app.workspace().isPresented());
    EXPECT_TRUE(snapshotIsPresented());
    EXPECT_EQ(window->minimumSize(), QSize(936, 520));
    EXPECT_EQ(window->minimumSizeHint().expandedTo(window->minimumSize()), window->minimumSize());
    ASSERT_NE(window->sidebar(), nullptr);
    ASSERT_EQ(window->splitter()->count(), 3);
    EXPECT_EQ(window->navigator()->width(), 260);
    EXPECT_EQ(window->chatColumn()->minimumWidth(), 340);
    EXPECT_EQ(window->chatColumn()->maximumWidth(), 460);
    EXPECT_EQ(window->chatColumn()->threadMaxWidth(), 460);
    EXPECT_GE(window->sidebar()->minimumWidth(), 320);

    // The sidebar's own hide button hides it again.
    QTest::mouseClick(window->sidebar()->hideButton(), Qt::LeftButton);
    EXPECT_FALSE(app.workspace().isPresented());
    EXPECT_FALSE(snapshotIsPresented());
    EXPECT_EQ(window->minimumSize(), QSize(696, 520));
    EXPECT_EQ(window->chatColumn()->minimumWidth(), 420);
    EXPECT_EQ(window->chatColumn()->threadMaxWidth(), 760);
}

// Whether `part` lies inside what a scroll area shows of its contents, below
// `panel`: such parts move under the scroll area's clip, not the pane's.
bool scrolledByAnArea(const QWidget* part, const QWidget* panel) {
    for (const QWidget* up = part->parentWidget(); up && up != panel; up = up->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
        if (area && area->viewport() == up)
            return true;
    }
    return false;
}

std::string partName(const QWidget* part) {
    QString name = QString::fromLatin1(part->metaObject()->className());
    if (!part->objectName().isEmpty())
        name += u" #"_s + part->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(part))
        name += u" \""_s + (button->text().isEmpty() ? button->toolTip() : button->text()) + u'"';
    if (const auto* label = qobject_cast<const QLabel*>(part))
        name += u" \""_s + label->text().left(40) + u'"';
    return name.toStdString();
}

void expectWithinPane(const QWidget* pane, const QWidget* part) {
    const int left = part->mapTo(pane, QPoint(0, 0)).x();
    EXPECT_TRUE(part->isVisible() && left >= 0 && left + part->width() <= pane->width())
        << partName(part) << " at " << left << " + " << part->width() << " in a pane " << pane->width() << " wide";
}

// `panel` fits `pane`: its layout asks for no more width than the pane has,
// so nothing in it is squeezed below its own minimum; every part it shows
// lies within the pane; and no scroll area in it scrolls sideways but those
// named in `sideways`, which are made to.
void expectFitsPane(const QWidget* pane, const QWidget* panel, const QStringList& sideways) {
    EXPECT_LE(panel->minimumSizeHint().width(), pane->width()) << "the panel needs more width than the pane has";
    QList<const QWidget*> parts{panel};
    for (const QWidget* child : panel->findChildren<QWidget*>())
        parts.append(child);
    for (const QWidget* part : parts) {
        if (!part->isVisible() || scrolledByAnArea(part, panel))
            continue;
        expectWithinPane(pane, part);
        const auto* area = qobject_cast<const QAbstractScrollArea*>(part);
        if (area && !sideways.contains(area->objectName())) {
            EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << partName(part) << " scrolls sideways";
        }
    }
}

// A workspace whose browser tabs get real web pages.
WorkspaceEnvironment workspaceWithRealPages() {
    WorkspaceEnvironment environment = orvel::test::fakeWorkspaceEnvironment();
    environment.pageFactory = std::make_unique<WebEnginePageFactory>();
    return environment;
}

// Every kind of tab in the workspace pane beside the chat, at the smallest
// size the window allows and at its first size, with the bars and notes it can
// show: the panel fits the pane, every part of it shows within the pane and
// nothing scrolls sideways but what is made to (breadcrumbs, deck source).
TEST_F(ShellTest, EveryKindOfTabFitsTheWorkspacePaneBesideTheChat) {
    orvel::test::writeSignedInSession();
    AppEnvironment environment = orvel::test::testAppEnvironment(session);
    environment.workspaceEnvironment = &workspaceWithRealPages;
    OrvelBramilApp app(std::move(environment));
    ShellWindow* window = open(app);
    WorkspaceStore& workspace = app.workspace();
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString notes = files.filePath(u"notes.md"_s);
    test::writeFile(notes, "# Notes\n");
    // A file the explorer lists in the home folder it opens at.
    test::writeFile(QDir::home().filePath(u"Quarterly figures for the board, second draft (final).xlsx"_s), "");
    // A text tab whose file cannot be read and whose unsaved text is kept aside.
    WorkspaceTab unreadable;
    unreadable.id = QUuid::createUuid();
    unreadable.kind = WorkspaceTab::Kind::editor;
    unreadable.title = u"notes"_s;
    unreadable.filePath = files.path();
    test::writeFile(draftTextURL(unreadable.id), "unsaved work");

    const auto editor = [](QWidget* panel) { return qobject_cast<EditorPanel*>(panel); };
    const auto markdown = [editor](QWidget* panel) {
        return qobject_cast<MarkdownEditorView*>(editor(panel)->contentWidget());
    };
    const auto slides = [](QWidget* panel) { return qobject_cast<SlidesPanel*>(panel); };
    const auto sheet = [](QWidget* panel) { return qobject_cast<SpreadsheetPanel*>(panel); };
    const struct {
        const char* name;
        std::function<void()> open;
        std::function<bool(QWidget*)> ready;
        // Brings up what the panel shows only at times: bars, notes, banners.
        std::function<void(QWidget*)> showBars;
        QStringList sideways;
        // What else must hold at each size, given the pane and the panel.
        std::function<void(QWidget*, QWidget*)> check = [](QWidget*, QWidget*) {};
    } cases[] = {
        {"no tab", [&] { workspace.setIsPresented(true); }, [](QWidget*) { return true; }, [](QWidget*) {}, {}},
        {"Markdown document", [&] { workspace.openFiles({QUrl::fromLocalFile(notes)}); },
         [&](QWidget* panel) { return editor(panel) && markdown(panel) && markdown(panel)->editor(); },
         [&](QWidget* panel) {
             editor(panel)->conflictBar()->showConflict(true, u"Quarterly report for the board.md"_s);
             MarkdownEditorView* host = markdown(panel);
             // A dropped file that is gone by the time it is copied: a note names it.
             const QString gone = files.filePath(u"Quarterly figures for the board, second draft with appendix.pdf"_s);
             const auto answer = std::make_shared<std::optional<std::optional<QString>>>();
             host->handleDrop({scrivlet::DroppedFile(QUrl::fromLocalFile(gone))},
                              [answer](const std::optional<QString>& links) { *answer = links; });
             ASSERT_TRUE(test::waitFor([&] { return answer->has_value(); }, 30'000));
             EXPECT_FALSE(answer->value());
             ASSERT_TRUE(host->dropNote().has_value());
             scrivlet::EditorFindBar::of(*host->editor()->textView()).showFinding(true);
         },
         {}},
        {"text file", [&] { window->workspaceActions()->newFile(); },
         [&](QWidget* panel) { return editor(panel) && editor(panel)->content() == EditorPanel::Content::Plain; },
         [&](QWidget* panel) { editor(panel)->conflictBar()->showConflict(true, u"Quarterly report.txt"_s); }, {}},
        {"text file that cannot be read", [&] { workspace.addTab(unreadable); },
         [&](QWidget* panel) { return editor(panel) && editor(panel)->content() == EditorPanel::Content::Error; },
         [](QWidget*) {}, {}},
        {"spreadsheet", [&] { window->workspaceActions()->newSpreadsheet(); },
         [&](QWidget* panel) { return sheet(panel) && sheet(panel)->addressLabel(); },
         [&](QWidget* panel) {
             sheet(panel)->conflictBar()->showConflict(true, u"Quarterly figures.csv"_s);
             sheet(panel)->setSelection(SpreadsheetSelection::cell(1048576, 16384));
         },
         {}},
        {"slide deck", [&] { window->workspaceActions()->newSlides(); },
         [&](QWidget* panel) { return slides(panel) && slides(panel)->canvas()->isVisible(); },
         [&](QWidget* panel) { slides(panel)->conflictBar()->showConflict(true, u"Quarterly review.qdf"_s); }, {},
         [&](QWidget* pane, QWidget* panel) {
             // Every part of the slide editor shows whole, the form's fields too.
             SlidesPanel* deck = slides(panel);
             const QWidget* parts[] = {deck->slideList(), deck->canvas(), deck->form(), deck->form()->titleField(),
                                       deck->form()->notesField(), deck->nameField(), deck->editedBadge(),
                                       deck->undoButton(), deck->redoButton(), deck->sourceToggle()};
             for (const QWidget* part : parts)
                 expectWithinPane(pane, part);
             // The fields get their width before the canvas: a title can be
             // read and typed in however narrow the pane.
             for (const QWidget* field : {static_cast<const QWidget*>(deck->form()->titleField()),
                                          static_cast<const QWidget*>(deck->form()->notesField())}) {
                 EXPECT_GE(field->width(), std::min(200, pane->width() - 40))
                     << partName(field) << " " << field->width() << " wide in a pane " << pane->width() << " wide";
             }
             // The canvas shrinks whole into what its scroll area shows.
             auto* canvasArea = deck->findChild<QScrollArea*>(u"canvasScroll"_s);
             ASSERT_NE(canvasArea, nullptr);
             const QRect canvas(deck->canvas()->mapTo(canvasArea->viewport(), QPoint(0, 0)), deck->canvas()->size());
             EXPECT_TRUE(canvasArea->viewport()->rect().contains(canvas))
                 << "canvas " << canvas.width() << " x " << canvas.height() << " in "
                 << canvasArea->viewport()->width() << " x " << canvasArea->viewport()->height();
         }},
        {"slide deck source that does not parse", [&] { window->workspaceActions()->newSlides(); },
         [&](QWidget* panel) { return slides(panel) && slides(panel)->canvas()->isVisible(); },
         [&](QWidget* panel) {
             slides(panel)->sourceToggle()->click();
             slides(panel)->sourceEditor()->setPlainText(u"{\"name\": "_s);
             ASSERT_TRUE(slides(panel)->sourceBanner()->isVisible());
         },
         {u"deckSourceEditor"_s}},
        {"file explorer", [&] { window->workspaceActions()->newExplorer(); },
         [](QWidget* panel) {
             auto* explorer = qobject_cast<ExplorerPanel*>(panel);
             return explorer && explorer->runtime() && explorer->table()->topLevelItemCount() > 0;
         },
         [](QWidget*) {}, {u"explorerPathBar"_s}},
        {"command shell", [&] { window->workspaceActions()->newCommand(); },
         [](QWidget* panel) {
             auto* command = qobject_cast<CommandPanel*>(panel);
             return command && command->runtime();
         },
         [](QWidget*) {}, {}},
        {"web browser", [&] { window->workspaceActions()->newBrowser(); },
         [](QWidget* panel) {
             auto* browser = qobject_cast<BrowserPanel*>(panel);
             return browser && browser->page();
         },
         [&](QWidget*) { workspace.setControlledBrowserTabID(workspace.selection()); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        test::drainEvents();
        ASSERT_TRUE(workspace.isPresented());
        ASSERT_NE(window->sidebar(), nullptr);
        QWidget* panel = nullptr;
        ASSERT_TRUE(test::waitFor(
            [&] {
                panel = window->sidebar()->panel() ? window->sidebar()->panel() : window->sidebar()->emptyState();
                return panel && c.ready(panel);
            },
            10000));
        c.showBars(panel);
        for (const QSize size : {window->minimumSize(), QSize(1100, 720)}) {
            SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
            window->resize(size);
            test::drainEvents();
            ASSERT_EQ(window->size(), size);
            QWidget* pane = window->sidebar();
            EXPECT_GE(window->chatColumn()->width(), window->chatColumn()->minimumWidth()) << "the chat pane is open";
            EXPECT_LE(pane->mapTo(window, QPoint(0, 0)).x() + pane->width(), window->width());
            expectFitsPane(pane, panel, c.sideways);
            c.check(pane, panel);
        }
    }
}

TEST_F(ShellTest, ShortcutsRunTheCommandsOfTheWindowInFront) {
    orvel::test::writeSignedInSession();
    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    ShellWindow* window = open(app);
    WorkspaceStore& workspace = app.workspace();
    window->setFocus();

    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(workspace.tabs().size(), 1);
    EXPECT_EQ(workspace.tabs()[0].title, QStringLiteral("Untitled"));
    EXPECT_TRUE(workspace.tabs()[0].prefersMarkdown);
    EXPECT_TRUE(workspace.isPresented());

    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(workspace.tabs().size(), 2);
    EXPECT_EQ(workspace.tabs()[1].kind, WorkspaceTab::Kind::browser);

    // Save on an untitled document with no buffer yet is offered and opens the exporter.
    workspace.setSelection(workspace.tabs()[0].id);
    EXPECT_TRUE(app.commands().action(QStringLiteral("Save"))->isEnabled());
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(workspace.exporterPresented());
    workspace.handleExportResult(ExportResult::cancelled());

    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(workspace.importerPresented());
    workspace.setImporterPresented(false);

    // Ctrl+W closes the selected tab (clean: no question).
    workspace.setSelection(workspace.tabs()[1].id);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(workspace.tabs().size(), 1);

    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_FALSE(app.threads().selection().has_value());
}

// Ctrl+Tab and Ctrl+PgDn show the next tab, Ctrl+Shift+Tab and Ctrl+PgUp the
// one before, round the ends, from the chat too; with the keys in a sheet,
// Ctrl+PgDn and Ctrl+PgUp move between its sheets and Ctrl+Tab still moves on.
TEST_F(ShellTest, TheTabKeysMoveBetweenTabsAndLeaveCtrlPageKeysToASheet) {
    orvel::test::writeSignedInSession();
    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    ShellWindow* window = open(app);
    WorkspaceStore& workspace = app.workspace();
    WorkspaceActions actions = WorkspaceActions::make(workspace, false);
    actions.newDocument();
    actions.newDocument();
    actions.newSpreadsheet();
    test::drainEvents();
    ASSERT_EQ(workspace.tabs().size(), 3);
    const auto selected = [&] {
        const std::optional<WorkspaceTab> tab = workspace.selectedTab();
        return tab ? tab->title : QString();
    };
    ASSERT_EQ(selected(), QStringLiteral("Untitled Sheet"));

    QWidget* chat = window->chatColumn()->composer().draftField();
    chat->setFocus();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* selects;
    } steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, "Untitled"},
        {Qt::Key_Tab, Qt::ControlModifier, "Untitled 2"},
        {Qt::Key_PageDown, Qt::ControlModifier, "Untitled Sheet"},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "Untitled 2"},
        {Qt::Key_PageUp, Qt::ControlModifier, "Untitled"},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, "Untitled Sheet"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.selects);
        QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
        EXPECT_EQ(selected(), QString::fromUtf8(step.selects));
        EXPECT_TRUE(chat->hasFocus());
    }

    auto* sheet = qobject_cast<SpreadsheetPanel*>(window->sidebar()->panel());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->grid() && sheet->buffer()->isLoaded(); }));
    sheet->buffer()->addSheet();
    sheet->buffer()->selectSheet(0);
    sheet->grid()->setFocus();
    ASSERT_TRUE(sheet->grid()->hasFocus());
    QTest::keyClick(sheet->grid(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(selected(), QStringLiteral("Untitled Sheet"));
    EXPECT_EQ(sheet->buffer()->activeSheetIndex(), 1);
    QTest::keyClick(sheet->grid(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(sheet->buffer()->activeSheetIndex(), 0);
    QTest::keyClick(sheet->grid(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(selected(), QStringLiteral("Untitled"));
    // Out of the sheet, the page keys move between tabs again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(selected(), QStringLiteral("Untitled Sheet"));
}

// Edit > Replace… (and its key, the platform's or Ctrl+H) opens the replace bar
// of the Markdown editor that has the focus; away from it the command is off
// and its key reaches the widget that has the focus.
TEST_F(ShellTest, TheEditMenuOpensFindAndReplaceInTheFocusedMarkdownEditor) {
    orvel::test::writeSignedInSession();
    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    ShellWindow* window = open(app);
    QAction* replace = app.commands().action(QStringLiteral("Replace…"));
    QAction* find = app.commands().action(QStringLiteral("Find…"));
    ASSERT_NE(replace, nullptr);
    ASSERT_NE(find, nullptr);
    auto* edit = window->commandBar()->findChild<QMenu*>(QStringLiteral("editMenu"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->actions(), (QList<QAction*>{find, replace}));
    EXPECT_EQ(replace->shortcuts(), scrivlet::EditorFindBar::replaceShortcuts());
    app.commands().refresh();
    EXPECT_FALSE(replace->isEnabled()) << "no editor has the focus";

    QApplication::setActiveWindow(window);
    window->setFocus();
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    scrivlet::NativeTextView* text = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* panel = window->findChild<EditorPanel*>();
        auto* host = panel ? qobject_cast<MarkdownEditorView*>(panel->contentWidget()) : nullptr;
        text = host && host->editor() ? host->editor()->textView() : nullptr;
        return text && text->isVisible();
    }));
    text->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->hasFocus(); }));
    app.commands().refresh();
    EXPECT_TRUE(replace->isEnabled());
    replace->trigger();
    scrivlet::EditorFindBar& bar = scrivlet::EditorFindBar::of(*text);
    EXPECT_TRUE(bar.isVisible());
    EXPECT_TRUE(bar.isReplacing());
    bar.close();
    EXPECT_FALSE(bar.isVisible());

    text->setFocus();
    QTest::keySequence(QApplication::focusWidget(), scrivlet::EditorFindBar::replaceShortcuts().front());
    EXPECT_TRUE(bar.isVisible()) << "the key";
    EXPECT_TRUE(bar.isReplacing());
    EXPECT_TRUE(text->string().isEmpty()) << "the key typed into the document";
}

// A key typed into a Markdown tab and Ctrl+W in the same turn: the tab holds
// unsaved work, so closing it asks first rather than dropping the key.
TEST_F(ShellTest, ClosingATabRightAfterAKeyAsksFirst) {
    orvel::test::writeSignedInSession();
    const QString path = home.root() + QStringLiteral("/keys.md");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Keys\n");
    }
    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    ShellWindow* window = open(app);
    app.workspace().openFiles({QUrl::fromLocalFile(path)});
    scrivlet::NativeTextView* text = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* panel = window->findChild<EditorPanel*>();
        auto* host = panel ? qobject_cast<MarkdownEditorView*>(panel->contentWidget()) : nullptr;
        text = host && host->editor() ? host->editor()->textView() : nullptr;
        return text && text->isVisible();
    }, 10000));
    const QUuid id = app.workspace().tabs().constFirst().id;
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, QStringLiteral("typed"));
    app.workspace().closeSelectedTab();
    EXPECT_EQ(app.workspace().pendingCloseID(), std::optional<QUuid>(id)) << "closed without asking";
    ASSERT_EQ(app.workspace().tabs().size(), 1);
    EXPECT_EQ(app.workspace().runtimes().editorBuffer(app.workspace().tabs().constFirst()).text(),
              QStringLiteral("# Keys\ntyped"));
}

// The process must not outlive its windows: closing the last main window, or
// File > Quit (Ctrl+Q), ends the event loop, asking first while a reply is
// being written and stopping it when the person goes on.
TEST_F(ShellTest, ClosingTheLastWindowOrQuitEndsTheApplication) {
    orvel::test::writeSignedInSession();
    int quits = 0;
    int questions = 0;
    bool answer = false;
    AppEnvironment environment = orvel::test::testAppEnvironment(session);
    environment.quitApplication = [&] { ++quits; };
    environment.confirmQuitWhileStreaming = [&](QWidget*) {
        ++questions;
        return answer;
    };
    const auto gone = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };

    {
        OrvelBramilApp app(std::move(environment));
        ShellWindow* first = open(app);
        ShellWindow* second = open(app);
        // Another window is still open: nothing ends.
        EXPECT_TRUE(first->close());
        gone();
        EXPECT_EQ(quits, 0);
        ASSERT_EQ(app.windows(), QList<ShellWindow*>{second});

        // A reply is being written: the person is asked, and saying no keeps
        // the window, the app and the reply.
        app.stream().start([](quint64, TurnTask) {});
        ASSERT_TRUE(app.stream().isStreaming());
        EXPECT_FALSE(second->close());
        gone();
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(quits, 0);
        EXPECT_TRUE(second->isVisible());
        EXPECT_TRUE(app.stream().isStreaming());

        // Saying yes stops the reply and ends the application once.
        answer = true;
        EXPECT_TRUE(second->close());
        gone();
        EXPECT_EQ(questions, 2);
        EXPECT_EQ(quits, 1);
        EXPECT_FALSE(app.stream().isStreaming());
        EXPECT_TRUE(app.windows().isEmpty());
    }

    // File > Quit, Ctrl+Q from any window; no reply running: no question.
    AppEnvironment again = orvel::test::testAppEnvironment(session);
    again.quitApplication = [&] { ++quits; };
    again.confirmQuitWhileStreaming = [&](QWidget*) {
        ++questions;
        return true;
    };
    OrvelBramilApp app(std::move(again));
    ShellWindow* window = open(app);
    app.showSettings();
    QAction* quit = app.commands().quitAction();
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QStringLiteral("Quit"));
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(window->commandBar()->findChild<QMenu*>(QStringLiteral("fileMenu"))->actions().contains(quit));
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    gone();
    EXPECT_EQ(quits, 2);
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(app.windows().isEmpty());
}

// Quitting while a reply is written asks with the app's own prompt, like its
// other questions: over the window, window-modal, in the window's colours,
// without blocking; "Cancel" keeps everything, "Quit" stops the reply and quits.
TEST_F(ShellTest, QuittingWhileAReplyIsWrittenAsksWithTheAppsOwnPrompt) {
    orvel::test::writeSignedInSession();
    int quits = 0;
    AppEnvironment environment = orvel::test::testAppEnvironment(session, ColorScheme::dark);
    environment.quitApplication = [&] { ++quits; };
    OrvelBramilApp app(std::move(environment));
    ShellWindow* window = open(app);
    app.stream().start([](quint64, TurnTask) {});
    ASSERT_TRUE(app.stream().isStreaming());

    // A prompt that blocked would only return once closed: close it from the
    // event loop then, so such a prompt fails here instead of hanging.
    QPointer<QWidget> blocking;
    QTimer::singleShot(0, [&] {
        blocking = QApplication::activeModalWidget();
        if (blocking)
            blocking->close();
    });
    for (const auto& [name, quit] : {std::pair{"Cancel", false}, std::pair{"Quit", true}}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(window->close()) << "the window stays while the person is asked";
        QMessageBox* prompt = app.quitPrompt();
        ASSERT_NE(prompt, nullptr);
        EXPECT_TRUE(prompt->inherits("orvel::ThemedPrompt"));
        EXPECT_EQ(prompt->window()->parentWidget(), window);
        EXPECT_EQ(prompt->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(prompt->isVisible());
        EXPECT_EQ(prompt->text(), QStringLiteral("Quit Orvel Bramil?"));
        EXPECT_NE(prompt->icon(), QMessageBox::Question) << "not the stock question mark";
        // Titled with the app's name and wide enough for a window manager to
        // show that title whole beside its buttons, with the explanation on
        // at most two lines.
        EXPECT_EQ(prompt->windowTitle(), QGuiApplication::applicationDisplayName());
        EXPECT_FALSE(prompt->windowTitle().isEmpty());
        const QFontMetrics titleBar(QApplication::font("QMdiSubWindowTitleBar"));
        EXPECT_GE(prompt->width(), titleBar.horizontalAdvance(prompt->windowTitle()) + 150) << prompt->width();
        const auto* explanation = prompt->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(explanation, nullptr);
        EXPECT_LE(explanation->fontMetrics().horizontalAdvance(prompt->informativeText()), explanation->width() * 2)
            << explanation->width();
        const AppTheme dark = AppTheme::palette(ColorScheme::dark);
        EXPECT_EQ(prompt->palette().color(QPalette::Window), dark.chatBackground);
        EXPECT_EQ(prompt->palette().color(QPalette::WindowText), dark.headerForeground);
        EXPECT_EQ(quits, 0);
        QAbstractButton* answer = nullptr;
        for (QAbstractButton* button : prompt->buttons()) {
            if (button->text() == QString::fromLatin1(name))
                answer = button;
        }
        ASSERT_NE(answer, nullptr);
        answer->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_EQ(quits, quit ? 1 : 0);
        EXPECT_EQ(app.stream().isStreaming(), !quit);
        EXPECT_EQ(window->isVisible(), !quit);
    }
    EXPECT_EQ(blocking, nullptr);
}

// Work that could not be saved is lost if the last try as the application
// quits fails too: quitting asks first and names it; once it is saved, no
// question.
TEST_F(ShellTest, QuittingWithWorkThatCouldNotBeSavedAsksFirstAndNamesIt) {
    orvel::test::writeSignedInSession();
    int quits = 0;
    AppEnvironment environment = orvel::test::testAppEnvironment(session);
    environment.quitApplication = [&] { ++quits; };
    OrvelBramilApp app(std::move(environment));
    ShellWindow* window = open(app);
    const QString key = QStringLiteral("thread quit-test");
    const QString sentence = QStringLiteral("The chat \u201CTrip\u201D couldn\u2019t be saved because the disk is full.");
    WriteProblems::shared().report(key, sentence);

    EXPECT_FALSE(window->close()) << "the window stays while the person is asked";
    QMessageBox* prompt = app.quitPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_TRUE(prompt->informativeText().contains(sentence)) << prompt->informativeText().toStdString();
    EXPECT_FALSE(prompt->informativeText().contains(QStringLiteral("reply"))) << "no reply is being written";
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* button : prompt->buttons()) {
        if (button->text() == QStringLiteral("Cancel"))
            cancel = button;
    }
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(window->isVisible());

    WriteProblems::shared().clear(key);
    EXPECT_TRUE(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 1);
}

// A pointer move over `target` to `at`, with `buttons` held.
void dragTo(QWidget* target, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::NoButton, buttons, {});
    QApplication::sendEvent(target, &move);
}

// The frameless window is moved and resized by the window manager: every
// header where a title bar would be moves it (and answers the double click),
// and grips along its edges and corners resize it.
TEST_F(ShellTest, FramelessWindowMovesFromItsHeadersAndResizesFromItsEdges) {
    orvel::test::writeSignedInSession();
    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    ShellWindow* window = open(app);
    app.workspace().setIsPresented(true);
    QCoreApplication::processEvents();

    QList<QWindow*> moves;
    QList<Qt::Edges> resizes;
    WindowSystemActions& actions = WindowSystemActions::current();
    const WindowSystemActions saved = actions;
    actions.startMove = [&](QWindow* handle) {
        moves.append(handle);
        return true;
    };
    actions.startResize = [&](QWindow*, Qt::Edges edges) {
        resizes.append(edges);
        return true;
    };

    struct Area {
        const char* name;
        QWidget* widget;
    };
    const Area areas[] = {
        {"chat header", window->chatColumn()->header()},
        {"navigator strip", window->navigator()->chromeStrip()},
        {"workspace header", window->sidebar()->header()},
    };
    for (const Area& area : areas) {
        SCOPED_TRACE(area.name);
        ASSERT_NE(area.widget, nullptr);
        // A point of the strip that no button covers: where its clicks land.
        const QPoint local(area.widget->width() / 2, area.widget->height() - 4);
        QWidget* target = area.widget->childAt(local) ? area.widget->childAt(local) : area.widget;
        const QPoint at = target->mapFrom(area.widget, local);
        // A drag moves the window once the pointer has gone the drag distance
        // with the button held, and only once.
        moves.clear();
        QTest::mousePress(target, Qt::LeftButton, {}, at);
        dragTo(target, at + QPoint(1, 0));
        EXPECT_TRUE(moves.isEmpty()) << "a tremor is not a drag";
        dragTo(target, at + QPoint(QApplication::startDragDistance() + 1, 0));
        dragTo(target, at + QPoint(2 * QApplication::startDragDistance() + 2, 0));
        EXPECT_EQ(moves, QList<QWindow*>{window->windowHandle()});

        // A click, and a double click, hand nothing to the window manager: once
        // it has the move it has the pointer, and the second click would never
        // come. The double click zooms (no setting), twice restores.
        moves.clear();
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        dragTo(target, at + QPoint(20, 0), Qt::NoButton);
        QSettings().remove(QStringLiteral("AppleActionOnDoubleClick"));
        const bool wasMaximized = window->isMaximized();
        QTest::mouseDClick(target, Qt::LeftButton, {}, at);
        EXPECT_NE(window->isMaximized(), wasMaximized);
        QTest::mouseDClick(target, Qt::LeftButton, {}, at);
        EXPECT_EQ(window->isMaximized(), wasMaximized);
        EXPECT_TRUE(moves.isEmpty());
    }

    window->showNormal();
    window->resize(1100, 720);
    QCoreApplication::processEvents();
    const int w = window->width();
    const int h = window->height();
    const struct {
        QPoint at;
        Qt::Edges edges;
    } edges[] = {
        {{1, h / 2}, Qt::LeftEdge},
        {{w - 2, h / 2}, Qt::RightEdge},
        {{w / 2, 1}, Qt::TopEdge},
        {{w / 2, h - 2}, Qt::BottomEdge},
        {{2, 2}, Qt::TopEdge | Qt::LeftEdge},
        {{w - 3, 3}, Qt::TopEdge | Qt::RightEdge},
        {{3, h - 3}, Qt::BottomEdge | Qt::LeftEdge},
        {{w - 3, h - 3}, Qt::BottomEdge | Qt::RightEdge},
    };
    for (const auto& edge : edges) {
        QWidget* grip = window->childAt(edge.at);
        ASSERT_NE(grip, nullptr);
        resizes.clear();
        QTest::mousePress(grip, Qt::LeftButton, {}, grip->mapFrom(window, edge.at));
        QTest::mouseRelease(grip, Qt::LeftButton, {}, grip->mapFrom(window, edge.at));
        EXPECT_EQ(resizes, QList<Qt::Edges>{edge.edges}) << edge.at.x() << "," << edge.at.y();
    }
    // Just inside the edges the columns take the clicks again.
    EXPECT_NE(window->childAt(QPoint(WindowResizeGrips::edge + 1, h / 2))->objectName(), QStringLiteral("resizeGrip"));
    // A maximised window has no edges to drag.
    window->showMaximized();
    QCoreApplication::processEvents();
    for (QWidget* grip : window->resizeGrips().grips())
        EXPECT_FALSE(grip->isVisible());
    actions = saved;
}

TEST_F(ShellTest, CloseTabIsAbsentWhileTheChatFieldHasFocusOrTheWorkspaceIsHidden) {
    orvel::test::writeSignedInSession();
    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    ShellWindow* window = open(app);
    WorkspaceStore& workspace = app.workspace();
    workspace.newBrowserTab();
    QAction* closeTab = app.commands().action(QStringLiteral("Close Tab"));
    // The keys start in the composer; Close Tab is offered once they are elsewhere.
    EXPECT_TRUE(window->chatFieldFocused());
    window->setFocus();
    QCoreApplication::processEvents();
    app.commands().refresh();
    EXPECT_TRUE(closeTab->isVisible());

    window->chatColumn()->composer().draftField()->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->chatFieldFocused());
    EXPECT_FALSE(closeTab->isVisible());
    QTest::keyClick(window->chatColumn()->composer().draftField(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(workspace.tabs().size(), 1);

    window->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->chatFieldFocused());
    EXPECT_TRUE(closeTab->isVisible());

    window->toggleWorkspace();
    EXPECT_FALSE(closeTab->isVisible());
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(workspace.tabs().size(), 1);
    // Open File… works while hidden.
    EXPECT_TRUE(app.commands().action(QStringLiteral("Open File…"))->isEnabled());
}

TEST_F(ShellTest, SaveIsDisabledWhileTheDocumentIsStillLoading) {
    orvel::test::writeSignedInSession();
    const QString path = home.root() + QStringLiteral("/notes.md");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("# Notes");
    }
    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    open(app);
    app.workspace().openFiles({QUrl::fromLocalFile(path)});
    const WorkspaceTab tab = app.workspace().tabs().constFirst();
    EditorBuffer& buffer = app.workspace().runtimes().editorBuffer(tab);
    buffer.open(QUrl::fromLocalFile(path), std::nullopt);
    app.commands().refresh();
    EXPECT_FALSE(app.commands().action(QStringLiteral("Save"))->isEnabled());
    // The file is read off the main thread; its result arrives through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return buffer.isLoaded(); }, 10000));
    app.commands().refresh();
    EXPECT_TRUE(app.commands().action(QStringLiteral("Save"))->isEnabled());
}

TEST_F(ShellTest, OnlyOrvelComputerUrlsReloadTheUserAndRefreshTheGateway) {
    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    ShellWindow* window = open(app);
    ASSERT_FALSE(app.auth().user().has_value());
    orvel::test::writeSignedInSession();
    QSignalSpy states(&app.gateway(), &GatewayStatusStore::stateChanged);
    for (const char* url : {"https://example.com/callback", "callback", "ORVEL-COMPUTERS://x"}) {
        app.openURL(QString::fromLatin1(url));
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(app.auth().user().has_value());
    EXPECT_EQ(states.count(), 0);

    app.openURL(QStringLiteral("orvel-computer://auth/callback?code=1"));
    ASSERT_TRUE(app.auth().user().has_value());
    EXPECT_EQ(app.auth().user()->email, QStringLiteral("ada@example.com"));
    // The refresh starts from the event loop and first marks the gateway as checking.
    ASSERT_TRUE(states.wait(5000));
    // Signing in replaces the gate by the working window at once.
    EXPECT_TRUE(window->isSignedIn());
    EXPECT_EQ(window->gate(), nullptr);
}

TEST_F(ShellTest, ASecondLaunchForwardsItsUrlToTheRunningInstance) {
    ensureAppSupportDirectories();
    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    SingleInstance running(appSupportDirectory());
    ASSERT_EQ(running.start({}), SingleInstance::Role::primary);
    ASSERT_TRUE(running.isListening());
    QObject::connect(&running, &SingleInstance::argumentsReceived, &app, &OrvelBramilApp::handleForwardedArguments);
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);
    orvel::test::writeSignedInSession();

    SingleInstance second(appSupportDirectory());
    ASSERT_EQ(second.start({QStringLiteral("orvel-computer://auth/callback")}), SingleInstance::Role::secondary);
    EXPECT_FALSE(second.ownsLock());
    ASSERT_TRUE(received.wait(5000));
    EXPECT_EQ(received.takeFirst().at(0).toStringList(), QStringList{"orvel-computer://auth/callback"});
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.auth().user().has_value());
    // No window was open: the forwarded launch shows one over the same stores.
    ASSERT_EQ(app.windows().size(), 1);
    EXPECT_TRUE(app.windows()[0]->isSignedIn());
}

// A later launch brings the running window back in front of the person,
// also from where it was minimised.
TEST_F(ShellTest, ALaterLaunchBringsAMinimisedWindowBack) {
    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    ShellWindow* window = open(app);
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    app.handleForwardedArguments({});
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(app.windows(), QList<ShellWindow*>{window}) << "no second window is opened";
}

// The lock, not the socket, decides who runs: a launch while the running
// instance is still starting (not yet listening) waits for it rather than
// starting a second one, and an instance never takes over a live socket.
TEST(SingleInstanceLock, OneInstancePerDataFolder) {
    test::ScopedHome home;
    const QString first = home.root() + QStringLiteral("/first");
    const QString second = home.root() + QStringLiteral("/second");
    QDir().mkpath(first);
    QDir().mkpath(second);
    EXPECT_NE(SingleInstance::serverNameFor(first), SingleInstance::serverNameFor(second));

    auto running = std::make_unique<SingleInstance>(first);
    ASSERT_EQ(running->start({}), SingleInstance::Role::primary);
    // Another folder has an instance of its own.
    SingleInstance elsewhere(second);
    EXPECT_EQ(elsewhere.start({}), SingleInstance::Role::primary);

    // The holder of the lock has stopped answering: the launch gives up
    // rather than running beside it, and leaves its socket alone.
    running->blockSignals(true);
    QLocalServer* server = running->findChild<QLocalServer*>();
    ASSERT_NE(server, nullptr);
    server->close();
    SingleInstance late(first);
    EXPECT_EQ(late.start({QStringLiteral("x")}, 300), SingleInstance::Role::failed);
    EXPECT_FALSE(late.ownsLock());
    EXPECT_FALSE(late.isListening());

    // Once the holder is gone its lock is free again.
    running.reset();
    SingleInstance next(first);
    EXPECT_EQ(next.start({}), SingleInstance::Role::primary);
    EXPECT_TRUE(next.isListening());
}

// Whatever was left at the lock path, the first launch becomes the instance
// and the next one hands over to it. Anything but a regular file gives way to
// one; what a link leads to is never touched, and a folder with something in
// it is moved aside, not removed.
TEST(SingleInstanceLock, AnythingAtTheLockPathStillGivesOneInstance) {
    test::ScopedHome home;
    const QString elsewhere = home.root() + QStringLiteral("/elsewhere.txt");
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("not a lock");
    target.close();
    struct Case {
        const char* what;
        std::function<void(const QByteArray& lock)> make;
    };
    const std::vector<Case> cases = {
        {"a regular file", [](const QByteArray& lock) { QFile(QFile::decodeName(lock)).open(QIODevice::WriteOnly); }},
        {"nothing", [](const QByteArray&) {}},
        {"a dangling link", [](const QByteArray& lock) { ASSERT_EQ(::symlink("gone", lock.constData()), 0); }},
        {"a link to another file",
         [&](const QByteArray& lock) { ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), lock.constData()), 0); }},
        {"an empty folder", [](const QByteArray& lock) { ASSERT_EQ(::mkdir(lock.constData(), 0700), 0); }},
        {"a folder with a file in it",
         [](const QByteArray& lock) {
             ASSERT_EQ(::mkdir(lock.constData(), 0700), 0);
             QFile kept(QFile::decodeName(lock + "/kept.txt"));
             ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
             kept.write("kept");
         }},
        {"a FIFO", [](const QByteArray& lock) { ASSERT_EQ(::mkfifo(lock.constData(), 0600), 0); }},
        {"a socket",
         [](const QByteArray& lock) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(size_t(lock.size()), sizeof(address.sun_path));
             std::memcpy(address.sun_path, lock.constData(), size_t(lock.size()));
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
             ::close(fd);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Short: a socket's path has a small limit.
        const QString folder = home.root() + QStringLiteral("/f%1").arg(++n);
        QDir().mkpath(folder);
        const QByteArray lock = QFile::encodeName(folder + QStringLiteral("/.instance.lock"));
        c.make(lock);

        SingleInstance first(folder);
        EXPECT_EQ(first.start({}, 2000), SingleInstance::Role::primary);
        EXPECT_TRUE(first.ownsLock());
        SingleInstance second(folder);
        EXPECT_EQ(second.start({}, 2000), SingleInstance::Role::secondary);
        EXPECT_FALSE(second.ownsLock());
        struct stat atPath {};
        ASSERT_EQ(::lstat(lock.constData(), &atPath), 0);
        EXPECT_TRUE(S_ISREG(atPath.st_mode));
    }
    QFile after(elsewhere);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), "not a lock");
    QFile kept(home.root() + QStringLiteral("/f6/.instance.lock.moved-aside/kept.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept");
}

TEST(SingleInstanceLock, ALiveSocketIsNeverRemovedAndADeadOneIsReplaced) {
    test::ScopedHome home;
    const QString folder = home.root() + QStringLiteral("/data");
    QDir().mkpath(folder);
    const QString name = SingleInstance::serverNameFor(folder);

    // Something live answers on the folder's socket without holding the lock.
    {
        QLocalServer live;
        ASSERT_TRUE(live.listen(name));
        SingleInstance instance(folder);
        EXPECT_EQ(instance.start({}), SingleInstance::Role::primary);
        EXPECT_FALSE(instance.isListening());
        QLocalSocket client;
        client.connectToServer(name);
        EXPECT_TRUE(client.waitForConnected(1000));
        EXPECT_TRUE(live.waitForNewConnection(1000));
    }

    // A socket file nobody listens on any more (its instance was killed).
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(name));
    SingleInstance instance(folder);
    EXPECT_EQ(instance.start({}), SingleInstance::Role::primary);
    EXPECT_TRUE(instance.isListening());
}

// A thread file no index lists is looked for only once a window has drawn
// its first frame; then it joins the list.
TEST_F(ShellTest, AThreadNoIndexListsJoinsTheListAfterTheFirstFrame) {
    orvel::test::writeSignedInSession();
    const QUuid unlisted = QUuid::fromString(QStringLiteral("0000000B-0000-4000-8000-000000000000"));
    ChatMessage message = ChatMessage::userText(QStringLiteral("Found again"));
    QFile file(threadFileURL(unlisted));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encodeMessageLine(message) + '\n');
    file.close();
    const auto listed = [](const ThreadStore& threads, const QUuid& id) -> std::optional<ThreadSummary> {
        for (const ThreadSummary& summary : threads.summaries())
            if (summary.id == id)
                return summary;
        return std::nullopt;
    };

    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    EXPECT_FALSE(listed(app.threads(), unlisted).has_value());
    EXPECT_TRUE(app.threads().isRecoveringThreads());
    open(app);
    ASSERT_TRUE(orvel::test::waitFor([&] { return !app.threads().isRecoveringThreads(); }, 10000));
    const std::optional<ThreadSummary> found = listed(app.threads(), unlisted);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->title, QStringLiteral("Found again"));
}

TEST_F(ShellTest, ChangingTheThreadStopsTheStreamInterruptsTheGateAndEndsAgentControl) {
    orvel::test::writeSignedInSession();
    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    open(app);
    ThreadStore& threads = app.threads();
    ASSERT_GE(threads.summaries().size(), 2);
    threads.select(threads.summaries()[0].id);
    app.workspace().newBrowserTab();
    const QUuid browser = app.workspace().tabs().constLast().id;

    auto startTurn = [&] {
        app.stream().start([](quint64, TurnTask) {});
        app.workspace().setControlledBrowserTab(browser);
    };
    startTurn();
    std::optional<bool> decision;
    threads.gate().requestApproval(QStringLiteral("call-1"), QStringLiteral("browser"), QStringLiteral("Click"),
                                   [&](bool approved) { decision = approved; });
    const quint64 generation = app.stream().generation();
    threads.select(threads.summaries()[1].id);
    QCoreApplication::processEvents();
    EXPECT_EQ(decision, std::optional<bool>(false));
    EXPECT_GT(app.stream().abortBox()->isAborted(generation) ? 1 : 0, 0);
    EXPECT_FALSE(app.workspace().controlledBrowserTabID().has_value());

    // From no thread to a new one: the turn just started goes on.
    threads.startNewThread();
    startTurn();
    const quint64 running = app.stream().generation();
    threads.select(threads.summaries()[0].id);
    EXPECT_FALSE(app.stream().abortBox()->isAborted(running));
    EXPECT_EQ(app.workspace().controlledBrowserTabID(), browser);
}

TEST_F(ShellTest, TheSettingsWindowFollowsTheDesktopAppearance) {
    AppEnvironment environment = orvel::test::testAppEnvironment(session);
    auto* appearance = static_cast<FixedAppearanceSource*>(environment.appearance.get());
    OrvelBramilApp app(std::move(environment));
    app.showSettings();
    SettingsWindow* settings = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<SettingsWindow*>(widget))
            settings = window;
    ASSERT_NE(settings, nullptr);
    AccountSettingsPane* pane = settings->accountPane();
    const auto background = [pane] { return pane->grab().toImage().pixelColor(2, 2); };
    EXPECT_EQ(AppTheme::of(pane), AppTheme::palette(ColorScheme::light));
    EXPECT_EQ(background(), AppTheme::palette(ColorScheme::light).chatBackground);

    appearance->setScheme(ColorScheme::dark);
    EXPECT_EQ(AppTheme::of(pane), AppTheme::palette(ColorScheme::dark));
    EXPECT_EQ(background(), AppTheme::palette(ColorScheme::dark).chatBackground);
    settings->close();
}


TEST_F(ShellTest, TheEditorFrameworkFollowsTheDesktopAppearance) {
    AppEnvironment environment = orvel::test::testAppEnvironment(session);
    auto* appearance = static_cast<FixedAppearanceSource*>(environment.appearance.get());
    appearance->setScheme(ColorScheme::light);
    int themeChanges = 0;
    QObject context;
    scrivlet::MarkdownNotificationCenter::defaultCenter().observe(
        QStringLiteral("AppleInterfaceThemeChangedNotification"), &context,
        [&](const QVariantMap&) { ++themeChanges; });
    {
        OrvelBramilApp app(std::move(environment));
        EXPECT_FALSE(scrivlet::MarkdownPlatform::isDarkAppearance());
        appearance->setScheme(ColorScheme::dark);
        QCoreApplication::processEvents();
        EXPECT_TRUE(scrivlet::MarkdownPlatform::isDarkAppearance());
        EXPECT_EQ(themeChanges, 1);
        appearance->setScheme(ColorScheme::dark);
        QCoreApplication::processEvents();
        EXPECT_EQ(themeChanges, 1);
    }
    // The app is gone: the framework no longer asks it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(scrivlet::MarkdownPlatform::isDarkAppearance());
}

}  // namespace
}  // namespace orvel

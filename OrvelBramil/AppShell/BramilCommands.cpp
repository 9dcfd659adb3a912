/*
 * Builds one set of QAction objects, shares it between all menu bars given to populate(), and
 * keeps its state in step with the focus. Workspace commands go through make(), which ties each to
 * a member of WorkspaceActions that is looked up afresh when triggered. Focus changes, key
 * presses, opening menus and finished workspace commands all lead to refresh(), which sets the
 * enabled and visible states. Find and Replace follow the focused widget instead of the workspace
 * actions.
 */
#include "OrvelBramil/AppShell/BramilCommands.h"

#include "OrvelBramil/Account/AppUpdater.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetPanel.h"

#include "ScrivletCore/Views/EditorFindBar.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>

namespace orvel {

namespace {

// The Markdown editor's text view the focus is in, or whose find bar has it.
scrivlet::NativeTextView* focusedMarkdownView() {
    // Walks up from the focused widget, since the focus may sit in a child of the view or of its
    // find bar. The nearest match wins; without any focus the result is null.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* view = qobject_cast<scrivlet::NativeTextView*>(w))
            return view;
        if (auto* bar = qobject_cast<scrivlet::EditorFindBar*>(w))
            return bar->view();
    }
    return nullptr;
}

// Whether the keys are in a sheet tab, where Ctrl+PgUp and Ctrl+PgDn move
// between its sheets.
bool keysInSheet() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (qobject_cast<SpreadsheetPanel*>(w))
            return true;
    return false;
}

}  // namespace

BramilCommands::BramilCommands(ThreadStore& threads, ActionsProvider focusedActions, QObject* parent)
    : QObject(parent), threads_(threads), focusedActions_(std::move(focusedActions)) {
    newThread_ = new QAction(QStringLiteral("New Thread"), this);
    newThread_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(newThread_, &QAction::triggered, this, [this] { threads_.startNewThread(); });
    table_.append(newThread_);

    // The first three make() calls must stay New Document, New Sheet and New Slides: populate()
    // takes them from workspaceCommands_ by index 0 to 2.
    make(QStringLiteral("New Document"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), &WorkspaceActions::newDocument);
    make(QStringLiteral("New Sheet"), {}, &WorkspaceActions::newSpreadsheet);
    make(QStringLiteral("New Slides"), {}, &WorkspaceActions::newSlides);
    make(QStringLiteral("New Browser Window"), QKeySequence(Qt::CTRL | Qt::Key_T), &WorkspaceActions::newBrowser);
    make(QStringLiteral("New File"), {}, &WorkspaceActions::newFile);
    make(QStringLiteral("Open File…"), QKeySequence(Qt::CTRL | Qt::Key_O), &WorkspaceActions::openFile);
    make(QStringLiteral("New File Explorer"), {}, &WorkspaceActions::newExplorer);
    make(QStringLiteral("New Command"), {}, &WorkspaceActions::newCommand);
    save_ = make(QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S), &WorkspaceActions::save);
    closeTab_ = make(QStringLiteral("Close Tab"), QKeySequence(Qt::CTRL | Qt::Key_W), &WorkspaceActions::closeSelected);
    // Ctrl+Shift+Tab arrives as Backtab from the keyboard; the page keys are
    // a sheet's own while the keys are in one (see refresh()).
    nextTab_ = make(QStringLiteral("Show Next Tab"), {}, &WorkspaceActions::showNextTab);
    previousTab_ = make(QStringLiteral("Show Previous Tab"), {}, &WorkspaceActions::showPreviousTab);

    find_ = new QAction(QStringLiteral("Find…"), this);
    find_->setShortcuts(QKeySequence::Find);
    replace_ = new QAction(QStringLiteral("Replace…"), this);
    replace_->setShortcuts(scrivlet::EditorFindBar::replaceShortcuts());
    // Each handler fixes at connection time whether it replaces, but looks up the view when
    // triggered. A read-only view gets the plain find bar even from Replace.
    for (QAction* action : {find_, replace_}) {
        connect(action, &QAction::triggered, this, [this, replacing = action == replace_] {
            if (scrivlet::NativeTextView* view = focusedMarkdownView())
                scrivlet::EditorFindBar::of(*view).showFinding(replacing && !view->isReadOnly());
        });
        table_.append(action);
    }

    checkForUpdates_ = new QAction(QStringLiteral("Check for Updates…"), this);
    connect(checkForUpdates_, &QAction::triggered, this, [] { AppUpdater::shared().checkForUpdates(); });
    table_.append(checkForUpdates_);

    // Settings and Quit stay out of table_, so action() returns null for their titles. Their
    // callbacks are tested when triggered, so they may be assigned after construction; until then
    // the commands do nothing.
    settings_ = new QAction(QStringLiteral("Settings…"), this);
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings_, &QAction::triggered, this, [this] {
        if (onShowSettings)
            onShowSettings();
    });

    quit_ = new QAction(QStringLiteral("Quit"), this);
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The default context would need the active window to hold this action; with this one Ctrl+Q
    // also works from the application's other windows.
    quit_->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit_, &QAction::triggered, this, [this] {
        if (onQuit)
            onQuit();
    });

    // Shortcuts are matched right after ShortcutOverride: refresh first so the
    // enabled states match the window in front at that moment.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &BramilCommands::refresh);
    refresh();
}

QAction* BramilCommands::make(const QString& title, const QKeySequence& shortcut,
                              std::function<void()> WorkspaceActions::*member) {
    auto* action = new QAction(title, this);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    // The actions are fetched here rather than captured, so the command acts on the window in
    // front at that moment. The local copy keeps the called function alive while it runs, an empty
    // member is skipped, and the refresh picks up what the command changed.
    connect(action, &QAction::triggered, this, [this, member] {
        std::optional<WorkspaceActions> actions = focusedActions_();
        if (actions && (*actions).*member)
            ((*actions).*member)();
        refresh();
    });
    table_.append(action);
    workspaceCommands_.append(action);
    return action;
}

// The menus are made for each menu bar, but the actions in them belong to this object, so a state
// set once shows in every window.
void BramilCommands::populate(QMenuBar* menuBar) {
    QMenu* file = menuBar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    file->addAction(newThread_);
    file->addSeparator();
    for (int i = 0; i < 3; ++i)  // New Document, New Sheet, New Slides
        file->addAction(workspaceCommands_[i]);
    file->addSeparator();
    file->addAction(action(QStringLiteral("New Browser Window")));
    file->addSeparator();
    // These titles must match the ones given to make() exactly, ellipsis included, or action()
    // finds nothing.
    for (const char* title : {"New File", "Open File…", "New File Explorer", "New Command"})
        file->addAction(action(QString::fromUtf8(title)));
    file->addSeparator();
    file->addAction(save_);
    file->addSeparator();
    file->addAction(settings_);
    file->addSeparator();
    file->addAction(quit_);
    QMenu* edit = menuBar->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    edit->addAction(find_);
    edit->addAction(replace_);
    QMenu* view = menuBar->addMenu(QStringLiteral("View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    view->addAction(closeTab_);
    view->addSeparator();
    view->addAction(nextTab_);
    view->addAction(previousTab_);
    QMenu* help = menuBar->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    help->addAction(checkForUpdates_);
    // A menu opened with the mouse sends no ShortcutOverride, so the states are read again just
    // before it shows.
    for (QMenu* menu : {file, edit, view, help})
        connect(menu, &QMenu::aboutToShow, this, &BramilCommands::refresh);
}

void BramilCommands::refresh() {
    std::optional<WorkspaceActions> actions = focusedActions_ ? focusedActions_() : std::nullopt;
    // This has to come first: Save, Close Tab and both tab commands are in the list too, and the
    // steps below narrow them further.
    for (QAction* command : std::as_const(workspaceCommands_))
        command->setEnabled(actions.has_value());
    save_->setEnabled(actions && actions->canSave);
    // Absent rather than disabled: an invisible action's shortcut does nothing.
    closeTab_->setVisible(actions && actions->closeTabEnabled);
    closeTab_->setEnabled(actions && actions->closeTabEnabled);
    const bool moves = actions && actions->canMoveBetweenTabs;
    nextTab_->setEnabled(moves);
    previousTab_->setEnabled(moves);
    const bool inSheet = keysInSheet();
    // Shortcuts are replaced only when the focus enters or leaves a sheet, as refresh() runs on
    // every key press. The empty test covers the first call: outside a sheet, false equals the
    // initial false, yet no keys are set. Next Tab then gets two shortcuts and Previous Tab three;
    // inside a sheet they have one and two.
    if (inSheet != tabKeysLeftToSheet_ || nextTab_->shortcuts().isEmpty()) {
        tabKeysLeftToSheet_ = inSheet;
        QList<QKeySequence> next{QKeySequence(Qt::CTRL | Qt::Key_Tab)};
        QList<QKeySequence> previous{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)};
        if (!inSheet) {
            next.append(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
            previous.append(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
        }
        nextTab_->setShortcuts(next);
        previousTab_->setShortcuts(previous);
    }
    const scrivlet::NativeTextView* editor = focusedMarkdownView();
    find_->setEnabled(editor != nullptr);
    replace_->setEnabled(editor && !editor->isReadOnly());
}

QAction* BramilCommands::action(const QString& title) const {
    for (QAction* a : table_)
        if (a->text() == title)
            return a;
    return nullptr;
}

// The filter sits on the application object and sees the events of all its widgets; returning
// false lets each go on to its receiver.
bool BramilCommands::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride)
        refresh();
    return false;
}

}  // namespace orvel

#include "OrvelBramil/AppShell/ShellWindow.h"

#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/Account/Views/AuthGateView.h"
#include "OrvelBramil/AppShell/WindowChrome.h"
#include "OrvelBramil/AppShell/WindowMetrics.h"
#include "OrvelBramil/AppShell/WorkspaceDialogs.h"
#include "OrvelBramil/AppShell/WorkspaceSidebar.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"
#include "OrvelBramil/ChatInterface/Views/ThreadNavigator.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/Theme/AppearanceSource.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

namespace orvel {

namespace {

QString menuBarStyle(const AppTheme& theme) {
    return QStringLiteral("QMenuBar { background: transparent; color: %1; font-size: 12px; }"
                          "QMenuBar::item { background: transparent; padding: 3px 7px; border-radius: 5px; }"
                          "QMenuBar::item:selected { background: %2; }")
        .arg(cssColour(theme.secondaryForeground), cssColour(theme.selectionFill));
}

// The window's background under every column.
class ShellBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::of(this).chatBackground);
    }
};

// Views are removed later, never at once: the click that removes one may still
// be running inside it (the hide button, the gate's sign-in).
void discard(QWidget* view) {
    if (!view)
        return;
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
}

}  // namespace

ShellWindow::ShellWindow(ShellStores stores, AppearanceSource& appearance, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint),
      stores_(stores),
      themeRoot_(new ThemeRoot(this)),
      chrome_(nullptr),
      commandBar_(new QMenuBar(this)) {
    setObjectName(QStringLiteral("shellWindow"));
    setWindowTitle(QStringLiteral("Orvel Bramil"));
    setAttribute(Qt::WA_DeleteOnClose);
    setCentralWidget(new ShellBackground(this));
    auto* content = new QVBoxLayout(centralWidget());
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    themeRoot_->setScheme(appearance.scheme());
    QPointer<AppearanceSource> source(&appearance);
    connect(&appearance, &AppearanceSource::changed, this, [this, source] {
        if (source)
            themeRoot_->setScheme(source->scheme());
    });
    connect(themeRoot_, &ThemeRoot::themeChanged, this, [this] {
        commandBar_->setStyleSheet(menuBarStyle(themeRoot_->theme()));
        if (working_) {
            buildChatColumns();
            applyWorkspacePresented();
        }
        // The gate keeps the colours it was built with: build it anew.
        if (gate_) {
            discard(gate_);
            buildGate();
            layoutChrome();
        }
    });
    // The menu bar sits in the title band beside the window buttons.
    commandBar_->setObjectName(QStringLiteral("commandBar"));
    commandBar_->setNativeMenuBar(false);
    commandBar_->setStyleSheet(menuBarStyle(themeRoot_->theme()));

    connect(&stores_.auth, &AuthSessionStore::userChanged, this, &ShellWindow::showGateOrWorkingWindow);
    connect(&stores_.workspace, &WorkspaceStore::isPresentedChanged, this, &ShellWindow::applyWorkspacePresented);
    for (auto signal : {&WorkspaceStore::selectionChanged, &WorkspaceStore::tabsChanged,
                        &WorkspaceStore::isPresentedChanged})
        connect(&stores_.workspace, signal, this, &ShellWindow::workspaceActionsChanged);

    chrome_ = new TrafficLightPositioner(this);
    grips_ = new WindowResizeGrips(this);
    showGateOrWorkingWindow();
    applyWorkspacePresented();
}

ShellWindow::~ShellWindow() {
    for (const auto& connection : std::as_const(workingConnections_))
        disconnect(connection);
    if (dialogs_)
        stores_.workspace.onBrowserTakeOver = nullptr;
}

void ShellWindow::showGateOrWorkingWindow() {
    const bool signedIn = stores_.auth.user().has_value();
    if (signedIn == (working_ != nullptr) && (signedIn || gate_))
        return;
    for (const auto& connection : std::as_const(workingConnections_))
        disconnect(connection);
    workingConnections_.clear();
    discard(working_);
    working_ = nullptr;
    splitter_ = nullptr;
    navigator_ = nullptr;
    chatColumn_ = nullptr;
    sidebar_ = nullptr;
    if (dialogs_)
        dialogs_->deleteLater();
    dialogs_ = nullptr;
    discard(gate_);
    gate_ = nullptr;
    chatFieldFocused_ = false;
    if (signedIn) {
        buildWorkingWindow();
    } else {
        buildGate();
    }
    layoutChrome();
    emit workspaceActionsChanged();
}

void ShellWindow::buildGate() {
    const AppTheme& theme = themeRoot_->theme();
    gate_ = new AuthGateView(stores_.gateway, stores_.auth, AccountAuthForm::Mode::SignIn, theme, centralWidget());
    gate_->setObjectName(QStringLiteral("authGate"));
    // The gate's top band moves the window like a title bar.
    auto* band = new WindowDragArea(gate_);
    band->setGeometry(0, 0, 4000, 40);
    band->lower();
    centralWidget()->layout()->addWidget(gate_);
    gate_->show();
}

// The chat views take their colours when built, so a change of appearance builds
// them anew in place; they keep nothing but the draft, which is carried over.
void ShellWindow::buildChatColumns() {
    QString draft;
    if (chatColumn_)
        draft = chatColumn_->composer().draftField()->toPlainText();
    delete navigator_;
    delete chatColumn_;
    const AppTheme& chatColours = themeRoot_->theme();
    navigator_ = new ThreadNavigator(stores_.threads, chatColours, splitter_);
    navigator_->setFixedWidth(navigatorWidth);
    installWindowDragBehaviour(navigator_->chromeStrip());
    chatColumn_ = new ChatColumn(stores_.threads, stores_.stream, stores_.gateway, chatColours, splitter_);
    chatColumn_->onToggleWorkspace = [this] { toggleWorkspace(); };
    installWindowDragBehaviour(chatColumn_->header());
    WorkspaceStore* workspace = &stores_.workspace;
    chatColumn_->onAttachFiles = [workspace](const QList<QUrl>& urls) { workspace->openFiles(urls); };
    connect(chatColumn_, &ChatColumn::chatFieldFocusedChanged, this, [this](bool focused) {
        chatFieldFocused_ = focused;
        emit workspaceActionsChanged();
    });
    if (!draft.isEmpty())
        chatColumn_->composer().draftField()->setPlainText(draft);
    splitter_->insertWidget(0, navigator_);
    splitter_->insertWidget(1, chatColumn_);
    chatColumn_->setWorkspacePresented(stores_.workspace.isPresented());
}

void ShellWindow::buildWorkingWindow() {
    working_ = new QWidget(centralWidget());
    working_->setObjectName(QStringLiteral("workingWindow"));
    centralWidget()->layout()->addWidget(working_);
    auto* columns = new QHBoxLayout(working_);
    columns->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, working_);
    columns->addWidget(splitter_);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    buildChatColumns();
    splitter_->setStretchFactor(0, 0);

    dialogs_ = new WorkspaceDialogs(stores_.workspace, this);
    ThreadStore* threads = &stores_.threads;
    stores_.workspace.onBrowserTakeOver = [threads] { threads->gate().interrupt(); };
    previousThread_ = stores_.threads.selection();
    workingConnections_.append(connect(&stores_.threads, &ThreadStore::selectionChanged, this,
                                       &ShellWindow::threadSelectionChanged));
    working_->show();
    applyWorkspacePresented();
    // The keys start in the composer: the window would otherwise give them to
    // the first button of its tab order, and the first word typed would go
    // nowhere and a space press "New chat".
    chatColumn_->composer().draftField()->setFocus(Qt::OtherFocusReason);
}

void ShellWindow::applyWorkspacePresented() {
    const bool presented = stores_.workspace.isPresented();
    setMinimumSize(minimumWidth(presented), minimumHeight);
    if (!working_)
        return;
    if (presented) {
        chatColumn_->setMinimumWidth(340);
        chatColumn_->setMaximumWidth(460);
        chatColumn_->setThreadMaxWidth(460);
        if (!sidebar_) {
            sidebar_ = new WorkspaceSidebar(stores_.workspace, [this] { toggleWorkspace(); }, splitter_);
            splitter_->addWidget(sidebar_);
            sidebar_->show();
        }
        splitter_->setStretchFactor(1, 0);
        splitter_->setStretchFactor(2, 1);
        // The chat column starts at its ideal 400 points; the workspace takes the rest.
        const int rest = std::max(320, width() - navigatorWidth - 400);
        splitter_->refresh();
        splitter_->setSizes({navigatorWidth, 400, rest});
    } else {
        discard(sidebar_);
        sidebar_ = nullptr;
        chatColumn_->setMinimumWidth(420);
        chatColumn_->setMaximumWidth(QWIDGETSIZE_MAX);
        chatColumn_->setThreadMaxWidth(760);
        splitter_->setStretchFactor(1, 1);
        splitter_->refresh();
        splitter_->setSizes({navigatorWidth, std::max(420, width() - navigatorWidth)});
    }
    chatColumn_->setWorkspacePresented(presented);
}

void ShellWindow::toggleWorkspace() {
    stores_.workspace.setIsPresented(!stores_.workspace.isPresented());
    stores_.workspace.saveSnapshot();
}

void ShellWindow::threadSelectionChanged() {
    const std::optional<QUuid> previous = previousThread_;
    previousThread_ = stores_.threads.selection();
    // From no thread to the one a first message just created: that turn goes on.
    if (!previous)
        return;
    stores_.threads.gate().interrupt();
    // What the turn showed belongs to the thread left: the next one never shows it.
    stores_.stream.discard();
    stores_.workspace.setControlledBrowserTabID(std::nullopt);
}

std::optional<WorkspaceActions> ShellWindow::workspaceActions() const {
    if (!working_)
        return std::nullopt;
    return WorkspaceActions::make(stores_.workspace, chatFieldFocused_);
}

void ShellWindow::closeEvent(QCloseEvent* event) {
    if (onCloseRequest && !onCloseRequest()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void ShellWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layoutChrome();
}

void ShellWindow::layoutChrome() {
    // Frameless: the title band is part of the content, so the columns take
    // the whole window and the inset only keeps headers clear of the buttons.
    const int inset = int(WindowMetrics::shared().titlebarSafeArea());
    commandBar_->adjustSize();
    commandBar_->move(84, std::max(0, (inset - commandBar_->height()) / 2 + 4));
    commandBar_->raise();
    if (chrome_)
        chrome_->apply();
    if (grips_)
        grips_->apply();
}

}  // namespace orvel

#include "OrvelBramil/AppShell/WorkspaceSidebar.h"

#include "OrvelBramil/AppShell/SymbolIcons.h"
#include "OrvelBramil/AppShell/TabActions.h"
#include "OrvelBramil/AppShell/TabStrip.h"
#include "OrvelBramil/AppShell/WindowChrome.h"
#include "OrvelBramil/Slides/Views/SlidesPanel.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetPanel.h"
#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/Workspace/WorkspaceTabsAdapter.h"
#include "OrvelBramil/WorkspaceTabs/Views/BrowserPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/CommandPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/EditorPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/ExplorerPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewParts.h"

#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel {

WorkspaceSidebar::WorkspaceSidebar(WorkspaceStore& workspace, std::function<void()> onToggleWorkspace,
                                   QWidget* parent)
    : QWidget(parent),
      workspace_(workspace),
      tabs_(new WorkspaceTabsAdapter(workspace, this)),
      onToggleWorkspace_(std::move(onToggleWorkspace)),
      header_(new WindowDragArea(this)),
      strip_(new TabStrip(workspace, header_)),
      spacer_(new QWidget(header_)),
      hideButton_(new QToolButton(header_)),
      layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("workspaceSidebar"));
    setAcceptDrops(true);
    setMinimumWidth(320);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    header_->setObjectName(QStringLiteral("workspaceHeader"));
    header_->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 4, 8, 0);
    row->setSpacing(4);
    // Clicks on the spacer reach the drag area behind it.
    spacer_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    strip_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(strip_, 1, Qt::AlignVCenter);
    row->addWidget(spacer_, 1);
    hideButton_->setObjectName(QStringLiteral("hideWorkspaceButton"));
    hideButton_->setToolTip(QStringLiteral("Hide workspace"));
    hideButton_->setFixedSize(28, 28);
    hideButton_->setIconSize(QSize(14, 14));
    hideButton_->setAutoRaise(true);
    hideButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(hideButton_, &QToolButton::clicked, this, [this] {
        if (onToggleWorkspace_)
            onToggleWorkspace_();
    });
    row->addWidget(hideButton_, 0, Qt::AlignVCenter);
    layout_->addWidget(header_);

    connect(&workspace_, &WorkspaceStore::tabsChanged, this, [this] {
        updateHeader();
        updateContent();
    });
    connect(&workspace_, &WorkspaceStore::selectionChanged, this, &WorkspaceSidebar::updateContent);
    connect(strip_, &TabStrip::tabChosen, this, &WorkspaceSidebar::focusPanel);
    updateHeader();
    updateContent();
    applyTheme();
}

QWidget* WorkspaceSidebar::header() const { return header_; }

void WorkspaceSidebar::updateHeader() {
    const bool hasTabs = !workspace_.tabs().isEmpty();
    strip_->setVisible(hasTabs);
    spacer_->setVisible(!hasTabs);
}

void WorkspaceSidebar::updateContent() {
    std::optional<WorkspaceTab> selected = workspace_.tabs().isEmpty() ? std::nullopt : workspace_.selectedTab();
    const std::optional<QUuid> wanted = selected ? std::optional<QUuid>(selected->id) : std::nullopt;
    const bool showingEmpty = emptyState_ != nullptr;
    if (wanted == panelTab_ && (wanted || showingEmpty))
        return;
    // Keys anywhere in the workspace column (the old panel, the empty state,
    // a chip's close button) stay in it. Read before the old panel hides:
    // hiding moves the keys on to whatever follows it in the window.
    const bool keysWereHere = holdsKeyboardFocus(this);
    // A new selection builds a fresh panel: view state never carries over.
    // Later, not now: the old view may be the one whose button is running this.
    for (QWidget* old : {panel_, emptyState_}) {
        if (!old)
            continue;
        old->hide();
        layout_->removeWidget(old);
        old->deleteLater();
    }
    panel_ = nullptr;
    emptyState_ = nullptr;
    panelTab_ = wanted;
    if (wanted) {
        panel_ = makePanel(*selected);
        layout_->addWidget(panel_, 1);
    } else {
        emptyState_ = makeEmptyState();
        layout_->addWidget(emptyState_, 1);
    }
    applyTheme();
    if (keysWereHere)
        focusPanel();
}

void WorkspaceSidebar::focusPanel() {
    if (!panel_)
        return;
    // Shown now rather than from the layout's queued show, so that the keys
    // land in it at once.
    panel_->show();
    panel_->setFocus(Qt::OtherFocusReason);
}

QWidget* WorkspaceSidebar::makePanel(const WorkspaceTab& tab) {
    switch (tab.kind) {
    case WorkspaceTab::Kind::browser: return new BrowserPanel(tab.id, tabs_, this);
    case WorkspaceTab::Kind::editor: {
        auto* panel = new EditorPanel(tab.id, tabs_, this);
        // Fetched now rather than on first showing, so that the strip follows
        // the buffer's dirty mark from the first keystroke on.
        panel->ensureBuffer();
        strip_->refresh();
        return panel;
    }
    case WorkspaceTab::Kind::command: return new CommandPanel(tab.id, tabs_, this);
    case WorkspaceTab::Kind::explorer: return new ExplorerPanel(tab.id, tabs_, this);
    case WorkspaceTab::Kind::slides: {
        auto* panel = new SlidesPanel(tab.id, workspace_, this);
        // As for editors: the strip follows the deck's dirty mark at once.
        panel->attachBuffer();
        strip_->refresh();
        return panel;
    }
    case WorkspaceTab::Kind::spreadsheet: {
        auto* panel = new SpreadsheetPanel(tab.id, workspace_, this);
        // As for editors: the strip follows the sheet's dirty mark at once.
        panel->attachBuffer();
        strip_->refresh();
        return panel;
    }
    }
    return nullptr;
}

QWidget* WorkspaceSidebar::makeEmptyState() {
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("workspaceEmptyState"));
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* heading = new QLabel(QStringLiteral("Workspace"), empty);
    heading->setObjectName(QStringLiteral("workspaceHeading"));
    column->addWidget(heading);
    WorkspaceStore* store = &workspace_;
    for (const TabActionItem& item : tabActionItems()) {
        if (item.isDivider()) {
            auto* line = new QFrame(empty);
            line->setObjectName(QStringLiteral("divider"));
            line->setFixedHeight(1);
            column->addWidget(line);
            continue;
        }
        auto* button = new QPushButton(item.title, empty);
        button->setObjectName(QStringLiteral("tabAction"));
        auto action = item.action;
        connect(button, &QPushButton::clicked, empty, [store, action] { action(*store); });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    column->addStretch(1);
    return empty;
}

void WorkspaceSidebar::applyTheme() {
    const AppTheme theme = AppTheme::of(this);
    hideButton_->setIcon(symbolIcon(QStringLiteral("sidebar.trailing"), theme.headerForeground, 14));
    // On the empty state only: a style sheet on the sidebar would reach into
    // the tab panels and override their palettes.
    if (!emptyState_)
        return;
    emptyState_->setStyleSheet(
        QStringLiteral("QLabel#workspaceHeading { color: %1; font-size: 15px; font-weight: 600; }"
                       "QPushButton#tabAction { color: %1; background: %2; border: 1px solid %3;"
                       " border-radius: 6px; padding: 4px 10px; font-size: 13px; }"
                       "QPushButton#tabAction:hover { background: %4; }"
                       "QFrame#divider { background: %3; border: none; }")
            .arg(cssColour(theme.headerForeground), cssColour(theme.composerFill), cssColour(theme.composerStroke),
                 cssColour(theme.rowHoverFill)));
}

void WorkspaceSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::of(this).workspaceBackground);
}

void WorkspaceSidebar::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void WorkspaceSidebar::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    // Accepted whatever openFiles makes of the files: refusals reach saveError.
    workspace_.openFiles(urls);
    event->acceptProposedAction();
}

bool WorkspaceSidebar::event(QEvent* event) {
    if (event->type() == ThemeRoot::themeChangeEventType() || event->type() == QEvent::Show)
        applyTheme();
    return QWidget::event(event);
}

}  // namespace orvel

/*
 * Lets a person browse folders inside one workspace tab, with favorites, a clickable path and a
 * table of entries. The widgets are built at once, but the runtime that holds the folder, entries,
 * history and selection is created when the panel is shown, so handlers check for it first. A move
 * goes to the runtime and the resulting folder is then reported to the workspace; the runtime's
 * signals lead back to a refresh that rebuilds the view. Table rows carry only an entry's id,
 * which is looked up in the runtime whenever a row is used.
 */
#include "OrvelBramil/WorkspaceTabs/Views/ExplorerPanel.h"

#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/Theme/TintedSymbol.h"
#include "OrvelBramil/WorkspaceTabs/ExplorerRuntime.h"
#include "OrvelBramil/WorkspaceTabs/TabWorkspace.h"
#include "OrvelBramil/WorkspaceTabs/Views/ElidedLabel.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewParts.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace orvel {
namespace {

// Holds the entry's id on each row, so that a row finds its entry by identity and not by its place
// in the table.
constexpr int kPathRole = Qt::UserRole + 1;

// A missing time shows as a dash. The order of day, month and year is fixed, while the month's
// name and the form of the time follow the person's locale.
QString formatModified(const std::optional<QDateTime>& modified) {
    if (!modified)
        return QStringLiteral("—");
    const QLocale locale;
    const QDateTime local = modified->toLocalTime();
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

// The room the Name column keeps before the Date Modified column gives way.
constexpr int kNameRoom = 100;
// Both the starting width of the date column and the most it gets back when the table grows again.
constexpr int kIdealDateWidth = 160;

// The Favorites column: 180 wide where there is room; in a narrow pane it
// gives way down to what its rows need.
class FavoritesColumn final : public QWidget {
public:
    explicit FavoritesColumn(QWidget* parent) : QWidget(parent) { setMaximumWidth(180); }
    QSize sizeHint() const override { return {180, QWidget::sizeHint().height()}; }
};

}  // namespace

QString ExplorerPanel::rootLabel() { return QStringLiteral("Computer"); }

// Matches the exact labels that favorites() hands out. A label changed there but not here falls
// through to the house, which is also how Home gets its symbol.
QString ExplorerPanel::favoriteSymbol(const QString& label) {
    if (label == QLatin1String("Desktop"))
        return QStringLiteral("menubar.dock.rectangle");
    if (label == QLatin1String("Documents"))
        return QStringLiteral("doc");
    if (label == QLatin1String("Downloads"))
        return QStringLiteral("arrow.down.circle");
    return QStringLiteral("house");
}

// The order matters: the constructor makes one button per place and rebuildFavorites pairs buttons
// and places by index. The folders are not checked for existence here.
QList<ExplorerPanel::Place> ExplorerPanel::favorites() {
    const QString home = QDir::homePath();
    return {{QStringLiteral("Home"), QUrl::fromLocalFile(home)},
            {QStringLiteral("Desktop"), QUrl::fromLocalFile(QDir(home).filePath(QStringLiteral("Desktop")))},
            {QStringLiteral("Documents"), QUrl::fromLocalFile(QDir(home).filePath(QStringLiteral("Documents")))},
            {QStringLiteral("Downloads"), QUrl::fromLocalFile(QDir(home).filePath(QStringLiteral("Downloads")))}};
}

// Walks from the folder up to the root and prepends each step, so the result reads from the top
// down: "/usr/share" gives Computer, usr, share. An empty path counts as the root.
QList<ExplorerPanel::Place> ExplorerPanel::breadcrumbs(const QUrl& folder) {
    QList<Place> places;
    QString path = QDir::cleanPath(folder.toLocalFile());
    if (path.isEmpty())
        path = QStringLiteral("/");
    while (true) {
        const bool root = path == QLatin1String("/");
        places.prepend({root ? rootLabel() : readableFileName(path), QUrl::fromLocalFile(path)});
        if (root)
            break;
        const QString parent = QFileInfo(path).path();
        // Ends the walk where going up leads nowhere new. A relative path never reaches "/", its
        // last parent is ".", and without this test the loop would not finish.
        if (parent == path || parent.isEmpty() || parent == QLatin1String("."))
            break;
        path = parent;
    }
    return places;
}

ExplorerPanel::ExplorerPanel(const QUuid& tabID, TabWorkspace* workspace, QWidget* parent)
    : QWidget(parent), tabID_(tabID), workspace_(workspace) {
    // The folder dialog sits behind a callable that yields nothing when the person cancels;
    // chooseFolder tells that apart from a chosen folder by the empty optional.
    picker_ = [](QWidget* parent) -> std::optional<QUrl> {
        const QString folder = QFileDialog::getExistingDirectory(parent);
        if (folder.isEmpty())
            return std::nullopt;
        return QUrl::fromLocalFile(folder);
    };
    // The waiting indicator must go in first and the body second, because ensureRuntime switches
    // to the body by its index, 1.
    stack_ = new QStackedLayout(this);
    stack_->addWidget(makeWaitingIndicator(this));

    auto* body = new QWidget(this);
    body->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Sidebar.
    auto* sidebar = new FavoritesColumn(body);
    sidebar->setAutoFillBackground(true);
    sidebar->setBackgroundRole(QPalette::AlternateBase);
    auto* sideColumn = new QVBoxLayout(sidebar);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(2);
    auto* favoritesTitle = new QLabel(QStringLiteral("Favorites"), sidebar);
    favoritesTitle->setFont(systemFont(10, QFont::DemiBold));
    favoritesTitle->setContentsMargins(10, 10, 10, 4);
    favoritesTitle->setForegroundRole(QPalette::PlaceholderText);
    sideColumn->addWidget(favoritesTitle);
    for (const Place& place : favorites()) {
        auto* button = new QToolButton(sidebar);
        button->setText(place.label);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setFont(systemFont(12));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Copied out of the loop's list, which is gone by the time the button is clicked.
        const QUrl folder = place.folder;
        connect(button, &QToolButton::clicked, this, [this, folder] { goTo(folder); });
        // The holder insets the button by 6 on each side, so the fill of the current favorite does
        // not touch the column's edges.
        auto* holder = new QWidget(sidebar);
        auto* holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(6, 0, 6, 0);
        holderLayout->addWidget(button);
        sideColumn->addWidget(holder);
        favoriteButtons_.push_back(button);
    }
    sideColumn->addStretch(1);
    row->addWidget(sidebar);
    row->addWidget(makeDivider(body, Qt::Vertical));

    // Main column.
    auto* main = new QWidget(body);
    QBoxLayout* mainColumn = makeTightColumn(main);

    auto* toolbar = new QWidget(main);
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(10, 6, 10, 6);
    tools->setSpacing(8);
    const auto toolButton = [toolbar](QStyle::StandardPixmap icon, const QString& tip) {
        return makeIconButton(toolbar, icon, tip);
    };
    back_ = toolButton(QStyle::SP_ArrowBack, QStringLiteral("Back"));
    auto* up = toolButton(QStyle::SP_ArrowUp, QStringLiteral("Enclosing folder"));
    auto* reload = toolButton(QStyle::SP_BrowserReload, QStringLiteral("Reload"));
    // The one button in this row that can shorten its label, so a narrow pane takes room from it
    // and the icons stay whole.
    auto* choose = new ElidedToolButton(QStringLiteral("Choose Folder…"), toolbar);
    choose->setAutoRaise(true);
    tools->addWidget(back_);
    tools->addWidget(up);
    tools->addWidget(reload);
    tools->addStretch(1);
    tools->addWidget(choose);
    mainColumn->addWidget(toolbar);
    mainColumn->addWidget(makeDivider(main, Qt::Horizontal));
    connect(back_, &QToolButton::clicked, this, &ExplorerPanel::goBack);
    connect(up, &QToolButton::clicked, this, &ExplorerPanel::goToEnclosingFolder);
    connect(reload, &QToolButton::clicked, this, [this] {
        if (runtime_)
            runtime_->reload();
    });
    connect(choose, &QToolButton::clicked, this, &ExplorerPanel::chooseFolder);

    // A deep path can be wider than the panel. Inside a scroll area that width stays the row's own
    // and does not become the least width of the whole pane; with both bars off, the fixed height
    // of 32 is left to the crumbs.
    auto* scroller = new QScrollArea(main);
    scroller->setObjectName(QStringLiteral("explorerPathBar"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    pathBar_ = new QWidget(scroller);
    pathRow_ = new QHBoxLayout(pathBar_);
    pathRow_->setContentsMargins(10, 6, 10, 6);
    pathRow_->setSpacing(4);
    scroller->setWidget(pathBar_);
    scroller->setFixedHeight(32);
    mainColumn->addWidget(scroller);
    mainColumn->addWidget(makeDivider(main, Qt::Horizontal));

    auto* contentHolder = new QWidget(main);
    content_ = new QStackedLayout(contentHolder);
    table_ = new QTreeWidget(contentHolder);
    table_->setColumnCount(2);
    table_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date Modified")});
    table_->setRootIsDecorated(false);
    table_->setAlternatingRowColors(false);
    table_->setSortingEnabled(false);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setIconSize(QSize(16, 16));
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Must be off, or the date column, being the last, would take the spare width that is meant
    // for the names.
    table_->header()->setStretchLastSection(false);
    table_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    table_->header()->setMinimumSectionSize(40);
    table_->setColumnWidth(1, kIdealDateWidth);
    // Two filters for two kinds of event: the table receives the keys, while its viewport reports
    // the width really left for the columns.
    table_->installEventFilter(this);
    table_->viewport()->installEventFilter(this);
    // The tab shown takes the keys in its list of files.
    setFocusProxy(table_);
    error_ = new QLabel(contentHolder);
    // Keeps characters such as "<" in a message from being read as markup.
    error_->setTextFormat(Qt::PlainText);
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->setMargin(16);
    error_->setForegroundRole(QPalette::PlaceholderText);
    content_->addWidget(table_);
    content_->addWidget(error_);
    mainColumn->addWidget(contentHolder, 1);
    row->addWidget(main, 1);
    stack_->addWidget(body);

    connect(table_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (const ExplorerEntry* entry = entryAt(item->data(0, kPathRole).toString()))
            open(*entry);
    });
    // Keeps the runtime's selection equal to the table's, with an empty optional for no row. The
    // Return key and the reselection in refresh both read it from there.
    connect(table_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!runtime_)
            return;
        const QList<QTreeWidgetItem*> selected = table_->selectedItems();
        runtime_->setSelection(selected.isEmpty() ? std::nullopt
                                                  : std::optional<QString>(selected.first()->data(0, kPathRole).toString()));
    });
    connect(table_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // Null over the empty area below the rows, where no menu opens.
        QTreeWidgetItem* item = table_->itemAt(point);
        if (!item)
            return;
        if (const ExplorerEntry* entry = entryAt(item->data(0, kPathRole).toString())) {
            QMenu* menu = contextMenu(*entry, this);
            // popup returns while the menu is still open and each request builds a new one, so the
            // menu has to delete itself; otherwise they would pile up under the panel until it
            // goes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(table_->viewport()->mapToGlobal(point));
        }
    });
    applyPanelPalette(this);
}

// The runtime is a child of the panel, and children are deleted after this body has run, so it is
// still there to give up its access.
ExplorerPanel::~ExplorerPanel() {
    if (runtime_)
        runtime_->releaseAccess();
}

// The symbols and the fill of the current favorite have their colours baked in, so a new palette
// alone would leave them in the old theme. The symbols need no runtime; rebuildFavorites reads the
// current folder from it and must wait for one.
bool ExplorerPanel::event(QEvent* event) {
    if (isThemeChange(event)) {
        applyPanelPalette(this);
        drawFavoriteSymbols();
        if (runtime_)
            rebuildFavorites();
    }
    return QWidget::event(event);
}

void ExplorerPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensureRuntime();
}

void ExplorerPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (runtime_)
        runtime_->releaseAccess();
}

// Does its work once; later calls return at the first test. If the workspace does not know the
// tab, the waiting page stays up and the next show tries again.
void ExplorerPanel::ensureRuntime() {
    if (runtime_ || !workspace_)
        return;
    const std::optional<TabRecord> tab = workspace_->tab(tabID_);
    if (!tab)
        return;
    // A tab with no recorded folder starts in the home folder.
    const QString folder = tab->cwd.value_or(QDir::homePath());
    runtime_ = new ExplorerRuntime(tabID_, QUrl::fromLocalFile(folder), nullptr, this);
    // Each of these signals triggers the same full refresh, so a single move may redraw more than
    // once.
    for (auto signal : {&ExplorerRuntime::cwdChanged, &ExplorerRuntime::entriesChanged, &ExplorerRuntime::loadErrorChanged,
                        &ExplorerRuntime::historyChanged})
        connect(runtime_, signal, this, &ExplorerPanel::refresh);
    stack_->setCurrentIndex(1);
    drawFavoriteSymbols();
    // The signals were connected only after the runtime was constructed, so its starting state has
    // to be drawn and reported by hand.
    refresh();
    reportFolder();
}

// Sends the folder the runtime holds after a move, not the one that was asked for, so the
// workspace follows the runtime if the two differ. Each method here that changes the folder has to
// call this afterwards.
void ExplorerPanel::reportFolder() {
    if (runtime_ && workspace_)
        workspace_->updateExplorerTab(tabID_, runtime_->cwd());
}

void ExplorerPanel::goTo(const QUrl& folder) {
    if (!runtime_)
        return;
    runtime_->go(folder, true);
    reportFolder();
}

void ExplorerPanel::goBack() {
    if (!runtime_)
        return;
    runtime_->goBack();
    reportFolder();
}

void ExplorerPanel::goToEnclosingFolder() {
    if (!runtime_)
        return;
    // Cleaning first matters: the parent of "/usr/share/" would come out as "/usr/share", while
    // the cleaned "/usr/share" gives "/usr". At the root there is nothing above and the call does
    // nothing.
    const QString path = QDir::cleanPath(runtime_->cwd().toLocalFile());
    const QString parent = QFileInfo(path).path();
    if (parent == path || path == QLatin1String("/"))
        return;
    goTo(QUrl::fromLocalFile(parent));
}

void ExplorerPanel::chooseFolder() {
    if (!runtime_ || !picker_)
        return;
    const std::optional<QUrl> folder = picker_(this);
    // Tested again because events keep running while a dialog is open, and the runtime seen before
    // it need not be there after it.
    if (!folder || !runtime_)
        return;
    runtime_->chooseFolder(*folder);
    // Only a folder picked in the dialog is announced this way; moves through goTo, such as
    // favorites and crumbs, are not.
    if (workspace_)
        workspace_->beginScopedAccess(tabID_, *folder);
    reportFolder();
}

// A folder opens in this same panel and enters through goTo, so it is reported too; anything else
// is handed to the workspace as a file.
void ExplorerPanel::open(const ExplorerEntry& entry) {
    if (entry.isDirectory) {
        goTo(entry.url);
        return;
    }
    if (workspace_)
        workspace_->openFiles({entry.url});
}

QMenu* ExplorerPanel::contextMenu(const ExplorerEntry& entry, QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The actions run after this call has returned, when the folder may have been read anew, so
    // they hold their own copy and no reference to the listed entry.
    const ExplorerEntry copy = entry;
    menu->addAction(entry.isDirectory ? QStringLiteral("Open") : QStringLiteral("Open in Workspace"), this,
                    [this, copy] { open(copy); });
    menu->addAction(QStringLiteral("Show in Files"), this, [copy] { reveal(copy); });
    menu->addAction(QStringLiteral("Copy Path"), this, [copy] { copyPath(copy); });
    return menu;
}

void ExplorerPanel::copyPath(const ExplorerEntry& entry) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    // A name that is not UTF-8 has no faithful text: the text is readable,
    // and the file's URL beside it keeps its bytes for a paste into a file
    // manager.
    const QString path = QDir::cleanPath(entry.url.toLocalFile());
    // Has no parent because setMimeData passes ownership to the clipboard.
    auto* data = new QMimeData;
    data->setText(readablePath(path));
    // An ordinary path goes out as text alone; the URL is added only where the text cannot stand
    // for the name.
    if (holdsForeignBytes(path))
        data->setUrls({fileURLForOthers(path)});
    clipboard->setMimeData(data);
}

void ExplorerPanel::reveal(const ExplorerEntry& entry) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    const QString path = entry.url.toLocalFile();
    call << QStringList{fileURLForOthers(path).toString(QUrl::FullyEncoded)} << QString();
    // The file manager may take seconds to start, or never answer: the menu
    // returns at once, and the folder opens another way if it refuses.
    const QUrl folder = fileURLForOthers(QFileInfo(path).path());
    // The reply is awaited for at most 3000 ms, and running out of time counts as an error. This
    // function is static and has no object to own the watcher, so the handler deletes it on
    // success and failure alike.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* done) {
        // The fallback opens the enclosing folder without pointing out the entry in it.
        if (done->isError())
            QDesktopServices::openUrl(folder);
        done->deleteLater();
    });
}

// Searches the current entries in order and yields null without a runtime or when the id is no
// longer listed, so callers must test the result. Use the pointer before anything that may change
// the folder.
const ExplorerEntry* ExplorerPanel::entryAt(const QString& path) const {
    if (!runtime_)
        return nullptr;
    for (const ExplorerEntry& entry : runtime_->entries())
        if (entry.id() == path)
            return &entry;
    return nullptr;
}

// The date column gets what the names leave, kept between 40 and 160: a viewport of 300 leaves 200
// and gives 160, one of 220 gives 120, and one of 120 leaves 20 but gives 40. The resize event
// itself still goes on to the table.
bool ExplorerPanel::eventFilter(QObject* watched, QEvent* event) {
    // In a narrow table the date gives way, so that the names stay readable
    // and the table never scrolls sideways.
    if (watched == table_->viewport() && event->type() == QEvent::Resize)
        table_->setColumnWidth(1, std::clamp(table_->viewport()->width() - kNameRoom,
                                             table_->header()->minimumSectionSize(), kIdealDateWidth));
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return and the keypad's Enter open the selected entry. With no selection, or one that is
        // no longer listed, the key passes on to the table as usual.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && runtime_ && runtime_->selection()) {
            if (const ExplorerEntry* entry = entryAt(*runtime_->selection())) {
                // Opening a folder can replace the entries this pointer refers to, so the copy is
                // taken first.
                const ExplorerEntry copy = *entry;
                open(copy);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// In the theme's colour: drawn once, and again on every change of appearance,
// not at each refresh of the folder.
void ExplorerPanel::drawFavoriteSymbols() {
    const QColor colour = AppTheme::of(this).secondaryForeground;
    // The button's own text picks its symbol, so no second list has to be kept in step with the
    // buttons.
    for (QToolButton* button : std::as_const(favoriteButtons_))
        button->setIcon(tintedSymbol(QStringLiteral(":/workspacetabs/icons/") + favoriteSymbol(button->text()) +
                                         QStringLiteral(".svg"),
                                     colour, 16));
}

// Needs a runtime, which both callers check. Paths are compared cleaned, so a trailing slash makes
// no difference; only the favorite's very folder is marked, and inside one of its subfolders none
// is.
void ExplorerPanel::rebuildFavorites() {
    const QString current = QDir::cleanPath(runtime_->cwd().toLocalFile());
    const QList<Place> places = favorites();
    for (int i = 0; i < favoriteButtons_.size() && i < places.size(); ++i) {
        const bool here = QDir::cleanPath(places[i].folder.toLocalFile()) == current;
        QToolButton* button = favoriteButtons_[i];
        button->setCheckable(true);
        button->setChecked(here);
        // The empty style sheet matters as much as the filled one: it takes the mark off the
        // favorite that was current before.
        button->setStyleSheet(here ? QStringLiteral("QToolButton { background: %1; border-radius: 6px; }")
                                         .arg(cssColour(AppTheme::of(this).selectionFill))
                                   : QString());
    }
}

void ExplorerPanel::rebuildPathBar() {
    // takeAt only detaches an item, so the widget and the item are each deleted here. The stretch
    // at the end has no widget, and deleting its null pointer does nothing.
    while (QLayoutItem* item = pathRow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These pointers refer to the buttons just deleted, so the list is emptied before the new ones
    // are added.
    crumbButtons_.clear();
    const QList<Place> places = breadcrumbs(runtime_->cwd());
    for (int i = 0; i < places.size(); ++i) {
        if (i > 0) {
            auto* chevron = new QLabel(QStringLiteral("›"), pathBar_);
            chevron->setFont(systemFont(9, QFont::DemiBold));
            pathRow_->addWidget(chevron);
        }
        auto* button = new QToolButton(pathBar_);
        button->setText(places[i].label);
        button->setAutoRaise(true);
        // The last crumb is the folder being shown and stands out in a heavier weight.
        button->setFont(systemFont(12, i == places.size() - 1 ? QFont::DemiBold : QFont::Normal));
        const QUrl folder = places[i].folder;
        connect(button, &QToolButton::clicked, this, [this, folder] { goTo(folder); });
        pathRow_->addWidget(button);
        crumbButtons_.push_back(button);
    }
    // Takes the spare width, so that a short path stays at the left and its crumbs are not spread
    // out.
    pathRow_->addStretch(1);
}

// Redraws everything that depends on the folder from the runtime's present state, whichever signal
// led here, so it can be called at any time and more than once.
void ExplorerPanel::refresh() {
    if (!runtime_)
        return;
    back_->setEnabled(!runtime_->history().isEmpty());
    rebuildFavorites();
    rebuildPathBar();
    // The table is left as it was behind the message; its rows are replaced at the next refresh
    // without an error.
    if (runtime_->loadError()) {
        error_->setText(*runtime_->loadError());
        content_->setCurrentWidget(error_);
        return;
    }
    content_->setCurrentWidget(table_);
    // Must come before clear: emptying the table drops its selection, and the handler for that
    // would write an empty selection into the runtime, leaving the loop below nothing to restore.
    const QSignalBlocker blocker(table_);
    table_->clear();
    QFileIconProvider icons;
    for (const ExplorerEntry& entry : runtime_->entries()) {
        auto* item = new QTreeWidgetItem(table_);
        item->setText(0, readablePath(entry.name));
        // Qt looks a file up by its text, which a name that is not UTF-8 lacks.
        const QString path = entry.url.toLocalFile();
        item->setIcon(0, holdsForeignBytes(path)
                             ? icons.icon(entry.isDirectory ? QFileIconProvider::Folder : QFileIconProvider::File)
                             : icons.icon(QFileInfo(path)));
        item->setData(0, kPathRole, entry.id());
        item->setText(1, formatModified(entry.modified));
        item->setFont(1, systemFont(11));
        // Restores the selection by id, so it survives rows that moved. An empty selection equals
        // no id, and a selected entry that has gone simply leaves no row marked.
        if (runtime_->selection() == entry.id())
            item->setSelected(true);
    }
}

}  // namespace orvel

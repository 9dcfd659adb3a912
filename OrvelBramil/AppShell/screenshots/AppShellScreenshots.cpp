// Opens the application's window in its main states and saves a picture of the
// X screen for each: AppShellScreenshots <output folder>. Run under Xvfb with
// a private HOME (tools/screenshots/appshell.sh does both).
#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/Theme/AppearanceSource.h"
#include "OrvelBramil/AppShell/BramilCommands.h"
#include "OrvelBramil/AppShell/OrvelBramilApp.h"
#include "OrvelBramil/AppShell/ShellWindow.h"
#include "OrvelBramil/AppShell/TabChip.h"
#include "OrvelBramil/AppShell/TabStrip.h"
#include "OrvelBramil/AppShell/WorkspaceSidebar.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QSplitter>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <cstdio>

using namespace orvel;

namespace {

void settle(int milliseconds = 300) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool shoot(const QString& folder, const QString& name, const QRect& area = {}) {
    settle();
    QScreen* screen = QGuiApplication::primaryScreen();
    QPixmap picture = screen->grabWindow(0);
    if (!area.isNull())
        picture = picture.copy(area);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}


WorkspaceTab makeTab(WorkspaceTab::Kind kind, const QString& title) {
    WorkspaceTab tab;
    tab.id = makeUuid();
    tab.kind = kind;
    tab.title = title;
    tab.isUntitled = kind != WorkspaceTab::Kind::browser && kind != WorkspaceTab::Kind::command;
    if (kind == WorkspaceTab::Kind::browser)
        tab.urlString = QStringLiteral("https://example.com/");
    if (kind == WorkspaceTab::Kind::command)
        tab.cwd = QDir::homePath();
    return tab;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvel"));
    QApplication::setApplicationName(QStringLiteral("Orvel Bramil"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: AppShellScreenshots <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    bool ok = true;

    auto* appearance = new FixedAppearanceSource(ColorScheme::light);
    AppEnvironment environment;
    environment.appearance.reset(appearance);
    OrvelBramilApp app(std::move(environment));

    // Signed out: the gate, then the File menu opened over it.
    ShellWindow* window = app.openMainWindow();
    window->move(0, 0);
    const QRect frame(0, 0, 1100, 720);
    ok &= shoot(out, QStringLiteral("01-signed-out-gate"), frame);
    QMenu* fileMenu = window->commandBar()->findChild<QMenu*>(QStringLiteral("fileMenu"));
    app.commands().refresh();
    fileMenu->popup(window->commandBar()->mapToGlobal(QPoint(0, window->commandBar()->height())));
    ok &= shoot(out, QStringLiteral("02-signed-out-file-menu"), frame);
    fileMenu->hide();

    // Signed in: three columns with the empty workspace.
    // Signed in without a stored session: nothing here reaches the network.
    app.auth().setUser(AuthUser{QStringLiteral("U1"), QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    app.workspace().setIsPresented(true);
    settle();
    if (qEnvironmentVariableIsSet("OB_SCREENSHOT_DEBUG"))
        for (QWidget* w : {static_cast<QWidget*>(window), window->centralWidget(), static_cast<QWidget*>(window->splitter()),
                           static_cast<QWidget*>(window->chatColumn()), static_cast<QWidget*>(window->sidebar())})
            std::printf("%s %d,%d %dx%d\n", qPrintable(w->objectName()), w->x(), w->y(), w->width(), w->height());
    ok &= shoot(out, QStringLiteral("03-signed-in-empty-workspace"), frame);

    // Workspace hidden: two columns, minimum width 696.
    window->toggleWorkspace();
    ok &= shoot(out, QStringLiteral("04-workspace-hidden"), frame);

    // A strip with an agent-controlled, a dirty, a hovered and a selected chip.
    WorkspaceStore& workspace = app.workspace();
    const WorkspaceTab browser = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("Flight prices"));
    const WorkspaceTab notes = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("Trip notes"));
    const WorkspaceTab sheet = makeTab(WorkspaceTab::Kind::spreadsheet, QStringLiteral("Budget"));
    const WorkspaceTab shell = makeTab(WorkspaceTab::Kind::command, QStringLiteral("zsh"));
    for (const WorkspaceTab& tab : {browser, notes, sheet, shell})
        workspace.addTab(tab);
    workspace.runtimes().editorBuffer(notes).startUntitled(QStringLiteral("Pack the charger"));
    workspace.setControlledBrowserTab(browser.id);
    workspace.setSelection(shell.id);
    window->resize(1240, 720);
    settle();
    TabChip* hovered = window->sidebar()->strip()->chip(sheet.id);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), hovered->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(hovered, &enter);
    ok &= shoot(out, QStringLiteral("05-tab-strip-light"), QRect(0, 0, 1240, 720));
    const QRect stripArea(window->sidebar()->mapTo(window, QPoint(0, 0)), QSize(window->sidebar()->width(), 36));
    ok &= shoot(out, QStringLiteral("06-tab-strip-detail-light"), stripArea);

    // The same in dark appearance.
    appearance->setScheme(ColorScheme::dark);
    QApplication::sendEvent(hovered, &enter);
    ok &= shoot(out, QStringLiteral("07-tab-strip-dark"), QRect(0, 0, 1240, 720));
    ok &= shoot(out, QStringLiteral("08-tab-strip-detail-dark"), stripArea);

    // Dark, signed out.
    app.auth().setUser(std::nullopt);
    ok &= shoot(out, QStringLiteral("09-signed-out-gate-dark"), QRect(0, 0, 1240, 720));
    return ok ? 0 : 1;
}

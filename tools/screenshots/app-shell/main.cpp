// Opens the application's window in its main states and saves a picture of the
// X screen for each: app-shell-screenshots <output folder>. Run under Xvfb with
// a private HOME (tools/screenshots/all.sh does both).
#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/AppShell/BramilCommands.h"
#include "OrvelBramil/AppShell/OrvelBramilApp.h"
#include "OrvelBramil/AppShell/ShellWindow.h"
#include "OrvelBramil/AppShell/TabChip.h"
#include "OrvelBramil/AppShell/TabStrip.h"
#include "OrvelBramil/AppShell/WorkspaceSidebar.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Theme/AppStyle.h"
#include "OrvelBramil/Theme/AppearanceSource.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/Views/BrowserPanel.h"

#include <QSplitter>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

using namespace orvel;

namespace {

// Runs a nested event loop for the whole of the given time, so timers, layout, painting and the
// page server's sockets keep working while the caller waits. It ends on time alone and does not
// know whether the window has finished changing.
void settle(int milliseconds = 300) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Takes the picture from the screen and not from a widget, so a popup menu, which is a window of
// its own, appears in it over the main window. The area is in pixels of that screen picture; a
// null area keeps the whole screen. The settle at the start gives changes made just before the
// call time to be drawn.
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


// Each tab gets a fresh id, which main uses later to select the tab or find its chip. For the four
// kinds made here, the editor and the spreadsheet come out as untitled, the browser and the
// command tab do not.
WorkspaceTab makeTab(WorkspaceTab::Kind kind, const QString& title) {
    WorkspaceTab tab;
    tab.id = makeUuid();
    tab.kind = kind;
    tab.title = title;
    tab.isUntitled = kind != WorkspaceTab::Kind::browser && kind != WorkspaceTab::Kind::command;
    if (kind == WorkspaceTab::Kind::command)
        tab.cwd = QDir::homePath();
    return tab;
}

// Serves one small page on 127.0.0.1 for the browser tab: nothing here leaves
// the machine (and browser tabs load only web addresses).
class FlightsPageServer : public QObject {
public:
    FlightsPageServer() {
        // Port 0 lets the system pick a free port, so the address is known only after this call
        // and url() has to ask the server for it.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied on each signal.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { answer(socket); });
                // The server owns its sockets until it is destroyed; this frees each one as soon
                // as its connection has ended.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // The path is there for show: answer() does not look at it and sends the same page for
    // whatever is requested.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/flights").arg(server_.serverPort()); }

private:
    // A request may arrive in pieces, with readyRead sent for each. Peeking leaves the bytes in
    // the buffer, so the next call sees the request from its start again, and nothing is sent
    // until the blank line that ends the headers is found within the first 8192 bytes.
    static void answer(QTcpSocket* socket) {
        if (!socket->peek(8192).contains("\r\n\r\n"))
            return;
        // Takes the request out of the buffer, so a later readyRead does not find the same headers
        // and answer twice.
        socket->readAll();
        const QByteArray body = page();
        // The length is counted in bytes after encoding, not in characters: a euro sign is one
        // character but three bytes in UTF-8.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the bytes still waiting have been written, so the page is not cut
        // short.
        socket->disconnectFromHost();
    }
    static QByteArray page() {
        return R"(<!doctype html><html><head><meta charset="utf-8"><title>Flight prices</title>
<style>body{font-family:sans-serif;margin:32px;color:#222}h1{font-size:22px}
table{border-collapse:collapse}td,th{padding:6px 14px;border-bottom:1px solid #ddd;text-align:left}</style>
</head><body><h1>Flights to Lisbon</h1><table><tr><th>Date</th><th>Airline</th><th>Price</th></tr>
<tr><td>12 March</td><td>Orvel Air</td><td>€ 142</td></tr><tr><td>13 March</td><td>Bramil Jet</td><td>€ 118</td></tr>
<tr><td>14 March</td><td>Orvel Air</td><td>€ 167</td></tr></table></body></html>)";
    }

    QTcpServer server_;
};

}  // namespace

int main(int argc, char** argv) {
    // Xvfb has no GPU: web pages render in software.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    // Qt reads this attribute when the application object is built, so it has to come first. The
    // web engine needs it to share OpenGL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    AppStyle::install();
    // Qt derives its default settings and data locations from these two names, so they are set
    // before the app object is made.
    QApplication::setOrganizationName(QStringLiteral("Orvel"));
    QApplication::setApplicationName(QStringLiteral("Orvel Bramil"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: app-shell-screenshots <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // Declared before the app, so it outlives the app's browser tab, and it answers whenever
    // settle() runs the event loop.
    FlightsPageServer flightsPage;
    bool ok = true;

    // The environment's smart pointer owns this object and is then moved into the app. The plain
    // pointer is kept to switch to dark later and must not be deleted here.
    auto* appearance = new FixedAppearanceSource(ColorScheme::light);
    AppEnvironment environment;
    environment.appearance.reset(appearance);
    OrvelBramilApp app(std::move(environment));

    // Signed out: the gate, then the File menu opened over it.
    ShellWindow* window = app.openMainWindow();
    // The pictures are cut out of the screen, so the window has to sit at the screen's origin for
    // the frame to match it.
    window->move(0, 0);
    const QRect frame(0, 0, 1100, 720);
    ok &= shoot(out, QStringLiteral("01-signed-out-gate-light"), frame);
    QMenu* fileMenu = window->commandBar()->findChild<QMenu*>(QStringLiteral("fileMenu"));
    app.commands().refresh();
    // popup() returns at once, where exec() would block until the menu closed, so the picture can
    // be taken while the menu is open. The point is the bottom left corner of the command bar, in
    // screen coordinates.
    fileMenu->popup(window->commandBar()->mapToGlobal(QPoint(0, window->commandBar()->height())));
    ok &= shoot(out, QStringLiteral("02-signed-out-file-menu-light"), frame);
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
    ok &= shoot(out, QStringLiteral("03-signed-in-empty-workspace-light"), frame);

    // Workspace hidden: two columns, minimum width 696.
    window->toggleWorkspace();
    ok &= shoot(out, QStringLiteral("04-workspace-hidden-light"), frame);

    // A strip with an agent-controlled, a dirty, a hovered and a selected chip.
    WorkspaceStore& workspace = app.workspace();
    WorkspaceTab browser = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("Flight prices"));
    browser.urlString = flightsPage.url();
    WorkspaceTab notes = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("Trip notes"));
    notes.prefersMarkdown = true;
    const WorkspaceTab sheet = makeTab(WorkspaceTab::Kind::spreadsheet, QStringLiteral("Budget"));
    const WorkspaceTab shell = makeTab(WorkspaceTab::Kind::command, QStringLiteral("zsh"));
    for (const WorkspaceTab& tab : {browser, notes, sheet, shell})
        workspace.addTab(tab);
    workspace.runtimes().editorBuffer(notes).startUntitled(
        QStringLiteral("# Lisbon, 12–16 March\n\n- [x] Book the flight\n- [ ] Pack the **charger**\n\n"
                       "Ask Ana about the *tram 28* and a table at Cervejaria.\n"));
    workspace.setControlledBrowserTab(browser.id);
    workspace.setSelection(shell.id);
    window->resize(1240, 720);
    settle();
    // The chip can be looked up once the tab has been added and the strip has settled. The same
    // pointer is used again in the dark pass, so the chip has to live until then.
    TabChip* hovered = window->sidebar()->strip()->chip(sheet.id);
    // Hover is produced by an enter event sent straight to the chip; the real pointer does not
    // move.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), hovered->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(hovered, &enter);
    ok &= shoot(out, QStringLiteral("05-tab-strip-light"), QRect(0, 0, 1240, 720));
    // The strip is the top 36 pixels of the sidebar. Window coordinates serve as screen
    // coordinates because the window is at 0,0, and the dark pass can reuse the area because the
    // window is still 1240 wide.
    const QRect stripArea(window->sidebar()->mapTo(window, QPoint(0, 0)), QSize(window->sidebar()->width(), 36));
    ok &= shoot(out, QStringLiteral("06-tab-strip-detail-light"), stripArea);

    // The editor and the browser tab (a local page, under the agent's control).
    const auto showTab = [&](const QUuid& id, const QString& name) {
        workspace.setSelection(id);
        settle();
        // The first page waits for the web engine to start: up to ten seconds.
        if (auto* panel = qobject_cast<BrowserPanel*>(window->sidebar()->panel())) {
            // The null test comes first, so url() is not called without a page. The empty address
            // covers the time before loading has begun, when isLoading() alone could already be
            // false. After 50 rounds of 200 ms the picture is taken anyway.
            for (int i = 0; i < 50 && (!panel->page() || panel->isLoading() || panel->page()->url().isEmpty()); ++i)
                settle(200);
            // A page that has loaded may not be painted yet, hence the extra half second.
            settle(500);
        }
        ok &= shoot(out, name, QRect(0, 0, 1240, 720));
    };
    showTab(notes.id, QStringLiteral("07-editor-tab-light"));
    showTab(browser.id, QStringLiteral("08-browser-tab-light"));

    // The same in dark appearance.
    appearance->setScheme(ColorScheme::dark);
    // showTab left the browser tab selected; going back to the shell tab makes the dark strip
    // comparable with the light one.
    workspace.setSelection(shell.id);
    settle();
    QApplication::sendEvent(hovered, &enter);
    ok &= shoot(out, QStringLiteral("09-tab-strip-dark"), QRect(0, 0, 1240, 720));
    ok &= shoot(out, QStringLiteral("10-tab-strip-detail-dark"), stripArea);
    showTab(notes.id, QStringLiteral("11-editor-tab-dark"));
    showTab(browser.id, QStringLiteral("12-browser-tab-dark"));

    // Dark, signed out, with the File menu open.
    app.auth().setUser(std::nullopt);
    ok &= shoot(out, QStringLiteral("13-signed-out-gate-dark"), QRect(0, 0, 1240, 720));
    QMenu* darkFileMenu = window->commandBar()->findChild<QMenu*>(QStringLiteral("fileMenu"));
    app.commands().refresh();
    darkFileMenu->popup(window->commandBar()->mapToGlobal(QPoint(0, window->commandBar()->height())));
    ok &= shoot(out, QStringLiteral("14-signed-out-file-menu-dark"), QRect(0, 0, 1240, 720));
    darkFileMenu->hide();

    // Dark, signed in: the empty workspace, then the workspace hidden.
    for (const WorkspaceTab& tab : workspace.tabs())
        workspace.closeTab(tab.id);
    app.auth().setUser(AuthUser{QStringLiteral("U1"), QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    workspace.setIsPresented(true);
    // Back to the size of frame, which the last two pictures use again.
    window->resize(1100, 720);
    settle();
    ok &= shoot(out, QStringLiteral("15-signed-in-empty-workspace-dark"), frame);
    window->toggleWorkspace();
    ok &= shoot(out, QStringLiteral("16-workspace-hidden-dark"), frame);
    // A failed picture does not stop the run: the remaining ones are still taken, and the exit
    // status is 1 at the end.
    return ok ? 0 : 1;
}

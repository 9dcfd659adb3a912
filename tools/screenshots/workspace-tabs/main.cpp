// Shows each tab kind with content, one after another, and saves a picture of
// each into the folder given as the first argument. Meant to run under Xvfb
// (tools/screenshots/all.sh): the picture is taken of the X screen, so the web page
// is captured as drawn.
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/Testing/InMemoryTabWorkspace.h"
#include "OrvelBramil/WorkspaceTabs/Views/BrowserPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/CommandPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/EditorPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/ExplorerPanel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

using namespace orvel;

constexpr int kWidth = 1000;
constexpr int kHeight = 650;

// Runs the Qt event loop by hand until ready() holds or limitMs has passed, so timers, sockets and
// painting go on while main waits. ready() is asked first, so a condition that already holds costs
// no time. Running out of time is not reported: the caller goes on either way and takes its
// picture of whatever is there.
void waitUntil(const std::function<bool()>& ready, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!ready() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The condition never holds, so the whole time goes into handling events: settle(1500) gives a
// panel one and a half seconds to load, lay out and paint.
void settle(int ms) { waitUntil([] { return false; }, ms); }

bool capture(QWidget* panel, const QString& file) {
    // Window flags go first, because changing them on a visible widget hides it. Frameless at 0,0
    // puts the panel's own top left pixel at the origin of the screen, where the crop 1000x650+0+0
    // below begins.
    panel->setWindowFlags(Qt::FramelessWindowHint);
    panel->move(0, 0);
    panel->resize(kWidth, kHeight);
    panel->show();
    panel->raise();
    settle(1500);
    // execute() blocks until ImageMagick's import has ended and no events are handled meanwhile,
    // so the panel must be drawn by now.
    const int status = QProcess::execute(QStringLiteral("import"),
                                         {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                                          QStringLiteral("%1x%2+0+0").arg(kWidth).arg(kHeight), file});
    // A negative status means import crashed or could not be started. On any failure the widget
    // renders itself into the file instead, and only when that fails too does the picture count as
    // missing.
    if (status != 0 && !panel->grab().save(file))
        return false;
    std::printf("%s\n", qPrintable(file));
    return true;
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A one-page web server on 127.0.0.1 for the browser tab's picture.
class PageServer final : public QTcpServer {
public:
    PageServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied until
            // null comes back. The server has no thread of its own: it answers only while the
            // event loop runs, which waitUntil() sees to.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // The request is read and dropped unparsed, so every path gets the same page.
                    socket->readAll();
                    const QByteArray body =
                        "<!doctype html><html><head><title>Field notes</title></head>"
                        "<body style='font-family:sans-serif;margin:40px'><h1>Field notes</h1>"
                        "<p>A page served on 127.0.0.1 for the browser tab.</p><ul><li>Back and forward</li>"
                        "<li>Agent-control banner</li><li>Take over</li></ul></body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                                  "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // Closes only after the bytes still waiting have been written, so the page is
                    // not cut short.
                    socket->disconnectFromHost();
                });
            }
        });
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Flags set by the caller win; the default applies only when the variable is missing or empty.
    // It has to be in place before WebEngine starts.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    // Has an effect only when set before the application object is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Declared before the application and the panels, so it is destroyed after them and the folder
    // is deleted last.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    // The math images' disk cache too stays out of the real home.
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    ensureAppSupportDirectories();

    const QString docs = home.filePath(QStringLiteral("Documents"));
    QDir().mkpath(docs + QStringLiteral("/_attachments"));
    QDir().mkpath(docs + QStringLiteral("/Projects"));
    write(docs + QStringLiteral("/plan.md"),
          "# Launch plan\n\n![](_attachments/chart.png)\n\nWhat we ship on **Friday**, as sign-ups grow by $n^2$:\n\n"
          "- [x] Draft the announcement\n- [ ] Review the pricing table\n- [ ] Send the newsletter\n\n"
          "> Keep it short.\n\n| Item | Owner |\n| --- | --- |\n| Copy | Ann |\n\n"
          "```python\nprint(f\"Ship on {day}\")\n```\n");
    {
        // Five bars stand on the line y = 54, each 9 pixels taller than the one before: bar 0 is
        // at x = 20 from y = 45, bar 4 at x = 196 from y = 9, ending at 224 of the 240 pixels.
        QImage chart(240, 60, QImage::Format_RGB32);
        chart.fill(QColor(0xf2, 0xf4, 0xf7));
        QPainter painter(&chart);
        for (int bar = 0; bar < 5; ++bar)
            painter.fillRect(20 + bar * 44, 54 - 9 * (bar + 1), 28, 9 * (bar + 1), QColor(0x3b, 0x82, 0xf6));
        // The painter must let go of the image before it is saved.
        painter.end();
        chart.save(docs + QStringLiteral("/_attachments/chart.png"), "PNG");
    }
    write(docs + QStringLiteral("/notes.txt"), "Plain text stays as typed: \"quotes\", -- dashes, https://example.com\n");
    // Only the names matter to the listings, so each file holds one byte. As plain text File10.csv
    // sorts before File2.csv, by number after it.
    for (const char* name : {"File2.csv", "File10.csv", "budget.xlsx", "readme.md"})
        write(docs + QLatin1Char('/') + QLatin1String(name), "x");

    InMemoryTabWorkspace workspace;
    // configure fills the record before the workspace receives it. The caller gets its own copy,
    // used for the id; later changes have to be read back from the workspace.
    const auto addTab = [&workspace](TabKind kind, auto configure) {
        TabRecord tab;
        tab.id = QUuid::createUuid();
        tab.kind = kind;
        configure(tab);
        workspace.addTab(tab);
        return tab;
    };

    // Gathered with &=, which does not short-circuit, so one failed picture still lets the others
    // be taken.
    bool ok = true;
    {
        // Each tab kind has its own block: the panel is destroyed at the closing brace, which
        // clears the screen for the next one.
        const TabRecord tab = addTab(TabKind::Editor, [&](TabRecord& t) { t.filePath = docs + "/plan.md"; });
        EditorPanel panel(tab.id, &workspace);
        panel.ensureBuffer();
        waitUntil([&] { return panel.buffer() && panel.buffer()->isLoaded(); }, 10'000);
        ok &= capture(&panel, out + QStringLiteral("/editor-markdown.png"));
    }
    {
        const TabRecord tab = addTab(TabKind::Editor, [&](TabRecord& t) { t.filePath = docs + "/notes.txt"; });
        EditorPanel panel(tab.id, &workspace);
        panel.ensureBuffer();
        waitUntil([&] { return panel.buffer() && panel.buffer()->isLoaded(); }, 10'000);
        ok &= capture(&panel, out + QStringLiteral("/editor-plain.png"));
    }
    {
        const TabRecord tab = addTab(TabKind::Command, [&](TabRecord& t) { t.cwd = docs; });
        CommandPanel panel(tab.id, &workspace);
        panel.ensureRuntime();
        for (const char* command : {"ls", "printf 'no final line feed'", "cd Projects"}) {
            panel.runtime()->run(QString::fromLatin1(command));
            // Each command must have ended before the next is run, so that the outputs follow in
            // order.
            waitUntil([&] { return !panel.runtime()->isBusy(); }, 10'000);
        }
        // Typed into the field but not run, so the picture shows a command being entered.
        panel.commandField()->setText(QStringLiteral("git status"));
        ok &= capture(&panel, out + QStringLiteral("/command.png"));
    }
    {
        PageServer server;
        // Port 0 lets the system pick a free one. serverPort() knows it only after listen(), so
        // this comes before the tab's address is built.
        server.listen(QHostAddress::LocalHost, 0);
        const TabRecord tab = addTab(TabKind::Browser, [&](TabRecord& t) {
            t.urlString = QStringLiteral("http://127.0.0.1:%1/notes").arg(server.serverPort());
        });
        workspace.setControlledBrowserTabID(tab.id);
        BrowserPanel panel(tab.id, &workspace);
        panel.loadPage();
        // The title comes from the served page, so seeing it in the workspace's record shows that
        // the page was loaded and reported back. The local tab is an older copy and would not
        // change.
        waitUntil([&] { return workspace.tab(tab.id)->title == QLatin1String("Field notes"); }, 20'000);
        ok &= capture(&panel, out + QStringLiteral("/browser.png"));
    }
    {
        const TabRecord tab = addTab(TabKind::Explorer, [&](TabRecord& t) { t.cwd = docs; });
        ExplorerPanel panel(tab.id, &workspace);
        panel.ensureRuntime();
        // There is no condition to wait for here; the listing has the settling time inside
        // capture() to appear.
        ok &= capture(&panel, out + QStringLiteral("/explorer.png"));
    }
    return ok ? 0 : 1;
}

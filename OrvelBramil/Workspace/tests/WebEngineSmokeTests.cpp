// Real Qt WebEngine pages against pages this test serves on 127.0.0.1.
#include "RealPageStore.h"

#include "OrvelBramil/Workspace/WorkspaceSnapshot.h"
#include "TestEnvironment.h"

#include "OrvelBramil/Foundation/AppFolder.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEnginePage>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

#include <cstdio>

using namespace orvel;
using namespace orvel::test;

namespace {

// Answers GET /page/<n> with a page titled "Page <n>", anything else with 404.
class PageServer : public QObject {
public:
    PageServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool isListening() const { return server_.isListening(); }
    QString url(int n) const { return QStringLiteral("http://127.0.0.1:%1/page/%2").arg(server_.serverPort()).arg(n); }

private:
    static void answer(QTcpSocket* socket) {
        const QByteArray request = socket->peek(8192);
        if (!request.contains("\r\n\r\n"))
            return;
        socket->readAll();
        static const QRegularExpression pagePath(QStringLiteral("^GET /page/(\\d+) "));
        const auto match = pagePath.match(QString::fromLatin1(request));
        QByteArray status = "404 Not Found";
        QByteArray body = "<html><head><title>Missing</title></head></html>";
        if (request.startsWith("GET /sign-in ")) {
            status = "200 OK";
            body = "<html><head><script>document.cookie = 'login=ann; max-age=3600; path=/';"
                   "document.title = 'signed in';</script></head></html>";
        } else if (request.startsWith("GET /whoami ")) {
            status = "200 OK";
            body = "<html><head><script>document.title = 'cookie: ' + document.cookie;</script></head></html>";
        } else if (match.hasMatch()) {
            status = "200 OK";
            body = "<html><head><title>Page " + match.captured(1).toLatin1() + "</title></head><body>Hello</body></html>";
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
};

// One start of the application in a process of its own: its browser tab
// loads `path` from the parent's server and the tab's title is printed. Runs
// only when the parent test starts it.
TEST(BrowserProfileRun, LoadOneAddress) {
    const QByteArray address = qgetenv("ORVEL_PROFILE_RUN_URL");
    if (address.isEmpty())
        GTEST_SKIP() << "started by BrowserProfile tests only";
    // The application folder of the whole run, not this process's own.
    qputenv("XDG_DATA_HOME", qgetenv("ORVEL_PROFILE_RUN_DATA"));
    const auto page = WebEnginePageFactory().makePage();
    // A cookie set by a page's script reaches the cookie store on a channel of
    // its own, not in order with the title the same script sets after it: a
    // process that ended at the title could end before the store had the
    // cookie, and so never write it.
    const QByteArray awaitedCookie = qgetenv("ORVEL_PROFILE_RUN_COOKIE");
    bool cookieStored = awaitedCookie.isEmpty();
    // The store outlives this test; the page, the connection's context, does not.
    QObject::connect(page->webEnginePage()->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded,
                     page->webEnginePage(),
                     [&](const QNetworkCookie& cookie) { cookieStored = cookieStored || cookie.name() == awaitedCookie; });
    page->load(QUrl(QString::fromUtf8(address)));
    ASSERT_TRUE(waitFor([&] {
        return cookieStored && !page->title().isEmpty() && !page->title().startsWith("127.0.0.1");
    }, 60'000)) << "title: " << page->title().toStdString() << ", cookie stored: " << cookieStored;
    std::printf("TITLE=%s\n", page->title().toUtf8().constData());
}

// Two starts of the application in turn, each a process of its own.
TEST(BrowserProfile, CookiesSurviveARestartInTheApplicationFolder) {
    ScopedHome home;
    PageServer server;
    ASSERT_TRUE(server.isListening());
    const auto start = [&](const QString& path, const QString& cookie) {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVEL_PROFILE_RUN_URL"), server.url(0).replace(QStringLiteral("/page/0"), path));
        environment.insert(QStringLiteral("ORVEL_PROFILE_RUN_DATA"), qEnvironmentVariable("XDG_DATA_HOME"));
        environment.insert(QStringLiteral("ORVEL_PROFILE_RUN_COOKIE"), cookie);
        run.setProcessEnvironment(environment);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=BrowserProfileRun.*")});
        EXPECT_TRUE(waitFor([&] { return run.state() == QProcess::NotRunning; }, 120'000));
        const QString output = QString::fromUtf8(run.readAllStandardOutput());
        const qsizetype at = output.indexOf(QStringLiteral("TITLE="));
        if (at < 0)
            return QStringLiteral("exit %1, output: %2, errors: %3")
                .arg(run.exitCode())
                .arg(output, QString::fromUtf8(run.readAllStandardError()).right(4000));
        return output.mid(at + 6).section(QLatin1Char('\n'), 0, 0);
    };
    EXPECT_EQ(start(QStringLiteral("/sign-in"), QStringLiteral("login")), QStringLiteral("signed in"));
    EXPECT_TRUE(QFileInfo(appSupportDirectory() + QStringLiteral("/Browser")).isDir());
    EXPECT_EQ(start(QStringLiteral("/whoami"), QString()), QStringLiteral("cookie: login=ann"));
}

TEST(WebEngineSmoke, SevenBrowserTabsLeaveSixLivePagesAndTheEvictedTabKeepsItsAddressAndTitle) {
    PageServer server;
    ASSERT_TRUE(server.isListening());
    auto store = storeWithRealPages();
    RuntimeRegistry& registry = store->runtimes();

    QList<WorkspaceTab> tabs;
    for (int n = 1; n <= 7; ++n) {
        WorkspaceTab tab = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("New Tab"));
        tab.urlString = server.url(n);
        store->addTab(tab);
        const auto page = registry.page(*store->tab(tab.id));
        ASSERT_TRUE(page->webEnginePage());
        EXPECT_FALSE(page->webEnginePage()->settings()->testAttribute(
            QWebEngineSettings::LocalContentCanAccessFileUrls));
        const QString expected = QStringLiteral("Page %1").arg(n);
        EXPECT_TRUE(waitFor([&] { return page->title() == expected; }, 60'000))
            << "page " << n << " title: " << page->title().toStdString();
        tabs.append(tab);
    }

    EXPECT_EQ(registry.livePageCount(), 6);
    EXPECT_FALSE(registry.existingPage(tabs[0].id));
    const WorkspaceSnapshot onDisk = WorkspaceSnapshot::decode(readSnapshotFile());
    ASSERT_EQ(onDisk.tabs.size(), 7);
    EXPECT_EQ(onDisk.tabs[0].id, tabs[0].id);
    EXPECT_EQ(onDisk.tabs[0].urlString, server.url(1));
    EXPECT_EQ(onDisk.tabs[0].title, QStringLiteral("Page 1"));
}

TEST(WebEngineSmoke, LocalFileAddressesAreNeverLoaded) {
    auto store = storeWithRealPages();
    WorkspaceTab tab = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("New Tab"));
    tab.urlString = QStringLiteral("file:///etc/hostname");
    store->addTab(tab);
    const auto page = store->runtimes().page(tab);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->url().isEmpty()) << page->url().toString().toStdString();
}

}  // namespace

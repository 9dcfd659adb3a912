#include "OrvelBramil/WorkspaceTabs/Views/BrowserPanel.h"

#include "OrvelBramil/WorkspaceTabs/BrowserPage.h"
#include "OrvelBramil/WorkspaceTabs/Testing/InMemoryTabWorkspace.h"
#include "QtPrinters.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

#include <csignal>

namespace orvel {
namespace {

// A stand-in camera and microphone, so that a page asking for them reaches
// the permission question on any machine (without devices it fails before
// asking). Set before the web engine starts, with the entry point's defaults.
const bool fakeMediaDevices = [] {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.isEmpty())
        flags = "--no-sandbox --disable-gpu";
    return qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --use-fake-device-for-media-stream");
}();

QByteArray page(const char* title, const char* script = "") {
    return QByteArray("<!doctype html><html><head><title>") + title + "</title></head><body><h1>" + title +
           "</h1><script>" + script + "</script></body></html>";
}

// Pages served on 127.0.0.1 by the test itself: /a redirects to /b, whose
// script renames it; /c is plain and /d redirects to it.
class BrowserPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/a", [] {
            QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
            response.addHeader("Location", "/b");
            return response;
        });
        server.route("/b", [] {
            return QHttpServerResponse("text/html", page("B", "document.title = 'B renamed';"));
        });
        server.route("/c", [] { return QHttpServerResponse("text/html", page("C")); });
        server.route("/d", [] {
            QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
            response.addHeader("Location", "/c");
            return response;
        });
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
        tab.id = QUuid::createUuid();
        tab.kind = TabKind::Browser;
        tab.title = QStringLiteral("New Tab");
        workspace.addTab(tab);
    }

    QString address(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
    // Another site, the same server as localhost: its /elsewhere counts in
    // `reached` each time it is fetched.
    QString serveElsewhere() {
        server.route("/elsewhere", [this] {
            ++reached;
            return QHttpServerResponse("text/html", page("Elsewhere"));
        });
        return QStringLiteral("http://localhost:%1/elsewhere").arg(port);
    }
    void redirect(const char* path, QHttpServerResponse::StatusCode code, const QString& to) {
        server.route(path, [code, to] {
            QHttpServerResponse response(code);
            response.addHeader("Location", to.toUtf8());
            return response;
        });
    }
    // Loads `url` in `page` and waits until it has loaded there.
    static bool loads(QWebEnginePage* page, const QString& url) {
        bool loaded = false;
        const auto connection = QObject::connect(page, &QWebEnginePage::loadFinished, page, [&](bool ok) {
            loaded = loaded || (ok && page->url() == QUrl(url));
        });
        page->load(QUrl(url));
        const bool done = eventually([&] { return loaded; });
        QObject::disconnect(connection);
        return done;
    }
    TabRecord record() const { return *workspace.tab(tab.id); }
    // The page works on its own processes; the event loop runs until it has
    // reported what the test waits for.
    static bool eventually(const std::function<bool()>& condition) { return orvel::test::waitFor(condition, 60'000); }

    QHttpServer server;
    quint16 port = 0;
    int reached = 0;
    InMemoryTabWorkspace workspace;
    TabRecord tab;
};

TEST_F(BrowserPanelTest, TypedAddressLoadsFollowsTheRedirectAndKeepsTheTabRecordCurrent) {
    BrowserPanel panel(tab.id, &workspace);
    panel.resize(800, 600);
    panel.show();
    QApplication::setActiveWindow(&panel);
    ASSERT_NE(panel.page(), nullptr);
    EXPECT_EQ(panel.addressField()->text(), QString());
    EXPECT_FALSE(panel.backButton()->isEnabled());
    workspace.agentRefs(tab.id).insert(QStringLiteral("e1"), QStringLiteral("#old"));

    // Unfocused, the field ends up showing where the redirect led.
    panel.addressField()->setText(address("/a"));
    panel.navigate();
    EXPECT_EQ(panel.addressField()->text(), address("/a"));
    ASSERT_TRUE(eventually([&] { return record().title == QLatin1String("B renamed"); })) << record().title.toStdString();
    EXPECT_EQ(record().urlString, address("/b"));
    EXPECT_EQ(panel.addressField()->text(), address("/b"));
    EXPECT_TRUE(workspace.agentRefs(tab.id).isEmpty());

    // Typed with the field focused: the record and the field both follow
    // the redirect, and the keys go on to the page.
    panel.addressField()->clear();
    panel.addressField()->setFocus();
    ASSERT_TRUE(panel.addressField()->hasFocus());
    QTest::keyClicks(panel.addressField(), address("/d"));
    QTest::keyClick(panel.addressField(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] {
        return record().urlString == address("/c") && record().title == QLatin1String("C") && !panel.isLoading();
    }));
    EXPECT_EQ(panel.addressField()->text(), address("/c"));
    EXPECT_FALSE(panel.addressField()->hasFocus());
}

// The field shows where the page is. A page reached by a typed address that
// moves itself to another host (127.0.0.1 to localhost) shows the new host,
// whether the field has the keys or not; the agent's navigation too. Only
// text the person is typing stays, until Return.
TEST_F(BrowserPanelTest, TheAddressFieldShowsWhereThePageMovesItselfUnlessThePersonIsTyping) {
    server.route("/bank", [this] {
        const QByteArray login = QStringLiteral("http://localhost:%1/login").arg(port).toUtf8();
        return QHttpServerResponse(
            "text/html", page("Bank", "setTimeout(() => location.replace('" + login + "'), 800);"));
    });
    server.route("/login", [] {
        return QHttpServerResponse("text/html",
                                   "<!doctype html><title>Sign in</title><p>Please sign in again</p>"
                                   "<input type=password id=password>");
    });
    const QString login = QStringLiteral("http://localhost:%1/login").arg(port);
    BrowserPanel panel(tab.id, &workspace);
    panel.resize(800, 600);
    panel.show();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    QLineEdit* field = panel.addressField();
    const auto movedTo = [&](const QString& url) {
        return eventually([&] { return record().urlString == url && !panel.isLoading(); });
    };

    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClicks(field, address("/bank"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(movedTo(login)) << record().urlString.value_or(QString()).toStdString();
    EXPECT_EQ(field->text(), login);
    EXPECT_FALSE(field->hasFocus()) << "the keys went on to the page once it loaded";

    // The field has the keys, but nothing was typed: the page moving itself
    // shows in it.
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    panel.page()->runJavaScript(QStringLiteral("location.replace('%1')").arg(address("/c")));
    ASSERT_TRUE(movedTo(address("/c")));
    EXPECT_EQ(field->text(), address("/c"));

    // The agent's navigation (a load the panel did not start) likewise.
    panel.page()->load(QUrl(address("/a")));
    ASSERT_TRUE(movedTo(address("/b")));
    EXPECT_EQ(field->text(), address("/b"));
    EXPECT_TRUE(field->hasFocus());

    // What the person is typing stays while the page moves, and Return loads it.
    field->selectAll();
    QTest::keyClicks(field, address("/c").chopped(1));
    panel.page()->runJavaScript(QStringLiteral("location.replace('%1')").arg(login));
    ASSERT_TRUE(movedTo(login));
    EXPECT_EQ(field->text(), address("/c").chopped(1));
    QTest::keyClick(field, Qt::Key_C);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(movedTo(address("/c")));
    EXPECT_EQ(field->text(), address("/c"));

    // Typing ends with the keys: a field left with typed text shows the next move.
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("unfinished"));
    panel.setFocus();
    ASSERT_FALSE(field->hasFocus());
    panel.page()->runJavaScript(QStringLiteral("location.replace('%1')").arg(login));
    ASSERT_TRUE(movedTo(login));
    EXPECT_EQ(field->text(), login);

    // Return on a field of spaces loads nothing and shows where the page is.
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), login);
    EXPECT_EQ(record().urlString, login);
}

// A page held to its site (the tab the agent controls) goes to another site
// only where the person started it. Its own moves, and clicks by script as
// the agent's are, are held back and fetch nothing there; the person's own
// click on a link goes through and lets the page go, and so does their Back.
TEST_F(BrowserPanelTest, AHeldPageLeavesItsSiteOnlyWhereThePersonStartedIt) {
    const QString elsewhere = serveElsewhere();
    server.route("/held", [elsewhere] {
        return QHttpServerResponse("text/html", "<!doctype html><title>Held</title><a id=go href='" + elsewhere.toUtf8() +
                                                    "' style='position:fixed;inset:0'>go</a><script>addEventListener("
                                                    "'mousemove', () => document.title = 'Held, pointed at');</script>");
    });
    BrowserPanel panel(tab.id, &workspace);
    panel.resize(800, 600);
    panel.show();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    auto* held = qobject_cast<BrowserPage*>(panel.page());
    ASSERT_NE(held, nullptr);
    held->load(QUrl(address("/held")));
    ASSERT_TRUE(eventually([&] { return record().urlString == address("/held") && !panel.isLoading(); }));
    held->holdToSite(siteOf(QUrl(address("/held"))));
    QList<QUrl> heldBack;
    QObject::connect(held, &BrowserPage::heldBack, held, [&heldBack](const QUrl& url) { heldBack.append(url); });

    const struct {
        const char* name;
        QString script;
        QString triedTo;
    } moves[] = {
        {"a script setting the address", "location.href = '" + elsewhere + "?by=script'", elsewhere + "?by=script"},
        {"a click by script", "document.getElementById('go').click()", elsewhere},
        {"a timer", "setTimeout(() => location.replace('" + elsewhere + "?by=timer'), 10)", elsewhere + "?by=timer"},
        {"a form sent by script",
         "const f = document.createElement('form'); f.action = '" + elsewhere + "'; f.innerHTML = '<input name=by value=form>';"
         " document.body.append(f); f.submit();",
         elsewhere + "?by=form"},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        heldBack.clear();
        held->runJavaScript(move.script);
        ASSERT_TRUE(eventually([&] { return !heldBack.isEmpty(); }));
        EXPECT_EQ(heldBack, QList<QUrl>{QUrl(move.triedTo)});
        const HeldBack told = held->takeHeldBack();
        EXPECT_EQ(told.moves, QList<QUrl>{QUrl(move.triedTo)});
        EXPECT_EQ(held->url(), QUrl(address("/held")));
        EXPECT_EQ(held->heldToSite(), siteOf(QUrl(address("/held"))));
    }
    EXPECT_EQ(reached, 0);

    // A redirect to https on the same host is the same host's: it goes on (to
    // nothing here, this server speaks no TLS), held to that secure site.
    server.route("/secure", [this] {
        QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
        response.addHeader("Location", QStringLiteral("https://127.0.0.1:%1/held").arg(port).toUtf8());
        return response;
    });
    int loadsEnded = 0;
    QObject::connect(held, &QWebEnginePage::loadFinished, held, [&loadsEnded] { ++loadsEnded; });
    held->load(QUrl(address("/secure")));
    ASSERT_TRUE(eventually([&] { return loadsEnded > 0; }));
    EXPECT_TRUE(held->takeHeldBack().isEmpty());
    EXPECT_EQ(held->heldToSite(), QStringLiteral("https://127.0.0.1:%1").arg(port));
    held->load(QUrl(address("/held")));
    ASSERT_TRUE(eventually([&] { return record().urlString == address("/held") && !panel.isLoading(); }));
    held->holdToSite(siteOf(QUrl(address("/held"))));

    // The person's own click on the link. The page takes the pointer once it
    // has been drawn: the pointer moves over it until the page has felt it.
    QWidget* input = panel.findChild<QWebEngineView*>()->focusProxy();
    ASSERT_NE(input, nullptr);
    int pointed = 0;
    ASSERT_TRUE(eventually([&] {
        QTest::mouseMove(input, input->rect().center() + QPoint(++pointed % 2, 0));
        return held->title() == QLatin1String("Held, pointed at");
    }));
    EXPECT_TRUE(held->takeHeldBack().isEmpty()) << "the pointer moving over the page starts nothing";
    QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, input->rect().center());
    ASSERT_TRUE(eventually([&] { return record().urlString == elsewhere && !panel.isLoading(); }))
        << record().urlString.value_or(QString()).toStdString();
    EXPECT_EQ(reached, 1);
    EXPECT_TRUE(held->heldToSite().isEmpty()) << "the page the person took elsewhere is held no more";

    // Held again on the site it is on, the person's Back leaves it.
    held->holdToSite(siteOf(QUrl(elsewhere)));
    QTest::mouseClick(panel.backButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return record().urlString == address("/held") && !panel.isLoading(); }))
        << record().urlString.value_or(QString()).toStdString();
    EXPECT_TRUE(held->takeHeldBack().isEmpty());
}

// Every other way a page has of moving itself off its site is held back too:
// its server's other redirects, a chain of them, a timer it started before,
// a link or a frame aimed at the whole window, a window opened over itself,
// its own step back to another site. The browser refuses it a history entry
// of another site.
TEST_F(BrowserPanelTest, AHeldPagesOtherWaysOfLeavingAreHeldBack) {
    const QString elsewhere = serveElsewhere();
    const QString other = QStringLiteral("http://localhost:%1").arg(port);
    server.route("/before", [] { return QHttpServerResponse("text/html", page("Before")); });
    redirect("/r307", QHttpServerResponse::StatusCode::TemporaryRedirect, elsewhere + "?by=307");
    redirect("/r308", QHttpServerResponse::StatusCode::PermanentRedirect, elsewhere + "?by=308");
    redirect("/chain", QHttpServerResponse::StatusCode::Found, address("/chain2"));
    redirect("/chain2", QHttpServerResponse::StatusCode::SeeOther, elsewhere + "?by=chain");
    server.route("/held", [elsewhere] {
        return QHttpServerResponse(
            "text/html", "<!doctype html><title>Held</title><button id=b>b</button><script>setInterval(() => { if "
                         "(window.go) { window.go = false; location.href = '" + elsewhere.toUtf8() + "?by=interval'; } }, 20);"
                         "</script>");
    });
    BrowserPanel panel(tab.id, &workspace);
    panel.resize(800, 600);
    panel.show();
    auto* held = qobject_cast<BrowserPage*>(panel.page());
    ASSERT_NE(held, nullptr);
    const auto loaded = [&](const QString& url) { return loads(held, url); };
    ASSERT_TRUE(loaded(other + "/before"));
    ASSERT_TRUE(loaded(address("/held")));
    held->holdToSite(siteOf(QUrl(address("/held"))));
    QList<QUrl> heldBack;
    QObject::connect(held, &BrowserPage::heldBack, held, [&heldBack](const QUrl& url) { heldBack.append(url); });

    const struct {
        const char* name;
        QString load;    // an address the agent loads, else
        QString script;  // what the page runs
        QString triedTo;
    } moves[] = {
        {"a timer started before the action", {}, "window.go = true; document.getElementById('b').click()",
         elsewhere + "?by=interval"},
        {"a 307 redirect", address("/r307"), {}, elsewhere + "?by=307"},
        {"a 308 redirect", address("/r308"), {}, elsewhere + "?by=308"},
        {"a chain of redirects through the site", address("/chain"), {}, elsewhere + "?by=chain"},
        {"a link to the whole window", {},
         "const a = document.createElement('a'); a.href = '" + elsewhere + "?by=top'; a.target = '_top';"
         " document.body.append(a); a.click()",
         elsewhere + "?by=top"},
        {"a link to the window by its name", {},
         "window.name = 'main'; const a = document.createElement('a'); a.href = '" + elsewhere +
             "?by=name'; a.target = 'main'; document.body.append(a); a.click()",
         elsewhere + "?by=name"},
        {"a frame moving the whole window", {},
         "const f = document.createElement('iframe'); f.srcdoc = \"<script>top.location.href = '" + elsewhere +
             "?by=frame'</\" + \"script>\"; document.body.append(f)",
         elsewhere + "?by=frame"},
        {"a window opened over itself", {}, "window.open('" + elsewhere + "?by=self', '_self')", elsewhere + "?by=self"},
        {"a form posted by script", {},
         "const f = document.createElement('form'); f.method = 'post'; f.action = '" + elsewhere +
             "?by=post'; document.body.append(f); f.requestSubmit()",
         elsewhere + "?by=post"},
        {"its own step back to another site", {}, "history.back()", other + "/before"},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        heldBack.clear();
        if (!move.load.isEmpty())
            held->load(QUrl(move.load));
        else
            held->runJavaScript("{" + move.script + "}");
        ASSERT_TRUE(eventually([&] { return !heldBack.isEmpty(); })) << held->url().toString().toStdString();
        EXPECT_EQ(heldBack, QList<QUrl>{QUrl(move.triedTo)});
        EXPECT_EQ(held->takeHeldBack().moves, QList<QUrl>{QUrl(move.triedTo)});
        EXPECT_EQ(held->heldToSite(), siteOf(QUrl(address("/held"))));
        if (move.load.isEmpty())
            EXPECT_EQ(held->url(), QUrl(address("/held")));
        else
            ASSERT_TRUE(loaded(address("/held")));
    }
    EXPECT_EQ(reached, 0);

    QString answer;
    held->runJavaScript(QStringLiteral("try { history.pushState({}, '', '%1'); 'moved' } catch (e) { e.name }").arg(elsewhere),
                        [&answer](const QVariant& value) { answer = value.toString(); });
    ASSERT_TRUE(eventually([&] { return !answer.isEmpty(); }));
    EXPECT_EQ(answer, QStringLiteral("SecurityError"));
    EXPECT_EQ(held->url(), QUrl(address("/held")));
}

// The person's own Reload, Back or typed address goes ahead, and so does
// where their move's server sends it; what the page it reached does by
// itself once loaded is its own, and held back.
TEST_F(BrowserPanelTest, ThePersonsOwnMoveCarriesNoLaterMoveOfThePage) {
    const QString elsewhere = serveElsewhere();
    // Once armed, the page leaves a moment after it has loaded.
    server.route("/armed", [elsewhere] {
        return QHttpServerResponse(
            "text/html", page("Armed", ("addEventListener('load', () => { if (sessionStorage.arm) setTimeout(() => "
                                        "location.href = '" + elsewhere + "?by=' + sessionStorage.arm, 50); });")
                                           .toUtf8()
                                           .constData()));
    });
    redirect("/sso", QHttpServerResponse::StatusCode::Found, elsewhere + "?by=sso");
    BrowserPanel panel(tab.id, &workspace);
    panel.resize(800, 600);
    panel.show();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    auto* held = qobject_cast<BrowserPage*>(panel.page());
    ASSERT_NE(held, nullptr);
    int loadsEnded = 0;
    QObject::connect(held, &QWebEnginePage::loadFinished, held, [&loadsEnded](bool ok) { loadsEnded += ok; });
    const auto loaded = [&](const QString& url) { return loads(held, url); };
    QList<QUrl> heldBack;
    QObject::connect(held, &BrowserPage::heldBack, held, [&heldBack](const QUrl& url) { heldBack.append(url); });
    QLineEdit* field = panel.addressField();
    const auto type = [&](const QString& url) {
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClicks(field, url);
        QTest::keyClick(field, Qt::Key_Return);
    };

    const struct {
        const char* name;
        std::function<void()> move;
    } moves[] = {
        {"reload", [&] { QTest::mouseClick(panel.reloadButton(), Qt::LeftButton); }},
        {"back", [&] { QTest::mouseClick(panel.backButton(), Qt::LeftButton); }},
        {"typed", [&] { type(address("/armed?typed")); }},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        ASSERT_TRUE(loaded(address("/armed?before")));
        ASSERT_TRUE(loaded(address("/armed")));
        held->holdToSite(siteOf(QUrl(address("/held"))));
        held->runJavaScript(QStringLiteral("sessionStorage.arm = '%1'").arg(move.name));
        heldBack.clear();
        const int before = loadsEnded;
        move.move();
        ASSERT_TRUE(eventually([&] { return !heldBack.isEmpty(); })) << held->url().toString().toStdString();
        EXPECT_GT(loadsEnded, before) << "the person's own move went ahead";
        EXPECT_EQ(heldBack, QList<QUrl>{QUrl(elsewhere + "?by=" + move.name)});
        EXPECT_EQ(held->heldToSite(), siteOf(QUrl(address("/held"))));
        EXPECT_EQ(siteOf(held->url()), siteOf(QUrl(address("/held"))));
        held->runJavaScript(QStringLiteral("sessionStorage.clear()"));
        held->holdToSite({});
    }
    EXPECT_EQ(reached, 0);

    // Where the server sends the address the person typed is theirs.
    held->holdToSite(siteOf(QUrl(address("/held"))));
    type(address("/sso"));
    ASSERT_TRUE(eventually([&] { return held->url() == QUrl(elsewhere + "?by=sso") && !panel.isLoading(); }));
    EXPECT_EQ(reached, 1);
    EXPECT_TRUE(held->heldToSite().isEmpty());
    EXPECT_TRUE(held->takeHeldBack().isEmpty());
}

TEST_F(BrowserPanelTest, BackAndForward) {
    BrowserPanel panel(tab.id, &workspace);
    panel.resize(800, 600);
    panel.show();
    for (const char* path : {"/b", "/c"}) {
        panel.addressField()->setText(address(path));
        panel.navigate();
        ASSERT_TRUE(eventually([&] { return record().urlString == address(path) && !panel.isLoading(); })) << path;
    }
    ASSERT_TRUE(eventually([&] { return panel.backButton()->isEnabled(); }));
    EXPECT_FALSE(panel.forwardButton()->isEnabled());
    workspace.agentRefs(tab.id).insert(QStringLiteral("e3"), QStringLiteral("#c"));

    panel.backButton()->click();
    ASSERT_TRUE(eventually([&] { return record().urlString == address("/b"); }));
    EXPECT_TRUE(workspace.agentRefs(tab.id).isEmpty());
    ASSERT_TRUE(eventually([&] { return panel.forwardButton()->isEnabled(); }));

    panel.forwardButton()->click();
    ASSERT_TRUE(eventually([&] { return record().urlString == address("/c"); }));
    EXPECT_EQ(panel.addressField()->text(), address("/c"));
}

TEST_F(BrowserPanelTest, AgentControlBannerAndTakeOver) {
    int takeOvers = 0;
    workspace.setOnBrowserTakeOver([&] { ++takeOvers; });
    BrowserPanel panel(tab.id, &workspace);
    panel.show();
    EXPECT_TRUE(panel.banner()->isHidden());
    workspace.setControlledBrowserTabID(tab.id);
    EXPECT_FALSE(panel.banner()->isHidden());
    EXPECT_EQ(panel.takeOverButton()->text(), QStringLiteral("Take over"));
    // Another tab under control shows no banner here.
    workspace.setControlledBrowserTabID(QUuid::createUuid());
    EXPECT_TRUE(panel.banner()->isHidden());
    workspace.setControlledBrowserTabID(tab.id);

    QTest::mouseClick(panel.takeOverButton(), Qt::LeftButton);
    EXPECT_EQ(workspace.controlledBrowserTabID(), std::nullopt);
    EXPECT_EQ(takeOvers, 1);
    EXPECT_TRUE(panel.banner()->isHidden());
}

TEST_F(BrowserPanelTest, ReloadWhileLoadingStopsWithoutTouchingTheAgentsReferences) {
    // A server that takes the connection and never answers keeps the page
    // loading; the page's address only changes once an answer arrives.
    QTcpServer silent;
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held.push_back(socket);
    });
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    BrowserPanel panel(tab.id, &workspace);
    panel.show();
    panel.addressField()->setText(QStringLiteral("http://127.0.0.1:%1/slow").arg(silent.serverPort()));
    panel.navigate();
    ASSERT_TRUE(eventually([&] { return panel.isLoading(); }));
    EXPECT_EQ(panel.reloadButton()->toolTip(), QStringLiteral("Stop"));
    workspace.agentRefs(tab.id).insert(QStringLiteral("e7"), QStringLiteral("#kept"));
    panel.reloadButton()->click();
    EXPECT_FALSE(panel.isLoading());
    EXPECT_EQ(panel.reloadButton()->toolTip(), QStringLiteral("Reload"));
    EXPECT_EQ(workspace.agentRefs(tab.id).value(QStringLiteral("e7")), QStringLiteral("#kept"));
}

TEST_F(BrowserPanelTest, SeedRequestsAndFocusRequests) {
    workspace.setAddressFocusID(tab.id);
    BrowserPanel panel(tab.id, &workspace);
    panel.show();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(eventually([&] { return !workspace.addressFocusID().has_value(); }));
    EXPECT_TRUE(panel.addressField()->hasFocus());

    panel.addressField()->setText(address("/c"));
    panel.navigate();
    ASSERT_TRUE(eventually([&] { return record().urlString == address("/c"); }));
    panel.addressField()->setText(QStringLiteral("half typed"));
    workspace.setBrowserAddressSeedID(QUuid::createUuid());
    EXPECT_EQ(panel.addressField()->text(), QStringLiteral("half typed"));
    EXPECT_TRUE(workspace.browserAddressSeedID().has_value());
    workspace.setBrowserAddressSeedID(tab.id);
    EXPECT_EQ(panel.addressField()->text(), address("/c"));
    EXPECT_FALSE(workspace.browserAddressSeedID().has_value());
}

// The texts of the panel's visible labels and push buttons.
QStringList shownTexts(const BrowserPanel& panel) {
    QStringList texts;
    for (const QLabel* label : panel.findChildren<QLabel*>())
        if (label->isVisibleTo(&panel) && !label->text().isEmpty())
            texts.push_back(label->text());
    for (const QPushButton* button : panel.findChildren<QPushButton*>())
        if (button->isVisibleTo(&panel))
            texts.push_back(button->text());
    return texts;
}

QPushButton* shownButton(const BrowserPanel& panel, const QString& text) {
    for (QPushButton* button : panel.findChildren<QPushButton*>())
        if (button->isVisibleTo(&panel) && button->text() == text)
            return button;
    return nullptr;
}

// A page's alerts, confirmations and prompts show nothing and hold nothing
// up: no window-wide modal, and the page goes on at once with the answers of
// a dialog nobody accepted.
TEST_F(BrowserPanelTest, APagesDialogsNeverBlockTheApplication) {
    server.route("/dialogs", [] {
        return QHttpServerResponse(
            "text/html", page("Dialogs", "for (let i = 0; i < 20; ++i) alert('again ' + i);"
                                         "document.title = 'answered ' + confirm('Sure?') + ' ' + prompt('Name?', 'x');"));
    });
    BrowserPanel panel(tab.id, &workspace);
    panel.resize(800, 600);
    panel.show();
    // Closes any modal that shows, so that a page's dialog cannot hold the
    // test up, and counts it.
    int modals = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++modals;
            modal->close();
        }
    });
    closer.start(20);
    panel.addressField()->setText(address("/dialogs"));
    panel.navigate();
    ASSERT_TRUE(eventually([&] { return record().title == QLatin1String("answered false null"); }))
        << record().title.toStdString();
    EXPECT_EQ(modals, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A renderer that ends leaves the tab saying so, with a Reload button; the
// page stays ended when the tab is shown again, until the person reloads it.
TEST_F(BrowserPanelTest, AnEndedRendererLeavesASentenceAndAReloadButtonAndNeverReloadsByItself) {
    auto panel = std::make_unique<BrowserPanel>(tab.id, &workspace);
    panel->resize(800, 600);
    panel->show();
    panel->addressField()->setText(address("/c"));
    panel->navigate();
    ASSERT_TRUE(eventually([&] { return record().title == QLatin1String("C") && !panel->isLoading(); }));
    QWebEnginePage* page = panel->page();
    ASSERT_TRUE(eventually([&] { return page->renderProcessPid() > 0; }));
    int loads = 0;
    QObject::connect(page, &QWebEnginePage::loadStarted, [&] { ++loads; });
    ASSERT_EQ(::kill(pid_t(page->renderProcessPid()), SIGKILL), 0);
    const auto ended = [&] {
        return shownButton(*panel, QStringLiteral("Reload")) &&
               shownTexts(*panel).contains(BrowserPage::endingSentence(BrowserPage::Ending::EndedBySystem));
    };
    ASSERT_TRUE(eventually(ended)) << shownTexts(*panel).join(QLatin1Char('|')).toStdString();

    // Shown again (a new view, as when the tab is selected again), it still
    // says so. Another page's whole load is the sign that the engine had
    // time to start a reload of its own.
    panel.reset();
    panel = std::make_unique<BrowserPanel>(tab.id, &workspace);
    panel->resize(800, 600);
    panel->show();
    QWebEnginePage other;
    other.load(QUrl(address("/b")));
    ASSERT_TRUE(eventually([&] { return other.title() == QLatin1String("B renamed"); }));
    EXPECT_TRUE(ended()) << shownTexts(*panel).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(page->renderProcessPid(), 0);

    shownButton(*panel, QStringLiteral("Reload"))->click();
    ASSERT_TRUE(eventually([&] { return loads == 1 && !panel->isLoading() && page->renderProcessPid() > 0; }));
    EXPECT_EQ(page->title(), QStringLiteral("C"));
    EXPECT_FALSE(ended());
}

// A page that fills memory (typed arrays, outside the script heap) has its
// renderer ended once it holds more than the limit, and the tab says why.
TEST_F(BrowserPanelTest, ARendererPastItsMemoryLimitIsEndedAndTheTabSaysWhy) {
    BrowserPage::setRendererMemoryLimit(qint64(600) << 20);
    struct Restore {
        ~Restore() { BrowserPage::setRendererMemoryLimit(0); }
    } restore;
    // Grows by 32 MB every few milliseconds, to at most 2 GB should the
    // limit not hold.
    server.route("/hog", [] {
        return QHttpServerResponse(
            "text/html", page("Hog", "const kept = []; let total = 0;"
                                     "function grow() { if (total >= 2048) return;"
                                     "  const block = new Uint8Array(32 << 20); block.fill(1); kept.push(block);"
                                     "  total += 32; setTimeout(grow, 5); }"
                                     "grow();"));
    });
    BrowserPanel panel(tab.id, &workspace);
    panel.resize(800, 600);
    panel.show();
    panel.addressField()->setText(address("/hog"));
    panel.navigate();
    ASSERT_TRUE(eventually([&] {
        return shownTexts(panel).contains(BrowserPage::endingSentence(BrowserPage::Ending::OverMemoryLimit));
    })) << shownTexts(panel).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(BrowserPage::endingSentence(BrowserPage::Ending::OverMemoryLimit).contains(QStringLiteral("600 MB")));
    EXPECT_NE(shownButton(panel, QStringLiteral("Reload")), nullptr);
}

// A download is neither kept nor left untold.
TEST_F(BrowserPanelTest, ADownloadIsNotKeptAndTheTabSaysSo) {
    server.route("/report.csv", [] {
        QHttpServerResponse response("text/csv", "a,b\n1,2\n");
        response.addHeader("Content-Disposition", "attachment; filename=\"report.csv\"");
        return response;
    });
    BrowserPanel panel(tab.id, &workspace);
    panel.resize(800, 600);
    panel.show();
    panel.addressField()->setText(address("/c"));
    panel.navigate();
    ASSERT_TRUE(eventually([&] { return record().title == QLatin1String("C") && !panel.isLoading(); }));
    panel.addressField()->setText(address("/report.csv"));
    panel.navigate();
    ASSERT_TRUE(eventually([&] {
        return shownTexts(panel).contains(BrowserPanel::downloadRefusedSentence(QStringLiteral("report.csv")));
    })) << shownTexts(panel).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(record().urlString, address("/c"));
    const QString folder = panel.page()->profile()->downloadPath();
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("report.csv"))));
}

// A page asking for notifications, location, the camera or the microphone
// is refused at once: nothing in a tab asks the person, so a request left
// open would hold the page's own fallback up for ever.
TEST_F(BrowserPanelTest, PermissionRequestsAreRefusedAtOnce) {
    server.route("/ask", [] {
        return QHttpServerResponse(
            "text/html",
            page("Asking", "const answers = [];"
                           "const told = (what) => { answers.push(what); if (answers.length === 4)"
                           "  document.title = 'answered ' + answers.sort().join(' '); };"
                           "Notification.requestPermission().then((p) => told('notifications:' + p));"
                           "navigator.geolocation.getCurrentPosition(() => told('location:granted'),"
                           "  (e) => told('location:' + (e.code === e.PERMISSION_DENIED ? 'denied' : e.code)));"
                           "for (const kind of ['audio', 'video'])"
                           "  navigator.mediaDevices.getUserMedia({[kind]: true}).then(() => told(kind + ':granted'),"
                           "    (e) => told(kind + ':' + e.name));"));
    });
    BrowserPanel panel(tab.id, &workspace);
    panel.resize(800, 600);
    panel.show();
    QList<QWebEnginePage::Feature> asked;
    QObject::connect(panel.page(), &QWebEnginePage::featurePermissionRequested,
                     [&](const QUrl&, QWebEnginePage::Feature feature) { asked.push_back(feature); });
    panel.addressField()->setText(address("/ask"));
    panel.navigate();
    ASSERT_TRUE(eventually([&] { return record().title.startsWith(QLatin1String("answered")); })) << asked.size();
    EXPECT_EQ(record().title, QStringLiteral("answered audio:NotAllowedError location:denied notifications:denied "
                                             "video:NotAllowedError"));
    EXPECT_TRUE(fakeMediaDevices);
    for (const QWebEnginePage::Feature feature : {QWebEnginePage::Notifications, QWebEnginePage::Geolocation,
                                                  QWebEnginePage::MediaAudioCapture, QWebEnginePage::MediaVideoCapture})
        EXPECT_TRUE(asked.contains(feature)) << feature;
}

}  // namespace
}  // namespace orvel

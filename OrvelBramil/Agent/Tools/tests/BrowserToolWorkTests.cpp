// The browser tools through the workspace store, on real pages served from 127.0.0.1.
#include "../../Browser/tests/FixtureServer.h"
#include "OrvelBramil/Workspace/tests/RealPageStore.h"
#include "../../../Workspace/tests/TestDoubles.h"

#include "OrvelBramil/Agent/Tools/BrowserToolWork.h"
#include "OrvelBramil/Agent/Tools/NavigationToolWork.h"
#include "OrvelBramil/WorkspaceTabs/BrowserAutomation.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/WorkspaceTabs/WebEnginePageFactory.h"
#include "TestEnvironment.h"

#include <QTest>
#include <QWebEngineHistory>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;
namespace tools = orvel::browsertools;

namespace {

// One minute, the limit handed to the waits below, so that a page that never loads fails its test.
constexpr int waitMs = 60'000;

// Comparing the whole answer as text also catches a missing or extra key. The expected strings
// list their keys in alphabetical order and write "/" as "\/".
std::string text(const QJsonObject& object) { return encodeJson(object).toStdString(); }

// Counts the navigations a page starts. A history step is started by the
// browser before a script sent after it is answered, so once the page has
// answered one, a step that was taken has been counted.
struct NavigationWatch {
    explicit NavigationWatch(QWebEnginePage* page) : page(page) {
        QObject::connect(page, &QWebEnginePage::loadStarted, page, [this] { ++started; });
    }
    int startedOnceThePageAnswers() {
        bool answered = false;
        page->runJavaScript(QStringLiteral("1"), [&answered](const QVariant&) { answered = true; });
        EXPECT_TRUE(waitFor([&] { return answered; }, waitMs)) << "the page never answered";
        return started;
    }
    QWebEnginePage* page;
    int started = 0;
};

// Turns a tool that answers through a callback into one that returns its answer: `call` gets the
// reply function and starts the tool, then the wait runs until the reply has been stored. A reply
// given before `call` returns counts as well. If none comes, the expectation fails and an empty
// object is returned, so the checks that follow read missing values instead of an empty optional.
template <typename Call>
QJsonObject await(Call call) {
    std::optional<QJsonObject> result;
    call([&](QJsonObject value) { result = std::move(value); });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }, waitMs));
    return result.value_or(QJsonObject{});
}

// The steps build on each other: a tab with no history, then /one, /two, back, forward and reload,
// and the refusals last. The closing check on urlString needs the tab to have been left on /two by
// the forward step.
TEST(NavigationToolWork, HistoryStepsNavigationAndOpeningStayOnWebAddresses) {
    ScopedHome home;
    FixtureServer server;
    server.addPage(QStringLiteral("/one"), "<html><head><title>One</title></head><body><a href=\"/two\">Two</a></body></html>");
    server.addPage(QStringLiteral("/two"), "<html><head><title>Two</title></head><body>Second</body></html>");
    auto store = storeWithRealPages();
    namespace nav = orvel::navigationtools;

    // An empty address is no refusal: it opens a blank tab, which has no urlString and becomes the
    // tab the agent controls.
    const QJsonObject opened = nav::openBrowser(*store, QString());
    EXPECT_EQ(opened.value("ok"), QJsonValue(true)) << text(opened);
    const QUuid id = *parseUuid(opened.value("tabId").toString());
    EXPECT_EQ(store->controlledBrowserTabID(), id);
    EXPECT_EQ(store->tab(id)->title, QStringLiteral("New Tab"));
    EXPECT_FALSE(store->tab(id)->urlString);

    // A fresh tab has no history, yet it is brought forward and its refs are gone.
    const WorkspaceTab other = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("Other"));
    // Another tab in the store gives the selection check below something to tell apart.
    store->addTab(other);
    BrowserAutomation& automation = store->runtimes().automation(*store->tab(id));
    // Planted by hand, without a snapshot, so that the isEmpty check after the history step has a
    // ref to miss.
    automation.refs.insert(QStringLiteral("e1"), QStringLiteral("a"));
    // The tools take the id in either case, but answer it differently: back, forward and reload
    // repeat the text they were sent, while navigate gives the tab's id as uuidText writes it.
    const QString lower = uuidText(id).toLower();
    EXPECT_EQ(text(nav::back(*store, lower)), R"({"error":"No back history."})");
    EXPECT_EQ(store->selection(), id);
    EXPECT_TRUE(automation.refs.isEmpty());

    const QJsonObject moved = nav::navigate(*store, lower, server.url(QStringLiteral("/one")));
    EXPECT_EQ(moved.value("tabId").toString(), uuidText(id));
    EXPECT_EQ(moved.value("url").toString(), server.url(QStringLiteral("/one")));
    const auto page = store->runtimes().existingPage(id);
    // navigate has answered by now, but the page may still be loading. Title and end of loading
    // are both awaited, so that /one is settled in the history before /two is asked for.
    ASSERT_TRUE(waitFor([&] { return page->title() == QStringLiteral("One") && !page->webEnginePage()->isLoading(); }, waitMs));
    nav::navigate(*store, uuidText(id), server.url(QStringLiteral("/two")));
    ASSERT_TRUE(waitFor([&] { return page->title() == QStringLiteral("Two") && !page->webEnginePage()->isLoading(); }, waitMs));
    // A history step tells where it went.
    const auto stepped = [&](const char* path) {
        // The encoder escapes every slash, so the address gets the same escapes before it is
        // compared.
        return R"({"ok":true,"tabId":")" + lower.toStdString() + R"(","url":")" +
               server.url(QString::fromLatin1(path)).replace(u'/', QStringLiteral("\\/")).toStdString() + "\"}";
    };
    // The answer already names the page the step leads to; the wait after it checks that the page
    // really arrives there.
    EXPECT_EQ(text(nav::back(*store, lower)), stepped("/one"));
    ASSERT_TRUE(waitFor([&] { return page->title() == QStringLiteral("One") && !page->webEnginePage()->isLoading(); }, waitMs));
    EXPECT_EQ(text(nav::forward(*store, lower)), stepped("/two"));
    EXPECT_EQ(text(nav::reload(*store, lower)), R"({"ok":true,"tabId":")" + lower.toStdString() + "\"}");

    // Local files never reach a tab the agent drives, and it is told why.
    EXPECT_EQ(text(nav::navigate(*store, lower, QStringLiteral("file:///etc/hostname"))),
              R"({"error":"The agent can open only http and https addresses and about:blank, not “file:\/\/\/etc\/hostname”."})");
    EXPECT_NE(store->tab(id)->urlString, QStringLiteral("file:///etc/hostname"));
    // A refused address still leaves a new tab behind: the answer has "ok" false together with a
    // tabId, and that tab has no urlString.
    const QJsonObject refused = nav::openBrowser(*store, QStringLiteral("file://localhost/etc/hostname"));
    EXPECT_EQ(refused.value("ok"), QJsonValue(false)) << text(refused);
    EXPECT_FALSE(store->tab(*parseUuid(refused.value("tabId").toString()))->urlString);
    // A well-formed id that no tab has. navigate uses one sentence for this and for a blank
    // address, as the "   " case further down shows.
    EXPECT_EQ(text(nav::navigate(*store, uuidText(QUuid::createUuid()), server.url(QStringLiteral("/one")))),
              R"({"error":"Unknown browser tab or invalid url."})");
    EXPECT_EQ(text(nav::reload(*store, QStringLiteral("zz"))), R"({"error":"Unknown browser tab."})");
    for (const char* local : {"file:///etc/hostname", "javascript://x/%0aalert(1)", "ftp://host/file",
                              "data:text/html,<p>Hello world</p>", "javascript:alert(1)", "view-source:https://example.com/",
                              "blob:https://example.com/0b6e", "filesystem:https://example.com/temporary/x",
                              "FILE:/tmp/x", "file:/x"}) {
        const QJsonObject result = nav::navigate(*store, lower, QString::fromUtf8(local));
        // Only the start is compared, because the sentence goes on to quote the address, which
        // differs from case to case.
        EXPECT_TRUE(result.value("error").toString().startsWith(
            QStringLiteral("The agent can open only http and https addresses and about:blank, not ")))
            << text(result);
    }
    EXPECT_EQ(text(nav::navigate(*store, lower, QStringLiteral("   "))),
              R"({"error":"Unknown browser tab or invalid url."})");
    // None of the refused calls changed the address the tab had after the forward step.
    EXPECT_EQ(store->tab(id)->urlString, server.url(QStringLiteral("/two")));
}

// The person may open any address in a tab; the agent's history steps never
// lead it to one it may not open itself.
TEST(NavigationToolWork, HistoryStepsIntoARefusedAddressAreRefused) {
    ScopedHome home;
    FixtureServer server;
    server.addPage(QStringLiteral("/one"), "<html><head><title>One</title></head><body>First</body></html>");
    server.addPage(QStringLiteral("/two"), "<html><head><title>Two</title></head><body>Second</body></html>");
    const QString local = home.root() + QStringLiteral("/local.html");
    writeFile(local, "<html><head><title>Local</title></head><body>Mine</body></html>");
    auto store = storeWithRealPages();
    namespace nav = orvel::navigationtools;
    const QUuid id = *parseUuid(nav::openBrowser(*store, server.url(QStringLiteral("/one"))).value("tabId").toString());
    QWebEnginePage* web = store->runtimes().existingPage(id)->webEnginePage();
    // Each load is waited for before the next begins, so that One, Local and Two become three
    // settled history entries.
    const auto arrive = [&](const QString& title) {
        ASSERT_TRUE(waitFor([&] { return web->title() == title && !web->isLoading(); }, waitMs))
            << title.toStdString() << " " << web->title().toStdString();
    };
    arrive(QStringLiteral("One"));
    // Loaded on the web page directly, past the agent's tools, as the person could do. The history
    // becomes One, Local, Two, with the refused address in the middle, so that it can be
    // approached from either side.
    web->load(QUrl::fromLocalFile(local));
    arrive(QStringLiteral("Local"));
    web->load(QUrl(server.url(QStringLiteral("/two"))));
    arrive(QStringLiteral("Two"));

    // The sentence quotes the address the step would have led to, not the one the tab is on.
    const QString refusal = QStringLiteral("The agent can open only http and https addresses and about:blank, not “%1”.")
                                .arg(QUrl::fromLocalFile(local).toString());
    {
        NavigationWatch watch(web);
        // From Two, one step back is Local.
        EXPECT_EQ(nav::back(*store, uuidText(id)).value("error").toString(), refusal);
        // A step that had only just begun could still show the old title, so the number of started
        // loads is checked as well as the title.
        EXPECT_EQ(watch.startedOnceThePageAnswers(), 0) << "the refused step was taken";
        EXPECT_EQ(web->title(), QStringLiteral("Two"));
    }

    // Stepped through the history itself, since the tool would refuse to enter Local. This ends on
    // One, with Local as the next step forward.
    web->history()->back();
    arrive(QStringLiteral("Local"));
    web->history()->back();
    arrive(QStringLiteral("One"));
    // Created after both steps have arrived, so that their loads are not counted as the tool's.
    NavigationWatch watch(web);
    EXPECT_EQ(nav::forward(*store, uuidText(id)).value("error").toString(), refusal);
    EXPECT_EQ(watch.startedOnceThePageAnswers(), 0) << "the refused step was taken";
    EXPECT_EQ(web->title(), QStringLiteral("One"));
}

TEST(BrowserToolWork, ReadSnapshotAndClickAFixturePageThroughTheStore) {
    ScopedHome home;
    FixtureServer server;
    server.addPage(QStringLiteral("/start"),
                   "<html><head><title>Start</title></head><body><p>Welcome</p><a href=\"/next\">Next page</a></body></html>");
    server.addPage(QStringLiteral("/next"), "<html><head><title>Next</title></head><body>Arrived</body></html>");
    auto owned = storeWithRealPages();
    WorkspaceStore& store = *owned;

    WorkspaceTab tab = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("New Tab"));
    // The address is set before the tab is added, so the page made for the tab loads /start.
    tab.urlString = server.url(QStringLiteral("/start"));
    store.addTab(tab);
    const auto page = store.runtimes().page(*store.tab(tab.id));
    ASSERT_TRUE(waitFor([&] { return page->title() == QStringLiteral("Start") && !page->webEnginePage()->isLoading(); }, waitMs));

    const QString lower = uuidText(tab.id).toLower();
    const QString upper = uuidText(tab.id);
    int published = 0;
    // The second argument is a notice that the snapshot was published; one snapshot must give it
    // exactly once.
    const QJsonObject snapshot = await([&](auto reply) { tools::snapshot(store, lower, [&] { ++published; }, reply); });
    EXPECT_EQ(published, 1);
    EXPECT_EQ(snapshot.value("tabId").toString(), upper);
    // Only the link is counted, not the paragraph, so the link is the "e1" clicked next.
    EXPECT_EQ(snapshot.value("count").toInt(), 1) << text(snapshot);

    // click repeats the id as it was sent, in lower case here, while snapshot and readBrowser
    // answer it in upper case.
    const QJsonObject clicked = await([&](auto reply) { tools::click(store, lower, QStringLiteral("e1"), std::nullopt, reply); });
    EXPECT_EQ(text(clicked), R"({"ok":true,"ref":"e1","tabId":")" + lower.toStdString() + "\"}");
    ASSERT_TRUE(waitFor([&] { return page->title() == QStringLiteral("Next") && !page->webEnginePage()->isLoading(); }, waitMs));

    // "Arrived" has 7 characters, hence textLength 7 and no truncation.
    const QJsonObject read = await([&](auto reply) { tools::readBrowser(store, lower, false, {}, reply); });
    EXPECT_EQ(text(read), R"({"isLoading":false,"tabId":")" + upper.toStdString() +
                              R"(","text":"Arrived","textLength":7,"textTruncated":false,"title":"Next","url":")" +
                              server.url(QStringLiteral("/next")).replace("/", "\\/").toStdString() + "\"}");

    // The old refs belonged to the first page.
    EXPECT_EQ(await([&](auto reply) { tools::click(store, lower, QStringLiteral("e1"), std::nullopt, reply); }).value("error").toString(),
              QStringLiteral("Unknown or stale ref 'e1'. Take a fresh browserSnapshot."));
    // A text that is no UUID and a fresh UUID without a tab get the same error, and both still
    // come through the reply function.
    EXPECT_EQ(text(await([&](auto reply) { tools::readBrowser(store, QStringLiteral("x"), true, {}, reply); })),
              R"({"error":"Unknown browser tab."})");
    EXPECT_EQ(text(await([&](auto reply) { tools::scroll(store, uuidText(QUuid::createUuid()), {}, {}, {}, reply); })),
              R"({"error":"Unknown browser tab."})");
}

}  // namespace

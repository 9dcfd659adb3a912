// The browser tools through the workspace store, on real pages served from 127.0.0.1.
#include "../../Browser/tests/FixtureServer.h"
#include "../../../Workspace/tests/TestDoubles.h"

#include "OrvelBramil/Agent/Tools/BrowserToolWork.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/WebEnginePageFactory.h"
#include "TestEnvironment.h"

#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;
namespace tools = orvel::browsertools;

namespace {

constexpr int waitMs = 60'000;

std::string text(const QJsonObject& object) { return encodeJson(object).toStdString(); }

template <typename Call>
QJsonObject await(Call call) {
    std::optional<QJsonObject> result;
    call([&](QJsonObject value) { result = std::move(value); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, waitMs));
    return result.value_or(QJsonObject{});
}

TEST(BrowserToolWork, ReadSnapshotAndClickAFixturePageThroughTheStore) {
    ScopedHome home;
    FixtureServer server;
    server.addPage(QStringLiteral("/start"),
                   "<html><head><title>Start</title></head><body><p>Welcome</p><a href=\"/next\">Next page</a></body></html>");
    server.addPage(QStringLiteral("/next"), "<html><head><title>Next</title></head><body>Arrived</body></html>");
    WorkspaceEnvironment environment;
    environment.pageFactory = std::make_unique<WebEnginePageFactory>();
    environment.access = std::make_unique<RecordingAccess>();
    environment.memoryPressure = std::make_unique<FakeMemoryPressure>();
    environment.activation = std::make_unique<FakeActivation>();
    environment.revealer = std::make_unique<RecordingRevealer>();
    WorkspaceStore store(std::move(environment));

    WorkspaceTab tab = makeTab(WorkspaceTab::Kind::browser, QStringLiteral("New Tab"));
    tab.urlString = server.url(QStringLiteral("/start"));
    store.addTab(tab);
    const auto page = store.runtimes().page(*store.tab(tab.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->title() == QStringLiteral("Start") && !page->webEnginePage()->isLoading(); }, waitMs));

    const QString lower = uuidText(tab.id).toLower();
    const QString upper = uuidText(tab.id);
    int published = 0;
    const QJsonObject snapshot = await([&](auto reply) { tools::snapshot(store, lower, [&] { ++published; }, reply); });
    EXPECT_EQ(published, 1);
    EXPECT_EQ(snapshot.value("tabId").toString(), upper);
    EXPECT_EQ(snapshot.value("count").toInt(), 1) << text(snapshot);

    const QJsonObject clicked = await([&](auto reply) { tools::click(store, lower, QStringLiteral("e1"), reply); });
    EXPECT_EQ(text(clicked), R"({"ok":true,"ref":"e1","tabId":")" + lower.toStdString() + "\"}");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->title() == QStringLiteral("Next") && !page->webEnginePage()->isLoading(); }, waitMs));

    const QJsonObject read = await([&](auto reply) { tools::readBrowser(store, lower, false, {}, reply); });
    EXPECT_EQ(text(read), R"({"isLoading":false,"tabId":")" + upper.toStdString() +
                              R"(","text":"Arrived","textLength":7,"textTruncated":false,"title":"Next","url":")" +
                              server.url(QStringLiteral("/next")).replace("/", "\\/").toStdString() + "\"}");

    // The old refs belonged to the first page.
    EXPECT_EQ(await([&](auto reply) { tools::click(store, lower, QStringLiteral("e1"), reply); }).value("error").toString(),
              QStringLiteral("Unknown or stale ref 'e1'. Take a fresh browserSnapshot."));
    EXPECT_EQ(text(await([&](auto reply) { tools::readBrowser(store, QStringLiteral("x"), true, {}, reply); })),
              R"({"error":"Unknown browser tab."})");
    EXPECT_EQ(text(await([&](auto reply) { tools::scroll(store, uuidText(QUuid::createUuid()), {}, {}, {}, reply); })),
              R"({"error":"Unknown browser tab."})");
}

}  // namespace

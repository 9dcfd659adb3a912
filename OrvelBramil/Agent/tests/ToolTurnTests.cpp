// The registry's built tools inside a real turn against the stand-in
// service, on a page served from 127.0.0.1 in a real Qt WebEngine tab.
#include "AgentTestSupport.h"

#include "../Browser/tests/FixtureServer.h"
#include "../Browser/tests/RealPageStore.h"
#include "OrvelBramil/Agent/AgentTurnRunner.h"
#include "tools/standin/testing/StandinProcess.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QNetworkAccessManager>

namespace orvel::agent::test {
namespace {

using orvel::test::FixtureServer;
using orvel::test::storeWithRealPages;
using standin::StandinProcess;

QByteArray toolStep(const char* id, const char* name, const QJsonObject& input) {
    const QJsonObject call{{"type"_L1, u"tool-call"_s},
                           {"toolCallId"_L1, QString::fromLatin1(id)},
                           {"toolName"_L1, QString::fromLatin1(name)},
                           {"input"_L1, QString::fromUtf8(encodeJson(input))}};
    return R"({"parts":[)" + encodeJson(call) +
           R"(,{"type":"finish","finishReason":{"unified":"tool-calls","raw":"tool_use"},"usage":{}}]})";
}

// The result text the model got for `toolCallId`, from the prompt of the
// gateway's last request.
QString toolResultText(const QJsonArray& log, const QString& toolCallId) {
    const QJsonArray prompt = log.last().toObject().value("body"_L1).toObject().value("prompt"_L1).toArray();
    for (const QJsonValue& message : prompt) {
        for (const QJsonValue& content : message.toObject().value("content"_L1).toArray()) {
            const QJsonObject part = content.toObject();
            if (part.value("type"_L1) == "tool-result"_L1 && part.value("toolCallId"_L1) == toolCallId)
                return part.value("output"_L1).toObject().value("value"_L1).toString();
        }
    }
    return {};
}

TEST(ToolTurn, TheModelListsTabsThenOpensAnApprovedBrowserTabThatTheTabListHolds) {
    orvel::test::ScopedHome home;
    FixtureServer pages;
    pages.addPage(u"/hello"_s, "<html><head><title>Hello</title></head><body>Hi</body></html>");
    const QString pageURL = pages.url(u"/hello"_s);

    StandinProcess standin;
    ASSERT_TRUE(standin.isRunning()) << standin.startError().toStdString();
    const auto signUp = standin.post(u"/api/native/sign-up"_s,
                                     R"({"email":"ada@example.com","password":"correct horse","name":"Ada"})");
    ASSERT_EQ(signUp.status, 200);
    auto tokens = std::make_shared<FakeTokens>();
    tokens->token = signUp.json().value("accessToken"_L1).toString();
    const QByteArray script = "{\"steps\":[" + toolStep("c1", "listTabs", {}) + "," +
                              toolStep("c2", "openBrowser", QJsonObject{{"url"_L1, pageURL}}) + "," +
                              toolStep("c3", "listTabs", {}) + "," +
                              R"({"parts":[{"type":"text-start","id":"t"},{"type":"text-delta","id":"t","delta":"Opened."},{"type":"text-end","id":"t"},{"type":"finish","finishReason":{"unified":"stop","raw":"stop"},"usage":{}}]}]})";
    ASSERT_EQ(standin.post(u"/__test/gateway/script"_s, script).status, 200);

    QNetworkAccessManager network;
    GatewayAgentTurnRunner runner(tokens, [&] { return QUrl(standin.baseURL()); }, network);
    auto store = storeWithRealPages();
    HumanGate gate;
    StreamTail tail;
    bool done = false;
    QList<ChatParts> reported;
    // The turn hands control back when it ends, so the mark is watched while it runs.
    QList<std::optional<QUuid>> controlled;
    QObject::connect(store.get(), &WorkspaceStore::controlledBrowserTabIDChanged, [&] {
        controlled.append(store->controlledBrowserTabID());
    });
    tail.start([&](quint64 generation, TurnTask task) {
        AgentTurnRequest request;
        request.userText = u"Open my page"_s;
        request.workspace = store.get();
        request.gate = &gate;
        request.stream = &tail;
        request.generation = generation;
        request.modelID = u"anthropic/claude-sonnet-5.5"_s;
        request.task = task;
        request.onParts = [&](const ChatParts& parts) { reported.append(parts); };
        runner.run(request, [&] { done = true; });
    });

    // openBrowser always asks; nothing is opened before the person allows it.
    ASSERT_TRUE(runUntil([&] { return gate.hasWaitingApproval() || done; }, 60000));
    ASSERT_TRUE(gate.approval().has_value());
    EXPECT_EQ(gate.approval()->toolName, u"openBrowser"_s);
    EXPECT_TRUE(store->tabs().isEmpty());
    gate.resolveApproval(true);
    ASSERT_TRUE(runUntil([&] { return done; }, 60000));
    EXPECT_FALSE(tail.error().has_value()) << tail.error().value_or(QString()).toStdString();
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_TRUE(partsJson(reported.last()).contains(u"\"text\":\"Opened.\""_s)) << partsJson(reported.last()).toStdString();

    ASSERT_EQ(store->tabs().size(), 1);
    const WorkspaceTab opened = store->tabs().first();
    EXPECT_EQ(opened.kind, WorkspaceTab::Kind::browser);
    EXPECT_EQ(opened.urlString, std::optional<QString>(pageURL));
    EXPECT_TRUE(controlled.contains(std::optional<QUuid>(opened.id)));

    const QJsonArray log = standin.get(u"/__test/gateway/log"_s).json().value("requests"_L1).toArray();
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(toolResultText(log, u"c1"_s), u"[]"_s);
    const QJsonObject openResult = parseJson(toolResultText(log, u"c2"_s).toUtf8()).value_or(QJsonValue()).toObject();
    EXPECT_EQ(openResult.value("ok"_L1), QJsonValue(true)) << toolResultText(log, u"c2"_s).toStdString();
    EXPECT_EQ(openResult.value("tabId"_L1).toString(), uuidText(opened.id));
    const QJsonArray listed = parseJson(toolResultText(log, u"c3"_s).toUtf8()).value_or(QJsonValue()).toArray();
    ASSERT_EQ(listed.size(), 1) << toolResultText(log, u"c3"_s).toStdString();
    EXPECT_EQ(listed.at(0).toObject().value("id"_L1).toString(), uuidText(opened.id));
    EXPECT_EQ(listed.at(0).toObject().value("url"_L1).toString(), pageURL);
    EXPECT_EQ(listed.at(0).toObject().value("kind"_L1).toString(), u"browser"_s);
}

}  // namespace
}  // namespace orvel::agent::test

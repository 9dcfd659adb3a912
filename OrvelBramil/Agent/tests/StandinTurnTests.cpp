#include "AgentTestSupport.h"

#include "OrvelBramil/Agent/AgentTurnRunner.h"
#include "tools/standin/testing/StandinProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace orvel::agent::test {
namespace {

using standin::StandinProcess;

// A turn of the real runner against the stand-in service.
class StandinTurn : public ::testing::Test {
protected:
    orvel::test::ScopedHome home;
    std::unique_ptr<StandinProcess> standin;
    QString basePath;  // the stand-in's --prefix and the account base URL's path
    QNetworkAccessManager network;
    std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
    orvel::test::StoreHarness workspace;
    HumanGate gate;
    StreamTail tail;
    std::unique_ptr<GatewayAgentTurnRunner> runner;
    QList<ChatParts> reported;
    bool done = false;

    void start(const QString& prefix = {}) {
        basePath = prefix;
        standin = std::make_unique<StandinProcess>(prefix.isEmpty() ? QStringList() : QStringList{u"--prefix"_s, prefix});
        ASSERT_TRUE(standin->isRunning()) << standin->startError().toStdString();
        const auto signUp = standin->post(u"/api/native/sign-up"_s,
                                          R"({"email":"ada@example.com","password":"correct horse","name":"Ada"})");
        ASSERT_EQ(signUp.status, 200);
        tokens->token = signUp.json().value("accessToken"_L1).toString();
        runner = std::make_unique<GatewayAgentTurnRunner>(
            tokens, [this] { return QUrl(standin->baseURL() + basePath); }, network);
    }

    void configure(const char* mode) { ASSERT_EQ(standin->post(u"/__test/gateway/mode"_s, mode).status, 200); }
    void script(const char* steps) { ASSERT_EQ(standin->post(u"/__test/gateway/script"_s, steps).status, 200); }
    QJsonArray gatewayLog() { return standin->get(u"/__test/gateway/log"_s).json().value("requests"_L1).toArray(); }

    void runTurn(const QString& text, QList<ChatMessage> history = {}) {
        done = false;
        tail.start([this, text, history](quint64 generation, TurnTask task) {
            AgentTurnRequest request;
            request.userText = text;
            request.history = history;
            request.workspace = workspace.store.get();
            request.gate = &gate;
            request.stream = &tail;
            request.generation = generation;
            request.modelID = u"anthropic/claude-sonnet-5.5"_s;
            request.task = task;
            request.onParts = [this](const ChatParts& parts) { reported.append(parts); };
            runner->run(request, [this] { done = true; });
        });
    }
    bool finishes() { return runUntil([this] { return done; }, 60000); }
};

TEST_F(StandinTurn, TheDefaultReplyQuotesThePersonAndTheRequestIsExact) {
    start();
    WorkspaceTab browser = orvel::test::makeTab(WorkspaceTab::Kind::browser, u"New Tab"_s);
    browser.id = *parseUuid(u"00000000-0000-4000-8000-00000000000a"_s);
    workspace->addTab(browser);
    runTurn(u"Plan my week"_s);
    ASSERT_TRUE(finishes());
    EXPECT_FALSE(tail.error().has_value()) << tail.error().value_or(QString()).toStdString();
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(partsJson(reported.last()), u"[{\"state\":\"done\",\"text\":\"You said: \u201CPlan my week\u201D\",\"type\":\"text\"}]"_s);

    const QJsonArray log = gatewayLog();
    ASSERT_EQ(log.size(), 1);
    const QJsonObject request = log.at(0).toObject();
    EXPECT_EQ(request.value("path"_L1).toString(), u"/api/gateway/v4/ai/language-model"_s);
    EXPECT_EQ(encodeJson(request.value("headers"_L1)),
              R"({"ai-gateway-auth-method":"api-key","ai-gateway-protocol-version":"0.0.1","ai-language-model-id":"anthropic\/claude-sonnet-5.5","ai-language-model-specification-version":"4","ai-language-model-streaming":"true","authorization":"Bearer <token of ada@example.com>","content-type":"application\/json"})");
    const QJsonArray prompt = request.value("body"_L1).toObject().value("prompt"_L1).toArray();
    EXPECT_EQ(prompt.at(0).toObject().value("content"_L1).toString().toUtf8(),
              fixturePrompt() + R"([{"id":"00000000-0000-4000-8000-00000000000A","kind":"browser","selected":true,"title":"New Tab"}])");
}

TEST_F(StandinTurn, ABaseURLWithAPathReachesTheRouteUnderThatPath) {
    start(u"/pfx"_s);
    runTurn(u"hi"_s);
    ASSERT_TRUE(finishes());
    EXPECT_FALSE(tail.error().has_value()) << tail.error().value_or(QString()).toStdString();
    ASSERT_EQ(gatewayLog().size(), 1);
    EXPECT_EQ(gatewayLog().at(0).toObject().value("path"_L1).toString(), u"/pfx/api/gateway/v4/ai/language-model"_s);
}

TEST_F(StandinTurn, AModelThatAlwaysCallsAToolGetsEightPosts) {
    start();
    configure(R"({"alwaysTool":true})");
    runTurn(u"loop"_s);
    ASSERT_TRUE(finishes());
    EXPECT_EQ(gatewayLog().size(), 8);
    EXPECT_FALSE(tail.error().has_value());
}

TEST_F(StandinTurn, StopWhileSlowDeltasStreamEndsTheTurnQuietly) {
    start();
    configure(R"({"slowDeltaMs":150})");
    script(R"({"steps":[{"parts":[{"type":"text-start","id":"t"},{"type":"text-delta","id":"t","delta":"one"},{"type":"text-delta","id":"t","delta":" two"},{"type":"text-delta","id":"t","delta":" three"},{"type":"text-end","id":"t"},{"type":"finish","finishReason":{"unified":"stop","raw":"stop"},"usage":{}}]}]})");
    workspace->setControlledBrowserTabID(QUuid::createUuid());
    runTurn(u"go"_s);
    ASSERT_TRUE(runUntil([&] { return !reported.isEmpty(); }));
    std::optional<bool> approval;
    gate.requestApproval(u"c"_s, u"closeTab"_s, u"Close tab"_s, [&](bool ok) { approval = ok; });
    const qsizetype reportsAtStop = reported.size();
    tail.stop();
    ASSERT_TRUE(finishes());
    drainEvents();
    EXPECT_EQ(reported.size(), reportsAtStop);
    EXPECT_EQ(approval, std::optional<bool>(false));
    EXPECT_FALSE(workspace->controlledBrowserTabID().has_value());
    EXPECT_EQ(tail.text(), u""_s);
    EXPECT_FALSE(tail.error().has_value());
}

TEST_F(StandinTurn, ADroppedConnectionFailsTheTurn) {
    start();
    configure(R"({"dropAfterParts":3})");
    runTurn(u"go"_s);
    ASSERT_TRUE(finishes());
    ASSERT_TRUE(tail.error().has_value());
    EXPECT_TRUE(tail.error()->startsWith(u"The model gateway connection broke off"_s)) << tail.error()->toStdString();
}

TEST_F(StandinTurn, AThreadStoppedAtAnApprovalIsAcceptedByAGatewayThatRequiresResults) {
    start();
    configure(R"({"requireResults":true})");
    runTurn(u"go on"_s, historyStoppedAtApproval(u"old-call"_s));
    ASSERT_TRUE(finishes());
    EXPECT_FALSE(tail.error().has_value()) << tail.error().value_or(QString()).toStdString();

    // The same history with the call left unanswered is refused.
    const QByteArray unanswered =
        R"({"prompt":[{"role":"user","content":[{"type":"text","text":"x"}]},{"role":"assistant","content":[{"type":"tool-call","toolCallId":"old-call","toolName":"closeTab","input":{}}]}],"tools":[],"toolChoice":{"type":"auto"}})";
    QNetworkRequest request(QUrl(standin->baseURL() + u"/api/gateway/v4/ai/language-model"_s));
    for (const auto& [name, value] : {std::pair<QByteArray, QByteArray>{"Authorization", "Bearer " + tokens->token.toUtf8()},
                                      {"ai-gateway-protocol-version", "0.0.1"},
                                      {"ai-gateway-auth-method", "api-key"},
                                      {"ai-language-model-specification-version", "4"},
                                      {"ai-language-model-id", "m"},
                                      {"ai-language-model-streaming", "true"},
                                      {"Content-Type", "application/json"}})
        request.setRawHeader(name, value);
    QNetworkReply* reply = network.post(request, unanswered);
    ASSERT_TRUE(runUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    EXPECT_TRUE(reply->readAll().contains("old-call"));
    reply->deleteLater();
}

TEST_F(StandinTurn, AWrongTokenOrHeaderIsRefused) {
    start();
    tokens->token = u"at_not-a-token"_s;
    runTurn(u"hi"_s);
    ASSERT_TRUE(finishes());
    EXPECT_EQ(tail.error(), std::optional<QString>(u"The model gateway answered 401: Invalid or expired token."_s));
    EXPECT_EQ(gatewayLog().at(0).toObject().value("headers"_L1).toObject().value("authorization"_L1).toString(),
              u"(invalid)"_s);
}

TEST_F(StandinTurn, ARateLimitedStepIsTriedAgainAndAMarkedStreamIsReadWhole) {
    start();
    script(R"({"steps":[{"status":429,"error":"Slow down.","headers":{"retry-after":"0"}},)"
           R"({"byteOrderMark":true,"parts":[{"type":"text-delta","id":"t","delta":"Back again."},{"type":"finish","finishReason":{"unified":"stop","raw":"stop"},"usage":{}}]}]})");
    runTurn(u"hi"_s);
    ASSERT_TRUE(finishes());
    EXPECT_FALSE(tail.error().has_value()) << tail.error().value_or(QString()).toStdString();
    EXPECT_EQ(gatewayLog().size(), 2);
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(partsJson(reported.last()), uR"([{"state":"done","text":"Back again.","type":"text"}])"_s);
}

}  // namespace
}  // namespace orvel::agent::test

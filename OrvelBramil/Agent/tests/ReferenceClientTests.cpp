#include "AgentTestSupport.h"
#include "FakeGateway.h"

#include "OrvelBramil/Agent/GatewayModelClient.h"
#include "OrvelBramil/Agent/ModelMessages.h"
#include "tools/standin/testing/StandinProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

namespace orvel::agent::test {
namespace {

// A two-step conversation: the model calls listTabs, then answers.
ScriptedStep scriptedAnswer(const RecordedRequest& request) {
    const QJsonArray prompt = request.json().value("prompt"_L1).toArray();
    const QString lastRole = prompt.last().toObject().value("role"_L1).toString();
    if (lastRole == "tool"_L1)
        return ScriptedStep{200, {}, FakeGateway::textReply(u"There are no tabs."_s)};
    QList<QJsonObject> parts{FakeGateway::part("stream-start", {{"warnings"_L1, QJsonArray()}}),
                             FakeGateway::part("response-metadata", {{"id"_L1, u"resp-1"_s}, {"modelId"_L1, u"m/ref"_s}}),
                             FakeGateway::part("text-start", {{"id"_L1, u"t0"_s}}),
                             FakeGateway::part("text-delta", {{"id"_L1, u"t0"_s}, {"delta"_L1, u"Looking."_s}}),
                             FakeGateway::part("text-end", {{"id"_L1, u"t0"_s}})};
    parts += FakeGateway::toolCallReply(u"call-1"_s, u"listTabs"_s, u"{}"_s).mid(1);
    return ScriptedStep{200, {}, parts};
}

class ReferenceClient : public ::testing::Test {
protected:
    orvel::test::ScopedHome home;
    FakeGateway gateway;
    QString referenceDir = QStringLiteral(OB_AGENT_REFERENCE_DIR);
    QString node = referenceDir + u"/node_modules/.bin/node"_s;
    std::vector<AgentTool> tools = buildAgentTools({});

    void SetUp() override {
        ASSERT_TRUE(QFileInfo(node).isExecutable())
            << "the reference client is not installed; run setup/npm/agent-reference.sh";
        const QString script = referenceDir + u"/reference-client.mjs"_s;
        QFile::remove(script);
        ASSERT_TRUE(QFile::copy(QStringLiteral(OB_AGENT_REFERENCE_SCRIPT), script));
        gateway.fallback = scriptedAnswer;
    }

    QJsonArray conversationMessages() const { return QJsonArray{userModelMessage(u"What is open?"_s)}; }

    // Our client; the parts it yielded, by type.
    QStringList runOurs() {
        QNetworkAccessManager network;
        GatewayCall call;
        call.gatewayBase = gatewayBaseURL(gateway.baseURL());
        call.apiKey = u"tok-ref"_s;
        call.modelID = u"m/ref"_s;
        call.system = u"SYS"_s;
        call.messages = conversationMessages();
        call.tools = buildAgentTools({});
        QStringList types;
        bool ended = false;
        GatewayModelClient client(network, std::move(call), [&](const StreamPart& part) {
            static const char* names[] = {"start", "start-step", "text-start", "text-delta", "text-end",
                                          "reasoning-start", "reasoning-delta", "reasoning-end",
                                          "tool-input-start", "tool-input-delta", "tool-input-end", "tool-call",
                                          "tool-result", "tool-error", "tool-output-denied", "finish-step",
                                          "finish", "error", "abort"};
            types.append(QString::fromLatin1(names[int(part.kind)]));
            ended = ended || part.kind == StreamPart::Kind::Finish || part.kind == StreamPart::Kind::Error ||
                    part.kind == StreamPart::Kind::Abort;
        });
        client.start();
        EXPECT_TRUE(runUntil([&] { return ended; }));
        return types;
    }

    // The reference client; its full-stream parts as JSON lines.
    QList<QJsonObject> runReference(const QUrl& accountBase = {}, const QString& apiKey = u"tok-ref"_s) {
        QTemporaryDir dir;
        const QUrl base = accountBase.isEmpty() ? gateway.baseURL() : accountBase;
        const QJsonObject conversation{{"baseURL"_L1, gatewayBaseURL(base).toString()},
                                       {"apiKey"_L1, apiKey},
                                       {"modelID"_L1, u"m/ref"_s},
                                       {"system"_L1, u"SYS"_s},
                                       {"messages"_L1, conversationMessages()},
                                       {"tools"_L1, toolDefinitionsJSON(tools)},
                                       {"toolResults"_L1, QJsonObject{{"listTabs"_L1, u"[]"_s}}}};
        QFile file(dir.filePath(u"conversation.json"_s));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodeJson(conversation));
        file.close();
        QProcess process;
        process.setWorkingDirectory(referenceDir);
        process.start(node, {referenceDir + u"/reference-client.mjs"_s, file.fileName()});
        EXPECT_TRUE(process.waitForStarted());
        EXPECT_TRUE(runUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        QList<QJsonObject> parts;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (const auto value = parseJson(line); value && value->isObject())
                parts.append(value->toObject());
        }
        return parts;
    }
};

QStringList typesOf(const QList<QJsonObject>& parts) {
    QStringList types;
    for (const QJsonObject& part : parts)
        types.append(part.value("type"_L1).toString());
    return types;
}

TEST_F(ReferenceClient, TheSdkRunsAMultiStepToolConversationAgainstOurGateway) {
    const QList<QJsonObject> parts = runReference();
    const QStringList types = typesOf(parts);
    EXPECT_EQ(types, (QStringList{u"start"_s, u"start-step"_s, u"text-start"_s, u"text-delta"_s, u"text-end"_s,
                                  u"tool-input-start"_s, u"tool-input-delta"_s, u"tool-input-end"_s, u"tool-call"_s,
                                  u"tool-result"_s, u"finish-step"_s, u"start-step"_s, u"text-start"_s,
                                  u"text-delta"_s, u"text-end"_s, u"finish-step"_s, u"finish"_s}))
        << types.join(u", "_s).toStdString();
    for (const QJsonObject& part : parts) {
        if (part.value("type"_L1) == u"tool-result"_s) {
            EXPECT_EQ(part.value("output"_L1).toString(), u"[]"_s);
        }
    }
    EXPECT_EQ(gateway.requests.size(), 2);
}

TEST_F(ReferenceClient, OurClientSendsWhatTheSdkSends) {
    const QStringList ours = runOurs();
    ASSERT_EQ(gateway.requests.size(), 2);
    const QList<RecordedRequest> ourRequests = gateway.requests;
    gateway.requests.clear();
    const QList<QJsonObject> theirParts = runReference();
    ASSERT_EQ(gateway.requests.size(), 2);

    // The same full-stream part kinds, in the same order.
    EXPECT_EQ(ours, typesOf(theirParts));

    for (qsizetype i = 0; i < 2; ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1));
        const RecordedRequest& mine = ourRequests.at(i);
        const RecordedRequest& theirs = gateway.requests.at(i);
        EXPECT_EQ(mine.method, theirs.method);
        EXPECT_EQ(mine.path, theirs.path);
        // Member by member, so that a difference is shown where it is.
        const QJsonObject myBody = mine.json();
        const QJsonObject theirBody = theirs.json();
        EXPECT_EQ(myBody.keys(), theirBody.keys());
        for (const QString& key : theirBody.keys()) {
            const QJsonValue myValue = myBody.value(key);
            const QJsonValue theirValue = theirBody.value(key);
            if (myValue.isArray() && theirValue.isArray() && myValue.toArray().size() == theirValue.toArray().size()) {
                for (qsizetype j = 0; j < theirValue.toArray().size(); ++j)
                    EXPECT_EQ(encodeJson(myValue.toArray().at(j)), encodeJson(theirValue.toArray().at(j)))
                        << key.toStdString() << "[" << j << "]";
            } else {
                EXPECT_EQ(encodeJson(myValue), encodeJson(theirValue)) << key.toStdString();
            }
        }
        for (const QByteArray name : {"authorization", "content-type", "ai-gateway-protocol-version",
                                      "ai-gateway-auth-method", "ai-language-model-specification-version",
                                      "ai-language-model-id", "ai-language-model-streaming"})
            EXPECT_EQ(mine.header(name), theirs.header(name)) << name.toStdString();
        // Every protocol header the SDK sends is one we send too.
        for (const auto& [name, value] : theirs.headers) {
            if (name.startsWith("ai-")) {
                EXPECT_EQ(mine.header(name), std::optional<QByteArray>(value)) << name.toStdString();
            }
        }
    }
}

TEST_F(ReferenceClient, TheSdkHoldsAToolConversationWithTheStandinService) {
    standin::StandinProcess service({u"--prefix"_s, u"/pfx"_s});
    ASSERT_TRUE(service.isRunning()) << service.startError().toStdString();
    const auto signUp = service.post(u"/api/native/sign-up"_s, R"({"email":"ref@example.com","password":"long enough"})");
    ASSERT_EQ(signUp.status, 200);
    const QString token = signUp.json().value("accessToken"_L1).toString();
    QJsonArray parts;
    for (const QJsonObject& part : FakeGateway::toolCallReply(u"call-1"_s, u"listTabs"_s, u"{}"_s))
        parts.append(part);
    ASSERT_EQ(service.post(u"/__test/gateway/script"_s, encodeJson(QJsonObject{{"steps"_L1, QJsonArray{QJsonObject{{"parts"_L1, parts}}}}})).status, 200);

    const QList<QJsonObject> theirParts = runReference(QUrl(service.baseURL() + u"/pfx"_s), token);
    QStringList texts;
    for (const QJsonObject& part : theirParts) {
        if (part.value("type"_L1) == u"text-delta"_s)
            texts.append(part.value("text"_L1).toString());
    }
    EXPECT_EQ(typesOf(theirParts).count(u"start-step"_s), 2);
    EXPECT_TRUE(typesOf(theirParts).contains(u"tool-result"_s));
    EXPECT_EQ(typesOf(theirParts).last(), u"finish"_s);
    EXPECT_EQ(texts.join(QString()), u"You said: \u201CWhat is open?\u201D"_s);
    const QJsonArray log = service.get(u"/__test/gateway/log"_s).json().value("requests"_L1).toArray();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log.at(1).toObject().value("path"_L1).toString(), u"/pfx/api/gateway/v4/ai/language-model"_s);
}

}  // namespace
}  // namespace orvel::agent::test

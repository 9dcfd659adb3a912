#include "AgentTestSupport.h"
#include "FakeGateway.h"

#include "OrvelBramil/Agent/GatewayModelClient.h"
#include "OrvelBramil/Agent/ModelMessages.h"
#include "tools/standin/testing/StandinProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace orvel::agent::test {
namespace {

// A two-step conversation: the model calls listTabs, then answers.
ScriptedStep scriptedAnswer(const RecordedRequest& request) {
    // The step is chosen from the prompt alone: once the tool's result has been sent back, the
    // last message has the role "tool" and the closing text is served. Any other prompt gets the
    // tool call, so a client that failed to append the result would be asked for the tool again.
    const QJsonArray prompt = request.json().value("prompt"_L1).toArray();
    const QString lastRole = prompt.last().toObject().value("role"_L1).toString();
    if (lastRole == "tool"_L1)
        return ScriptedStep{200, {}, FakeGateway::textReply(u"There are no tabs."_s)};
    QList<QJsonObject> parts{FakeGateway::part("stream-start", {{"warnings"_L1, QJsonArray()}}),
                             FakeGateway::part("response-metadata", {{"id"_L1, u"resp-1"_s}, {"modelId"_L1, u"m/ref"_s}}),
                             FakeGateway::part("text-start", {{"id"_L1, u"t0"_s}}),
                             FakeGateway::part("text-delta", {{"id"_L1, u"t0"_s}, {"delta"_L1, u"Looking."_s}}),
                             FakeGateway::part("text-end", {{"id"_L1, u"t0"_s}})};
    // The first part of the helper's reply is dropped, as this list has already opened the stream
    // with its own.
    parts += FakeGateway::toolCallReply(u"call-1"_s, u"listTabs"_s, u"{}"_s).mid(1);
    return ScriptedStep{200, {}, parts};
}

// Our stream part in the form the reference client prints its parts.
QJsonObject referenceLine(const StreamPart& part) {
    using Kind = StreamPart::Kind;
    // Indexed by the numeric value of the kind, so the names must stand in the order of the enum,
    // one for each kind. A kind added in the middle would shift the names behind it, and one added
    // at the end would read past the array. "error" stands twice because Error and PassingError
    // are printed alike.
    static const char* names[] = {"start", "start-step", "text-start", "text-delta", "text-end",
                                  "reasoning-start", "reasoning-delta", "reasoning-end",
                                  "tool-input-start", "tool-input-delta", "tool-input-end", "tool-call",
                                  "tool-result", "tool-error", "tool-output-denied", "finish-step",
                                  "finish", "error", "abort", "error"};
    QJsonObject line{{"type"_L1, QString::fromLatin1(names[int(part.kind)])}};
    // These four kinds name their call in toolCallId. The tool-input kinds below carry the same
    // value of ours under "id", as the reference prints it there.
    if (part.kind == Kind::ToolCall || part.kind == Kind::ToolResult || part.kind == Kind::ToolError ||
        part.kind == Kind::ToolOutputDenied) {
        line.insert("toolCallId"_L1, part.toolCallId);
        line.insert("toolName"_L1, part.toolName);
    }
    switch (part.kind) {
    case Kind::TextStart:
    case Kind::TextEnd:
    case Kind::ReasoningStart:
    case Kind::ReasoningEnd:
        line.insert("id"_L1, part.id);
        break;
    case Kind::TextDelta:
    case Kind::ReasoningDelta:
        line.insert("id"_L1, part.id);
        line.insert("text"_L1, part.text);
        break;
    case Kind::ToolInputStart:
        line.insert("id"_L1, part.toolCallId);
        line.insert("toolName"_L1, part.toolName);
        break;
    case Kind::ToolInputDelta:
        line.insert("id"_L1, part.toolCallId);
        line.insert("delta"_L1, part.text);
        break;
    case Kind::ToolInputEnd:
        line.insert("id"_L1, part.toolCallId);
        break;
    case Kind::ToolCall:
        line.insert("input"_L1, part.value);
        // A non-empty text on a tool call is its error, for instance when the model's input was
        // not valid JSON. The member is left out otherwise, since an empty one would count as a
        // difference.
        if (!part.text.isEmpty())
            line.insert("error"_L1, part.text);
        break;
    case Kind::ToolResult:
        line.insert("output"_L1, part.value);
        break;
    case Kind::ToolError:
        line.insert("error"_L1, part.text);
        break;
    case Kind::FinishStep:
    case Kind::Finish:
        line.insert("finishReason"_L1, part.finishReason);
        break;
    case Kind::Error:
    case Kind::PassingError:
        line.insert("error"_L1, part.text);
        break;
    case Kind::Start:
    case Kind::StartStep:
    case Kind::ToolOutputDenied:
    case Kind::Abort:
        break;
    }
    // Undefined and null both mean that there is no metadata, and then the member is omitted
    // rather than printed as null.
    if (!part.providerMetadata.isUndefined() && !part.providerMetadata.isNull())
        line.insert("providerMetadata"_L1, part.providerMetadata);
    return line;
}

// Holds the scripted gateway and the paths of the installed reference client, and gives both
// clients the same conversation. runOurs and conversation() each spell out the model, system text,
// messages and tools, so a change to one must be made in the other, or the requests will differ
// for a reason that has nothing to do with the clients.
class ReferenceClient : public ::testing::Test {
protected:
    // Declared first, so the scoped home is in place before the other members are built and stays
    // until they are gone.
    orvel::test::ScopedHome home;
    FakeGateway gateway;
    QString referenceDir = QStringLiteral(OB_AGENT_REFERENCE_DIR);
    // Built from referenceDir, which must therefore stay declared above it.
    QString node = referenceDir + QStringLiteral(OB_NPM_SET_NODE);
    std::vector<AgentTool> tools = buildAgentTools({});

    void SetUp() override {
        // A failed ASSERT here makes GoogleTest skip the test's body, so a missing installation is
        // reported once with its remedy and not as a series of process failures.
        ASSERT_TRUE(QFileInfo(node).isExecutable())
            << "the reference client is not installed; run setup/npm/agent-reference.sh";
        // The script is copied into the reference folder because Node looks up a module's packages
        // from the place of the script itself. QFile::copy does not overwrite, so a copy left by
        // an earlier run has to be removed first, or the ASSERT would fail.
        const QString script = referenceDir + u"/reference-client.mjs"_s;
        QFile::remove(script);
        ASSERT_TRUE(QFile::copy(QStringLiteral(OB_AGENT_REFERENCE_SCRIPT), script));
        // The default script for the tests that use the gateway as it is. The differential test
        // puts its own in its place.
        gateway.fallback = scriptedAnswer;
    }

    QJsonArray conversationMessages() const { return QJsonArray{userModelMessage(u"What is open?"_s)}; }

    // Our client, against `accountBase` (the gateway by default); the parts it
    // yielded, in the reference client's line form.
    QList<QJsonObject> runOurs(const QUrl& accountBase = {}) {
        // The network manager, the list of parts and the flag are declared before the client, so
        // they outlive it: the client uses the first, and its callback writes to the other two by
        // reference.
        QNetworkAccessManager network;
        GatewayCall call;
        call.gatewayBase = gatewayBaseURL(accountBase.isEmpty() ? gateway.baseURL() : accountBase);
        call.apiKey = u"tok-ref"_s;
        call.modelID = u"m/ref"_s;
        call.system = u"SYS"_s;
        call.messages = conversationMessages();
        call.tools = buildAgentTools({});
        QList<QJsonObject> parts;
        bool ended = false;
        GatewayModelClient client(network, std::move(call), [&](const StreamPart& part) {
            parts.append(referenceLine(part));
            // Only these three kinds end the run. FinishStep closes one step of possibly several,
            // and a PassingError does not stop the wait either, so parts that follow them are
            // still gathered.
            ended = ended || part.kind == StreamPart::Kind::Finish || part.kind == StreamPart::Kind::Error ||
                    part.kind == StreamPart::Kind::Abort;
        });
        client.start();
        // If no ending part arrives, this expectation fails but the parts gathered so far are
        // still returned, which lets the caller's comparison show how far the run got.
        EXPECT_TRUE(runUntil([&] { return ended; }));
        return parts;
    }

    // The reference script is given a fixed result, the text [], for listTabs, while our client
    // runs its own tool with no tabs open. Comparing tool results and second requests relies on
    // the two being the same.
    QJsonObject conversation(const QUrl& accountBase, const QString& apiKey) const {
        return QJsonObject{{"baseURL"_L1, gatewayBaseURL(accountBase).toString()},
                           {"apiKey"_L1, apiKey},
                           {"modelID"_L1, u"m/ref"_s},
                           {"system"_L1, u"SYS"_s},
                           {"messages"_L1, conversationMessages()},
                           {"tools"_L1, toolDefinitionsJSON(tools)},
                           {"toolResults"_L1, QJsonObject{{"listTabs"_L1, u"[]"_s}}}};
    }

    // The reference client; its full-stream parts as JSON lines.
    QList<QJsonObject> runReference(const QUrl& accountBase = {}, const QString& apiKey = u"tok-ref"_s) {
        return runReferenceFile(conversation(accountBase.isEmpty() ? gateway.baseURL() : accountBase, apiKey));
    }

    // One run of the reference client on a conversation file's content.
    QList<QJsonObject> runReferenceFile(const QJsonObject& content) {
        // The folder is removed when this object goes out of scope, which is after the wait for
        // the process that reads the file.
        QTemporaryDir dir;
        QFile file(dir.filePath(u"conversation.json"_s));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodeJson(content));
        // Closing flushes the content, which must be on disk before the other process opens it.
        file.close();
        QProcess process;
        process.setWorkingDirectory(referenceDir);
        process.start(node, {referenceDir + u"/reference-client.mjs"_s, file.fileName()});
        EXPECT_TRUE(process.waitForStarted());
        // The wait goes through runUntil and not through a blocking waitForFinished, because the
        // fake gateway lives in this process and has to answer the child's requests while it runs.
        EXPECT_TRUE(runUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        QList<QJsonObject> parts;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            // Lines that are not a JSON object are passed over, among them the empty piece that
            // split() gives after the last line end.
            if (const auto value = parseJson(line); value && value->isObject())
                parts.append(value->toObject());
        }
        return parts;
    }
};

// Headers that each HTTP stack sets for itself, whatever client runs on it:
// the connection, the encodings and languages it accepts, the fetch mode of a
// browser-style client, the body's length (the bodies are compared by
// themselves, and their JSON may escape differently) and the program's name.
bool isTransportHeader(const QByteArray& name) {
    // The comparison is by exact bytes, so it relies on header names arriving in lower case.
    static const QByteArray names[] = {"connection",      "content-length",  "accept",        "accept-encoding",
                                       "accept-language", "sec-fetch-mode", "user-agent"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Every header the reference client sends, we send with the same value; and
// we send no header of the protocol that it does not.
void expectSameHeaders(const RecordedRequest& mine, const RecordedRequest& theirs) {
    // The first pass compares values and also fails when our header is missing, since a missing
    // one is nullopt. The second pass then needs to look only for names that the reference lacks.
    for (const auto& [name, value] : theirs.headers) {
        if (!isTransportHeader(name)) {
            EXPECT_EQ(mine.header(name), std::optional<QByteArray>(value)) << name.toStdString();
        }
    }
    for (const auto& [name, value] : mine.headers) {
        if (!isTransportHeader(name)) {
            EXPECT_TRUE(theirs.header(name).has_value()) << "only we send " << name.toStdString();
        }
    }
}

// Reduces parts to their "type" in order, which is enough to compare the course of a run without
// its texts and ids.
QStringList typesOf(const QList<QJsonObject>& parts) {
    QStringList types;
    for (const QJsonObject& part : parts)
        types.append(part.value("type"_L1).toString());
    return types;
}

TEST_F(ReferenceClient, TheSdkRunsAMultiStepToolConversationAgainstOurGateway) {
    const QList<QJsonObject> parts = runReference();
    const QStringList types = typesOf(parts);
    // Seventeen parts for two steps. "start" and "finish" frame the whole conversation once, while
    // each model call has its own "start-step" and "finish-step". The tool's result belongs to the
    // first step, before its "finish-step".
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
    // One request for each step: the question first, then the same conversation with the tool's
    // result added.
    EXPECT_EQ(gateway.requests.size(), 2);
}

TEST_F(ReferenceClient, OurClientSendsWhatTheSdkSends) {
    const QStringList ours = typesOf(runOurs());
    // An ASSERT and not an EXPECT, here and after the reference run, because the loop below reads
    // index 0 and 1 of both lists.
    ASSERT_EQ(gateway.requests.size(), 2);
    // The requests are copied before the list is cleared, so that the reference's requests again
    // start at index 0.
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
            // Arrays of the same length, such as the prompt and the tools, are compared element by
            // element, so that a failure names the key and the index. With different lengths the
            // indexes would not correspond, and the whole values are compared as text instead.
            if (myValue.isArray() && theirValue.isArray() && myValue.toArray().size() == theirValue.toArray().size()) {
                for (qsizetype j = 0; j < theirValue.toArray().size(); ++j)
                    EXPECT_EQ(encodeJson(myValue.toArray().at(j)), encodeJson(theirValue.toArray().at(j)))
                        << key.toStdString() << "[" << j << "]";
            } else {
                EXPECT_EQ(encodeJson(myValue), encodeJson(theirValue)) << key.toStdString();
            }
        }
        expectSameHeaders(mine, theirs);
    }
}

TEST_F(ReferenceClient, TheSdkHoldsAToolConversationWithTheStandinService) {
    standin::StandinProcess service({u"--prefix"_s, u"/pfx"_s});
    ASSERT_TRUE(service.isRunning()) << service.startError().toStdString();
    const auto signUp = service.post(u"/api/native/sign-up"_s, R"({"email":"ref@example.com","password":"long enough"})");
    ASSERT_EQ(signUp.status, 200);
    // The token from the sign-up serves as the API key of the reference client, so the service
    // sees a signed-in account.
    const QString token = signUp.json().value("accessToken"_L1).toString();
    QJsonArray parts;
    for (const QJsonObject& part : FakeGateway::toolCallReply(u"call-1"_s, u"listTabs"_s, u"{}"_s))
        parts.append(part);
    // The script holds a single step, the tool call. The second request finds no step left and
    // gets the service's own reply, which repeats the user's question, as the expected text below
    // shows.
    ASSERT_EQ(service.post(u"/__test/gateway/script"_s, encodeJson(QJsonObject{{"steps"_L1, QJsonArray{QJsonObject{{"parts"_L1, parts}}}}})).status, 200);

    const QList<QJsonObject> theirParts = runReference(QUrl(service.baseURL() + u"/pfx"_s), token);
    QStringList texts;
    for (const QJsonObject& part : theirParts) {
        if (part.value("type"_L1) == u"text-delta"_s)
            texts.append(part.value("text"_L1).toString());
    }
    // Two step starts and a tool result show that the tool's answer went back to the service and
    // that the conversation went on after it.
    EXPECT_EQ(typesOf(theirParts).count(u"start-step"_s), 2);
    EXPECT_TRUE(typesOf(theirParts).contains(u"tool-result"_s));
    EXPECT_EQ(typesOf(theirParts).last(), u"finish"_s);
    EXPECT_EQ(texts.join(QString()), u"You said: \u201CWhat is open?\u201D"_s);
    const QJsonArray log = service.get(u"/__test/gateway/log"_s).json().value("requests"_L1).toArray();
    ASSERT_EQ(log.size(), 2);
    // The path of the second request shows that the account's prefix "/pfx" is kept in front of
    // the gateway's own path.
    EXPECT_EQ(log.at(1).toObject().value("path"_L1).toString(), u"/pfx/api/gateway/v4/ai/language-model"_s);
}


// ---- Differential table ----------------------------------------------------

// Error texts differ in wording between the clients (the reference client
// names its error classes and repeats the JavaScript parser's message): only
// the sentence before the first detail is compared, from its second letter
// on (the reference client begins some in lower case).
QString errorGist(QString text) {
    // The pattern is anchored to the start, so one removal takes one class name, and the loop
    // handles an error wrapped in another: "AI_A: AI_B: Not found: x" becomes "Not found: x".
    static const QRegularExpression className(u"^AI_\\w+: "_s);
    while (className.match(text).hasMatch())
        text.remove(className);
    // Searched only after the class names are gone, as each of them ends in ": " too and would be
    // taken for the sentence. In "Not found: x" the cut leaves "Not found", which then becomes
    // "not found".
    const qsizetype detail = text.indexOf(u": "_s);
    QString gist = detail < 0 ? text : text.left(detail);
    // An empty text has no first letter to change, and indexing it would be out of bounds.
    if (!gist.isEmpty())
        gist[0] = gist[0].toLower();
    return gist;
}

// A request body with every error result reduced to its gist.
QJsonObject comparableBody(QJsonObject body) {
    // Qt's JSON containers hand out copies, so a changed output has to be put back level by level:
    // into its part, the content, the message, the prompt and at last the body.
    QJsonArray prompt = body.value("prompt"_L1).toArray();
    for (qsizetype m = 0; m < prompt.size(); ++m) {
        QJsonObject message = prompt.at(m).toObject();
        QJsonArray content = message.value("content"_L1).toArray();
        for (qsizetype c = 0; c < content.size(); ++c) {
            QJsonObject part = content.at(c).toObject();
            QJsonObject output = part.value("output"_L1).toObject();
            // Only results sent as error texts are reduced. Ordinary results and calls stay as
            // they are and must match in full.
            if (output.value("type"_L1) == u"error-text"_s) {
                output.insert("value"_L1, errorGist(output.value("value"_L1).toString()));
                part.insert("output"_L1, output);
                content.replace(c, part);
            }
        }
        // A system message has a string as its content, which toArray() turns into an empty array.
        // Writing that back would replace the text by [] in both bodies and hide a difference
        // between them, so such a message is left untouched.
        if (!content.isEmpty()) {
            message.insert("content"_L1, content);
            prompt.replace(m, message);
        }
    }
    body.insert("prompt"_L1, prompt);
    return body;
}

// Parts with what only the reference client states (the input repeated on
// results and errors, the index of its conversation) left out, errors reduced
// to their gist, and part ids numbered in order of appearance within each
// step (the reference client renames an id a later step uses again).
QStringList comparableParts(const QList<QJsonObject>& parts, bool errorsAlike = true) {
    QStringList lines;
    QHash<QString, QString> ids;
    for (QJsonObject part : parts) {
        // The ids start anew with each step, so an id that a later step uses again, or that the
        // reference has renamed there, gets the same number on both sides.
        if (part.value("type"_L1) == u"start-step"_s)
            ids.clear();
        part.remove("conversation"_L1);
        // The input stays on the tool call itself, where both clients state it and it must match.
        if (part.value("type"_L1) != u"tool-call"_s)
            part.remove("input"_L1);
        // When the wording differs by design, the text is replaced by a fixed mark. An error on
        // only one side, or at another place, still shows up as a difference.
        if (part.contains("error"_L1))
            part.insert("error"_L1, errorsAlike ? errorGist(part.value("error"_L1).toString()) : u"…"_s);
        if (part.contains("id"_L1)) {
            const QString id = part.value("id"_L1).toString();
            // The number is the size of the map before the insertion, so the first id is #0 and
            // the next #1. Text, reasoning and tool-input parts share the map: in the interleaved
            // scenario text "a" is #0, text "b" is #1, and reasoning "a" is #0 again. The
            // toolCallId member is not renumbered and must match as it is.
            if (!ids.contains(id))
                ids.insert(id, u"#"_s + QString::number(ids.size()));
            part.insert("id"_L1, ids.value(id));
        }
        lines.append(QString::fromUtf8(encodeJson(part)));
    }
    return lines;
}

// One conversation to run through both clients. The steps are the gateway's answers in the order
// of the requests, and a failed attempt uses up a step just as a successful one does.
struct Scenario {
    const char* name;
    std::vector<ScriptedStep> steps;
    // Whether the error texts say it in the same words (see errorGist).
    bool errorsAlike = true;
};

// Provider metadata is nested: an object keyed by the provider's name, which holds that provider's
// own fields.
QJsonObject meta(const char* provider, QJsonObject fields) {
    return QJsonObject{{QString::fromLatin1(provider), fields}};
}

// Closes a hand-written stream with its finish part. The reason "tool-calls" is the usual one
// after a call, and the "stop with tool calls" scenario passes "stop" to see that both clients
// treat the mismatch alike.
QList<QJsonObject> withFinish(QList<QJsonObject> parts, const char* reason) {
    parts.append(FakeGateway::finish(reason, reason));
    return parts;
}

std::vector<Scenario> differentialScenarios() {
    using P = FakeGateway;
    // A plain text reply that calls no tool and so ends the conversation. It stands behind the
    // steps that call a tool or fail and are sent again.
    const ScriptedStep answer{200, {}, P::textReply(u"Done."_s)};
    const QJsonObject listTabsCall{{"toolCallId"_L1, u"c1"_s}, {"toolName"_L1, u"listTabs"_s}, {"input"_L1, u"{}"_s}};
    ScriptedStep rateLimited{429, R"({"error":{"message":"Slow down.","type":"rate_limit_exceeded"}})", {}};
    // The failing answers state how long to wait, 10 here and 0 below, which keeps the retries
    // short in both clients.
    rateLimited.headers = {{"retry-after-ms", "10"}};
    ScriptedStep serverError{500, R"({"error":{"message":"Upstream failed.","type":"internal_server_error"}})", {}};
    serverError.headers = {{"retry-after", "0"}};
    // The mark stands right before the first part that matters.
    ScriptedStep marked{200, {}, P::textReply(u"Marked."_s).mid(1)};
    marked.byteOrderMark = true;
    // A lone continuation byte, a truncated sequence and an overlong one.
    ScriptedStep badBytes{200, {}, P::textReply(u"a<1>b<2>c<3>d"_s)};
    // A QString is encoded as valid UTF-8, so the broken bytes cannot be written in the reply's
    // text. The marks <1>, <2> and <3> are put there instead and exchanged for the raw bytes in
    // what is sent. Both clients must then show the same text for them.
    badBytes.byteReplacements = {{"<1>", "\x80"}, {"<2>", "\xE2\x82"}, {"<3>", "\xC0\xAF"}};
    // The connection closed as soon as the request is read, with no answer.
    ScriptedStep closed;
    closed.closeBeforeHeaders = true;
    // A proxy's error page, and a network's sign-in page sent with 200.
    ScriptedStep proxyPage{502, "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>", {}};
    proxyPage.contentType = "text/html";
    proxyPage.headers = {{"retry-after", "0"}};
    // The status is 200, so only the content type and the body tell this page from a stream.
    ScriptedStep signInPage{200, "<!DOCTYPE html><html><head><title>Hotel WiFi</title></head><body>Room</body></html>", {}};
    signInPage.contentType = "text/html";
    ScriptedStep jsonMessage{200, R"({"error":{"message":"Model not available","type":"invalid_request"}})", {}};
    jsonMessage.contentType = "application/json";
    // A scenario needs at least as many steps as the clients send requests, because an emptied
    // queue answers with a status of 500. The one that closes the connection each time therefore
    // lists six steps, though three sends are expected. Scenarios whose error wording differs
    // between the clients end in `false`, which leaves only the place of the error to compare.
    return {
        {"plain turn", {answer}},
        {"provider metadata",
         {{200, {}, withFinish({P::part("stream-start", {{"warnings"_L1, QJsonArray()}}),
                                P::part("reasoning-start", {{"id"_L1, u"r1"_s}, {"providerMetadata"_L1, meta("anthropic", {{"signature"_L1, u"sig-0"_s}})}}),
                                P::part("reasoning-delta", {{"id"_L1, u"r1"_s}, {"delta"_L1, u"Thinking."_s}}),
                                P::part("reasoning-end", {{"id"_L1, u"r1"_s}, {"providerMetadata"_L1, meta("anthropic", {{"signature"_L1, u"sig-1"_s}})}}),
                                P::part("reasoning-start", {{"id"_L1, u"r2"_s}, {"providerMetadata"_L1, meta("anthropic", {{"redactedData"_L1, u"opaque"_s}})}}),
                                P::part("reasoning-end", {{"id"_L1, u"r2"_s}}),
                                P::part("text-start", {{"id"_L1, u"t1"_s}, {"providerMetadata"_L1, meta("gateway", {{"routing"_L1, u"a"_s}})}}),
                                P::part("text-delta", {{"id"_L1, u"t1"_s}, {"delta"_L1, u"Looking."_s}}),
                                P::part("text-end", {{"id"_L1, u"t1"_s}}),
                                P::part("tool-input-start", {{"id"_L1, u"c1"_s}, {"toolName"_L1, u"listTabs"_s}}),
                                P::part("tool-input-delta", {{"id"_L1, u"c1"_s}, {"delta"_L1, u"{}"_s}}),
                                P::part("tool-input-end", {{"id"_L1, u"c1"_s}}),
                                P::part("tool-call", [&] {
                                    // Works on a copy, as listTabsCall is shared by other
                                    // scenarios that must stay without metadata.
                                    QJsonObject call = listTabsCall;
                                    call.insert("providerMetadata"_L1, meta("anthropic", {{"caller"_L1, u"direct"_s}}));
                                    return call;
                                }())},
                               "tool-calls")},
          answer}},
        {"malformed input",
         {{200, {}, withFinish({P::part("tool-call", {{"toolCallId"_L1, u"c1"_s}, {"toolName"_L1, u"listTabs"_s}, {"input"_L1, u"{not json"_s}})},
                               "tool-calls")},
          answer}},
        {"stop with tool calls", {{200, {}, withFinish({P::part("tool-call", listTabsCall)}, "stop")}, answer}},
        {"429 then success", {rateLimited, answer}},
        {"500 then success", {serverError, answer}},
        {"interleaved text ids",
         {{200, {}, withFinish({P::part("text-start", {{"id"_L1, u"a"_s}}),
                                P::part("text-start", {{"id"_L1, u"b"_s}}),
                                P::part("text-delta", {{"id"_L1, u"a"_s}, {"delta"_L1, u"A1 "_s}}),
                                P::part("reasoning-start", {{"id"_L1, u"a"_s}}),
                                P::part("text-delta", {{"id"_L1, u"b"_s}, {"delta"_L1, u"B1 "_s}}),
                                P::part("reasoning-delta", {{"id"_L1, u"a"_s}, {"delta"_L1, u"R"_s}}),
                                P::part("text-delta", {{"id"_L1, u"a"_s}, {"delta"_L1, u"A2"_s}}),
                                P::part("text-end", {{"id"_L1, u"a"_s}}),
                                P::part("text-delta", {{"id"_L1, u"b"_s}, {"delta"_L1, u"B2"_s}}),
                                P::part("text-end", {{"id"_L1, u"b"_s}}),
                                P::part("reasoning-end", {{"id"_L1, u"a"_s}}),
                                P::part("tool-call", listTabsCall)},
                               "tool-calls")},
          answer}},
        {"deltas and ends of runs never started",
         {{200, {}, withFinish({P::part("text-start", {{"id"_L1, u"t1"_s}}),
                                P::part("text-delta", {{"id"_L1, u"t1"_s}, {"delta"_L1, u"Known. "_s}}),
                                P::part("text-delta", {{"id"_L1, u"ghost"_s}, {"delta"_L1, u"Lost. "_s}}),
                                P::part("reasoning-delta", {{"id"_L1, u"r-ghost"_s}, {"delta"_L1, u"Hidden."_s}}),
                                P::part("text-delta", {{"id"_L1, u"t1"_s}, {"delta"_L1, u"Still here."_s}}),
                                P::part("text-end", {{"id"_L1, u"t1"_s}}),
                                P::part("text-delta", {{"id"_L1, u"t1"_s}, {"delta"_L1, u"After its end."_s}}),
                                P::part("text-end", {{"id"_L1, u"t-ghost"_s}}),
                                P::part("reasoning-end", {{"id"_L1, u"r-ghost"_s}}),
                                P::part("tool-call", listTabsCall)},
                               "tool-calls")},
          answer}},
        // Three sends, then the error: the reference client names its retry
        // ("Failed after 3 attempts"), ours says the gateway was not reached.
        {"connection closed before any header, every time", {closed, closed, closed, closed, closed, closed}, false},
        {"connection closed before any header, then an answer", {closed, closed, answer}},
        {"leading byte-order mark", {marked}},
        // Both tell the page apart from a stream; the reference client words
        // the first "Invalid error response format", the second and the
        // message in JSON "No output generated", ours give the page's title
        // and the message.
        {"a proxy's error page, every time", {proxyPage, proxyPage, proxyPage, proxyPage}, false},
        {"a sign-in page instead of the stream", {signInPage, answer}, false},
        {"a message in JSON instead of the stream", {jsonMessage, answer}, false},
        {"bytes that are not UTF-8 inside a delta", {badBytes}},
    };
}

TEST_F(ReferenceClient, EveryScenarioSendsTheSameStepsAndYieldsTheSamePartsAsTheSdk) {
    const std::vector<Scenario> scenarios = differentialScenarios();
    // Each scenario is served under its own path, so one reference run can go
    // through all of them and every request is told apart.
    std::vector<std::deque<ScriptedStep>> queues(scenarios.size());
    // Replaces the fixture's script for this test. It refers to the local queues, so requests must
    // be served while the test's body is still running.
    gateway.fallback = [&](const RecordedRequest& request) {
        // Takes the digits between "/s" and the next slash: in "/s12/api" that slash is at
        // position 4, so two characters from position 2 give 12.
        const qsizetype index = request.path.mid(2, request.path.indexOf('/', 1) - 2).toLongLong();
        std::deque<ScriptedStep>& queue = queues.at(std::size_t(index));
        if (queue.empty())
            return ScriptedStep{500, R"({"error":{"message":"the script ran out"}})", {}};
        // Copied before the pop, which destroys the element that front() refers to.
        ScriptedStep step = queue.front();
        queue.pop_front();
        return step;
    };
    const auto base = [&](std::size_t index) { return QUrl(gateway.baseURL().toString() + u"/s"_s + QString::number(index)); };
    const auto requestsOf = [&](std::size_t index) {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : gateway.requests) {
            // The closing slash belongs to the prefix: without it, "/s1" would also match the
            // requests of scenario 12.
            if (request.path.startsWith("/s" + QByteArray::number(qulonglong(index)) + "/"))
                found.append(request);
        }
        return found;
    };

    std::vector<QList<QJsonObject>> ourParts;
    std::vector<QList<RecordedRequest>> ourRequests;
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        // The queue is filled here for our run and once more for the reference, since serving a
        // step removes it.
        queues[i] = {scenarios[i].steps.begin(), scenarios[i].steps.end()};
        ourParts.push_back(runOurs(base(i)));
        // Our requests must be collected before the list is cleared below. After that the same
        // lookup finds only those of the reference.
        ourRequests.push_back(requestsOf(i));
    }
    gateway.requests.clear();
    QJsonArray conversations;
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        queues[i] = {scenarios[i].steps.begin(), scenarios[i].steps.end()};
        conversations.append(conversation(base(i), u"tok-ref"_s));
    }
    std::vector<QList<QJsonObject>> theirParts(scenarios.size());
    // One process runs all the conversations, and each line it prints carries the index of its
    // own, by which the lines are sorted back while keeping their order. comparableParts later
    // removes that member, as our lines do not have it.
    for (const QJsonObject& line : runReferenceFile(QJsonObject{{"conversations"_L1, conversations}}))
        theirParts.at(std::size_t(line.value("conversation"_L1).toInt())).append(line);

    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        SCOPED_TRACE(scenarios[i].name);
        const QList<RecordedRequest> theirRequests = requestsOf(i);
        // Every scenario is checked, whatever an earlier one showed.
        EXPECT_EQ(ourRequests[i].size(), theirRequests.size());
        // The counts may differ, which the line above reports without stopping the test, so the
        // loop goes only as far as the shorter list and the requests they have in common are still
        // compared.
        for (qsizetype r = 0; r < std::min(ourRequests[i].size(), theirRequests.size()); ++r) {
            SCOPED_TRACE("request " + std::to_string(r + 1));
            // Full bodies are compared, except that error results are reduced to their gist,
            // because each client sends the model its own wording. This is how the second request
            // of the malformed input scenario can match.
            EXPECT_EQ(encodeJson(comparableBody(ourRequests[i].at(r).json())), encodeJson(comparableBody(theirRequests.at(r).json())));
            expectSameHeaders(ourRequests[i].at(r), theirRequests.at(r));
        }
        // Both sides get the same treatment with the same flag. The joined lists in the failure
        // message show the two streams whole, so that the first part that differs can be found in
        // its context.
        const QStringList ours = comparableParts(ourParts[i], scenarios[i].errorsAlike);
        const QStringList theirs = comparableParts(theirParts[i], scenarios[i].errorsAlike);
        EXPECT_EQ(ours, theirs) << "ours:\n" << ours.join(u"\n"_s).toStdString() << "\ntheirs:\n"
                                << theirs.join(u"\n"_s).toStdString();
    }
}

}  // namespace
}  // namespace orvel::agent::test

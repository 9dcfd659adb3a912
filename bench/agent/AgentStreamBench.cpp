// How fast streamed replies are read and folded into live chat parts, and
// whether that rate holds as the reply grows.
//
// BM_ClientAndFold: a recorded-style stream of 10,000 gateway parts
// (reasoning, text and tool input deltas in several runs) served from loopback
// in one response, read by the gateway client and folded. Reports parts per
// second.
//
// BM_FoldReply/<kind>/<deltas>: one reply of text deltas (kind 0) or tool
// input deltas (kind 1), 10 characters each, short (1,000), long (32,000) and
// very long (128,000, ours only),
// read by our client, folded and published to a stream state and a consumer
// that keeps the list as the thread store does. BM_ReferenceReply reads the
// same replies through the reference client (Node, installed by
// setup/npm/agent-reference.sh) in the same run. Both report
// deltas_per_second; a fold that is linear in the reply keeps the long
// replies' rate close to the short ones'.

#include "OrvelBramil/Agent/GatewayModelClient.h"
#include "OrvelBramil/Agent/StreamFold.h"
#include "OrvelBramil/Foundation/Json.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {

using namespace Qt::StringLiterals;
using namespace orvel;
using namespace orvel::agent;

constexpr int kParts = 10000;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "AgentStreamBench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

QByteArray event(const QJsonObject& part) {
    return "data: " + encodeJson(part) + "\n\n";
}

QByteArray finishEvent() {
    const QJsonObject usage{{"inputTokens"_L1, QJsonObject{{"total"_L1, 1}}}, {"outputTokens"_L1, QJsonObject{{"total"_L1, 1}}}};
    return event(QJsonObject{{"type"_L1, u"finish"_s},
                             {"finishReason"_L1, QJsonObject{{"unified"_L1, u"stop"_s}, {"raw"_L1, u"stop"_s}}},
                             {"usage"_L1, usage}});
}

QByteArray recordedStream() {
    QByteArray body = event(QJsonObject{{"type"_L1, u"stream-start"_s}});
    int written = 1;
    int run = 0;
    while (written < kParts - 1) {
        const QString id = u"r"_s + QString::number(run);
        const int kind = run % 3;
        for (int i = 0; i < 200 && written < kParts - 1; ++i, ++written) {
            // Each run begins with its start part, as a gateway sends it.
            if (i == 0 && kind < 2)
                body += event(QJsonObject{{"type"_L1, kind == 0 ? u"reasoning-start"_s : u"text-start"_s}, {"id"_L1, id}});
            else if (kind == 0)
                body += event(QJsonObject{{"type"_L1, u"reasoning-delta"_s}, {"id"_L1, id}, {"delta"_L1, u"think "_s}});
            else if (kind == 1)
                body += event(QJsonObject{{"type"_L1, u"text-delta"_s}, {"id"_L1, id}, {"delta"_L1, u"word é/ "_s}});
            else if (i == 0)
                body += event(QJsonObject{{"type"_L1, u"tool-input-start"_s}, {"id"_L1, id}, {"toolName"_L1, u"editEditor"_s}});
            else
                body += event(QJsonObject{{"type"_L1, u"tool-input-delta"_s}, {"id"_L1, id}, {"delta"_L1, u"{\"t\":"_s}});
        }
        ++run;
    }
    return body + finishEvent();
}

// One reply of `deltas` deltas of ten characters: text, or a tool's input.
QByteArray replyStream(bool toolInput, int deltas) {
    QByteArray body = event(QJsonObject{{"type"_L1, u"stream-start"_s}, {"warnings"_L1, QJsonArray()}});
    const QString id = u"run-1"_s;
    const QString start = toolInput ? u"tool-input-start"_s : u"text-start"_s;
    const QString delta = toolInput ? u"tool-input-delta"_s : u"text-delta"_s;
    const QString end = toolInput ? u"tool-input-end"_s : u"text-end"_s;
    QJsonObject startPart{{"type"_L1, start}, {"id"_L1, id}};
    if (toolInput)
        startPart.insert("toolName"_L1, u"editEditor"_s);
    body += event(startPart);
    for (int i = 0; i < deltas; ++i)
        body += event(QJsonObject{{"type"_L1, delta}, {"id"_L1, id}, {"delta"_L1, u"word word "_s}});
    body += event(QJsonObject{{"type"_L1, end}, {"id"_L1, id}});
    return body + finishEvent();
}

// Answers every request on loopback with the same event stream.
class StreamServer {
public:
    explicit StreamServer(const QByteArray& body)
        : response_("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                *request += socket->readAll();
                const qsizetype headEnd = request->indexOf("\r\n\r\n");
                if (headEnd < 0)
                    return;
                const qsizetype length = contentLength(request->left(headEnd));
                if (request->size() < headEnd + 4 + length)
                    return;
                socket->write(response_);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    QUrl accountBase() const { return QUrl(u"http://127.0.0.1:"_s + QString::number(server_.serverPort())); }

private:
    static qsizetype contentLength(const QByteArray& head) {
        for (const QByteArray& line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                return line.mid(15).trimmed().toLongLong();
        }
        return 0;
    }
    QByteArray response_;
    QTcpServer server_;
};

// One read of the reply by our client, folded into a turn's state and
// published, paced as a turn paces it, to `tail` and a consumer that keeps
// the list. Returns the deltas.
qint64 readAndFold(QNetworkAccessManager& network, const StreamServer& server, StreamTail& tail, quint64 generation) {
    AgentTurnState turn;
    ChatParts kept;
    LiveReplySink sink{&tail, generation, [&](const ChatParts& parts) {
                           kept = parts;
                           tail.applyParts(parts, generation);
                       }};
    PublicationPacer pacer(kLivePublicationInterval, [&] { publishPendingParts(turn, sink); });
    sink.requestPublication = [&] { pacer.request(); };
    qint64 deltas = 0;
    bool ended = false;
    GatewayCall call;
    call.gatewayBase = gatewayBaseURL(server.accountBase());
    call.apiKey = u"k"_s;
    call.modelID = u"m"_s;
    GatewayModelClient client(network, std::move(call), [&](const StreamPart& part) {
        if (part.kind == StreamPart::Kind::TextDelta || part.kind == StreamPart::Kind::ReasoningDelta ||
            part.kind == StreamPart::Kind::ToolInputDelta)
            ++deltas;
        applyStreamPart(turn, part, sink);
        if (part.kind == StreamPart::Kind::Finish || part.kind == StreamPart::Kind::Error ||
            part.kind == StreamPart::Kind::Abort)
            ended = true;
    });
    client.start();
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    publishPendingParts(turn, sink);
    benchmark::DoNotOptimize(kept.size());
    return deltas;
}

StreamTail& benchTail(quint64& generation) {
    static StreamTail* tail = new StreamTail();
    static quint64 current = 0;
    if (current == 0) {
        tail->start([](quint64 g, TurnTask) { current = g; });
        while (current == 0)
            QCoreApplication::processEvents();
    }
    generation = current;
    return *tail;
}

void BM_ClientAndFold(benchmark::State& state) {
    ensureApplication();
    StreamServer server(recordedStream());
    QNetworkAccessManager network;
    quint64 generation = 0;
    StreamTail& tail = benchTail(generation);
    qint64 parts = 0;
    for (auto _ : state)
        parts += readAndFold(network, server, tail, generation) + 2;
    state.counters["parts_per_second"] = benchmark::Counter(double(parts), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClientAndFold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FoldReply(benchmark::State& state) {
    ensureApplication();
    StreamServer server(replyStream(state.range(0) == 1, int(state.range(1))));
    QNetworkAccessManager network;
    quint64 generation = 0;
    StreamTail& tail = benchTail(generation);
    qint64 deltas = 0;
    for (auto _ : state)
        deltas += readAndFold(network, server, tail, generation);
    state.counters["deltas_per_second"] = benchmark::Counter(double(deltas), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FoldReply)
    ->ArgNames({"toolInput", "deltas"})
    ->ArgsProduct({{0, 1}, {1000, 32000, 128000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same replies through the reference client: each iteration is one read,
// timed by the client itself from its call to its finish part.
void BM_ReferenceReply(benchmark::State& state) {
    ensureApplication();
    const QString dir = QStringLiteral(OB_AGENT_REFERENCE_DIR);
    const QString node = dir + QStringLiteral(OB_NPM_SET_NODE);
    if (!QFileInfo(node).isExecutable()) {
        state.SkipWithError("the reference client is not installed; run setup/npm/agent-reference.sh");
        return;
    }
    StreamServer server(replyStream(state.range(0) == 1, int(state.range(1))));
    // The script is run from the installed folder so that it finds its packages.
    const QString script = dir + u"/fold-bench.mjs"_s;
    QFile::remove(script);
    QFile::copy(QStringLiteral(OB_AGENT_REFERENCE_SCRIPTS "/fold-bench.mjs"), script);
    qint64 deltas = 0;
    for (auto _ : state) {
        QProcess process;
        process.setWorkingDirectory(dir);
        // Three reads in one process; the last is timed, once the first has
        // loaded and compiled what the client needs.
        process.start(node, {script, gatewayBaseURL(server.accountBase()).toString(), u"3"_s});
        while (process.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        const auto result = parseJson(process.readAllStandardOutput().trimmed());
        const QJsonObject run = result ? result->toObject().value("runs"_L1).toArray().last().toObject() : QJsonObject();
        if (run.isEmpty()) {
            state.SkipWithError(process.readAllStandardError().constData());
            return;
        }
        state.SetIterationTime(run.value("ms"_L1).toDouble() / 1000.0);
        deltas += run.value("deltas"_L1).toInteger();
    }
    state.counters["deltas_per_second"] = benchmark::Counter(double(deltas), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceReply)
    ->ArgNames({"toolInput", "deltas"})
    ->ArgsProduct({{0, 1}, {1000, 32000}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

// A recorded-style stream of 10,000 gateway parts (reasoning, text and tool
// input deltas in several runs) served from loopback in one response, read by
// the gateway client and folded into live chat parts. Reports parts per second.

#include "OrvelBramil/Agent/GatewayModelClient.h"
#include "OrvelBramil/Agent/StreamFold.h"
#include "OrvelBramil/Foundation/Json.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

using namespace Qt::StringLiterals;
using namespace orvel;
using namespace orvel::agent;

constexpr int kParts = 10000;

QByteArray event(const QJsonObject& part) {
    return "data: " + encodeJson(part) + "\n\n";
}

QByteArray recordedStream() {
    QByteArray body = event(QJsonObject{{"type"_L1, u"stream-start"_s}});
    int written = 1;
    int run = 0;
    while (written < kParts - 1) {
        const QString id = u"r"_s + QString::number(run);
        const int kind = run % 3;
        for (int i = 0; i < 200 && written < kParts - 1; ++i, ++written) {
            if (kind == 0)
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
    body += event(QJsonObject{{"type"_L1, u"finish"_s}, {"finishReason"_L1, QJsonObject{{"unified"_L1, u"stop"_s}}}});
    return body;
}

void BM_ClientAndFold(benchmark::State& state) {
    int argc = 1;
    char name[] = "AgentStreamBench";
    char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;

    const QByteArray body = recordedStream();
    const QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\nContent-Length: " +
                                QByteArray::number(body.size()) + "\r\n\r\n" + body;
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &response] {
            socket->readAll();
            socket->write(response);
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    QNetworkAccessManager network;
    StreamTail tail;
    quint64 generation = 0;
    tail.start([&](quint64 g, TurnTask) { generation = g; });
    QCoreApplication::processEvents();

    qint64 parts = 0;
    for (auto _ : state) {
        AgentTurnState turn;
        LiveReplySink sink{&tail, generation, [](const ChatParts& p) { benchmark::DoNotOptimize(p.size()); }};
        bool ended = false;
        GatewayCall call;
        call.gatewayBase = gatewayBaseURL(QUrl(u"http://127.0.0.1:"_s + QString::number(server.serverPort())));
        call.apiKey = u"k"_s;
        call.modelID = u"m"_s;
        GatewayModelClient client(network, std::move(call), [&](const StreamPart& part) {
            ++parts;
            applyStreamPart(turn, part, sink);
            if (part.kind == StreamPart::Kind::Finish || part.kind == StreamPart::Kind::Error ||
                part.kind == StreamPart::Kind::Abort)
                ended = true;
        });
        client.start();
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    state.counters["parts_per_second"] = benchmark::Counter(double(parts), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ClientAndFold)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

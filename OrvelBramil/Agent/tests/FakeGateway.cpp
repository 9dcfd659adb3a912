/*
 * Runs an HTTP server on the loopback interface, plain or over TLS, that records each request and
 * plays back a prepared answer. Bytes gather per socket until a request is whole; it is then
 * recorded and answered from the script, else by the fallback, else with a short text reply.
 * Normal answers are event streams in chunked encoding, one JSON part per event. A step can
 * instead fail, drop the connection, misbehave on purpose, or stop midway until release() sends
 * the rest.
 */
#include "FakeGateway.h"

#include "OrvelBramil/Foundation/Json.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>

namespace orvel::agent::test {

using namespace Qt::StringLiterals;

// Stored names are already lower case from onReadable(), so lowering the argument makes the lookup
// ignore case. With repeated headers the first one wins.
std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key == name.toLower())
            return value;
    }
    return std::nullopt;
}

// A body that does not parse, or is not an object, reads as an empty object, the same as a body of
// {}.
QJsonObject RecordedRequest::json() const {
    const auto parsed = parseJson(body);
    return parsed ? parsed->toObject() : QJsonObject();
}

FakeGateway::FakeGateway(Transport transport) : transport_(transport) {
    if (transport == Transport::Tls) {
        auto* server = new QSslServer;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(certificate());
        QFile key(QStringLiteral(OB_TEST_DATA_DIR "/tls/gateway-key.pem"));
        key.open(QIODevice::ReadOnly);
        config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(config);
        server_.reset(server);
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    // Port 0 lets the system pick a free port, so several gateways can run side by side; baseURL()
    // reads the chosen one back.
    server_->listen(QHostAddress::LocalHost, 0);
    // A TLS connection is pending once its handshake is done.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &FakeGateway::onConnection);
}

QList<QSslCertificate> FakeGateway::certificate() {
    return QSslCertificate::fromPath(QStringLiteral(OB_TEST_DATA_DIR "/tls/gateway-cert.pem"));
}

FakeGateway::~FakeGateway() {
    // The sockets are the server's children: destroyed with it after the
    // members declared below it, their endings would reach a gone buffers_.
    server_.reset();
}

QUrl FakeGateway::baseURL() const {
    if (transport_ == Transport::Tls)
        return QUrl(u"https://localhost:"_s + QString::number(server_->serverPort()));
    return QUrl(u"http://127.0.0.1:"_s + QString::number(server_->serverPort()));
}

// Sets the type last, so it replaces a type already present in the fields.
QJsonObject FakeGateway::part(const char* type, QJsonObject fields) {
    fields.insert("type"_L1, QString::fromLatin1(type));
    return fields;
}

QJsonObject FakeGateway::finish(const char* unified, const char* raw) {
    const QJsonObject usage{
        {"inputTokens"_L1, QJsonObject{{"total"_L1, 12}, {"noCache"_L1, 12}, {"cacheRead"_L1, 0}, {"cacheWrite"_L1, 0}}},
        {"outputTokens"_L1, QJsonObject{{"total"_L1, 5}, {"text"_L1, 5}, {"reasoning"_L1, 0}}}};
    return part("finish", {{"finishReason"_L1, QJsonObject{{"unified"_L1, QString::fromLatin1(unified)}, {"raw"_L1, QString::fromLatin1(raw)}}},
                           {"usage"_L1, usage}});
}

// The parameter hides the static finish() here, hence the qualified call at the end. The list has
// five parts, which matters to steps that hold after a given number.
QList<QJsonObject> FakeGateway::textReply(const QString& text, const char* finish) {
    return {part("stream-start", {{"warnings"_L1, QJsonArray()}}),
            part("text-start", {{"id"_L1, u"t1"_s}}),
            part("text-delta", {{"id"_L1, u"t1"_s}, {"delta"_L1, text}}),
            part("text-end", {{"id"_L1, u"t1"_s}}),
            FakeGateway::finish(finish, finish)};
}

// The input goes out twice, as one streamed delta and whole in the tool-call part, with the same
// id tying the parts together.
QList<QJsonObject> FakeGateway::toolCallReply(const QString& id, const QString& toolName, const QString& input) {
    return {part("stream-start", {{"warnings"_L1, QJsonArray()}}),
            part("tool-input-start", {{"id"_L1, id}, {"toolName"_L1, toolName}}),
            part("tool-input-delta", {{"id"_L1, id}, {"delta"_L1, input}}),
            part("tool-input-end", {{"id"_L1, id}}),
            part("tool-call", {{"toolCallId"_L1, id}, {"toolName"_L1, toolName}, {"input"_L1, input}}),
            FakeGateway::finish("tool-calls", "tool_use")};
}

void FakeGateway::onConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Drops the bytes kept for a socket once it is gone, so a later socket at the same address
        // starts with an empty buffer.
        connect(socket, &QObject::destroyed, this, [this, socket] { buffers_.remove(socket); });
    }
}

void FakeGateway::onReadable(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    // The request may arrive in several reads. Until the head and then the body are complete, the
    // bytes stay in the buffer and the head is parsed again on the next read.
    if (headEnd < 0)
        return;
    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        QByteArray value = line.mid(colon + 1);
        if (value.startsWith(' '))
            value = value.mid(1);
        const QByteArray name = line.left(colon).toLower();
        request.headers.append({name, value});
        if (name == "content-length")
            length = value.trimmed().toLongLong();
    }
    // The 4 is the blank line after the head. With headEnd at 36 and a Content-Length of 2, the
    // body starts at 40 and 42 bytes are needed. Without a Content-Length the request is complete
    // as soon as its head is.
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    buffer.remove(0, headEnd + 4 + length);
    // Recorded before answering, so a client that has its reply can already be matched with its
    // request.
    requests.append(request);
    answer(socket, request);
}

// Earlier checks win: a hostile step ignores its other settings, and a raw answer ignores status,
// headers and parts.
void FakeGateway::answer(QTcpSocket* socket, const RecordedRequest& request) {
    ScriptedStep step;
    if (!script.empty()) {
        step = script.front();
        script.pop_front();
    } else if (fallback) {
        step = fallback(request);
    } else {
        step.parts = textReply(u"ok"_s);
    }
    // Kept as a member because release() writes held events after this step has gone out of scope.
    byteReplacements_ = step.byteReplacements;
    if (step.hostile != Hostile::None) {
        answerHostile(socket, step.hostile);
        return;
    }
    if (!step.rawAnswer.isEmpty()) {
        socket->write(step.rawAnswer);
        socket->disconnectFromHost();
        return;
    }
    if (step.closeBeforeHeaders) {
        socket->disconnectFromHost();
        return;
    }
    QByteArray extraHeaders;
    for (const auto& [name, value] : step.headers)
        extraHeaders += name + ": " + value + "\r\n";
    // Setting a content type forces this plain answer even for status 200, with errorBody as its
    // body and the parts unused.
    if (step.status < 200 || step.status >= 300 || !step.contentType.isEmpty()) {
        const QByteArray type = step.contentType.isEmpty() ? QByteArray("application/json") : step.contentType;
        socket->write("HTTP/1.1 " + QByteArray::number(step.status) + " Error\r\nContent-Type: " + type +
                      "\r\nConnection: close\r\n" + extraHeaders +
                      "Content-Length: " + QByteArray::number(step.errorBody.size()) + "\r\n\r\n" + step.errorBody);
        socket->disconnectFromHost();
        return;
    }
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                  "Connection: close\r\n" + extraHeaders + "Transfer-Encoding: chunked\r\n\r\n");
    // The mark travels as a chunk of its own, 3 bytes long, ahead of the first event.
    if (step.byteOrderMark)
        socket->write("3\r\n\xEF\xBB\xBF\r\n");
    QList<QJsonObject> parts = step.parts;
    // With five parts and a hold after 3, three go out now and two wait for release(). A hold
    // after 5 leaves nothing to wait for, so the stream ends normally. A held answer returns
    // before dropAfterParts is looked at.
    if (step.holdAfterParts > 0 && parts.size() > step.holdAfterParts) {
        for (int i = 0; i < step.holdAfterParts; ++i)
            writeEvent(socket, parts.takeFirst());
        socket->flush();
        held_ = socket;
        heldParts_ = parts;
        return;
    }
    for (const QJsonObject& part : parts)
        writeEvent(socket, part);
    // abort() discards unsent bytes, so flush() first pushes out what it can. The closing zero
    // chunk is missing, which lets the client tell a cut stream from a finished one.
    if (step.dropAfterParts) {
        socket->flush();
        socket->abort();
        return;
    }
    socket->write("0\r\n\r\n");
    socket->disconnectFromHost();
}

void FakeGateway::answerHostile(QTcpSocket* socket, Hostile hostile) {
    connect(socket, &QTcpSocket::disconnected, this, [this] { ++hostileClosed; });
    // Timers and write signals can still call this after the client has left, hence the state
    // check. hostileBytes counts what was handed to the socket, not what the client received.
    const auto send = [this, socket](const QByteArray& bytes) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->write(bytes);
        hostileBytes += bytes.size();
    };
    switch (hostile) {
    case Hostile::EndlessHead: {
        send("HTTP/1.1 200 OK\r\n");
        // More as the socket takes it, never more than a little ahead.
        const auto more = [socket, send] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 64 * 1024)
                send("X-Padding: " + QByteArray(1000, 'p') + "\r\n");
        };
        // Each write that drains triggers a refill, so the head grows as fast as the client reads
        // while about 64 KiB at most wait here.
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
        return;
    }
    case Hostile::SlowEndlessHead: {
        send("HTTP/1.1 200 OK\r\n");
        // 113 bytes every 20 ms keep the connection busy, so a timeout that restarts on each read
        // would not end it. The timer is the socket's child and stops with it.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [send] { send("X-Padding: " + QByteArray(100, 'p') + "\r\n"); });
        timer->start(20);
        return;
    }
    case Hostile::Silent:
        return;
    case Hostile::SilentAfterHead:
        send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
        return;
    case Hostile::EndlessChunkLine: {
        // Opens a chunk size line with an extension that never ends, so the client gets a full
        // head but no byte of body.
        send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n1;x=");
        const auto more = [socket, send] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 64 * 1024)
                send(QByteArray(1000, 'x'));
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
        return;
    }
    case Hostile::None:
        return;
    }
}

// Sends the parts a held step kept back, then the closing chunk, and does nothing if no answer was
// held.
void FakeGateway::release() {
    if (!held_)
        return;
    for (const QJsonObject& part : heldParts_)
        writeEvent(held_, part);
    held_->write("0\r\n\r\n");
    held_->disconnectFromHost();
    heldParts_.clear();
}

void FakeGateway::writeEvent(QTcpSocket* socket, const QJsonObject& part) {
    QByteArray event = "data: " + encodeJson(part) + "\n\n";
    // Replacements come before the size is taken, so the chunk length fits the changed bytes. The
    // size is in hex: an event of 10 bytes is announced as a.
    for (const auto& [from, to] : byteReplacements_)
        event.replace(from, to);
    socket->write(QByteArray::number(event.size(), 16) + "\r\n" + event + "\r\n");
}

}  // namespace orvel::agent::test

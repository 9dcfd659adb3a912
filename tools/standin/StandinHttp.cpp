/*
 * Answers one HTTP request per loopback connection. HttpServer collects what each socket sends in
 * pending_ until the head and the announced body are in, then passes the request and a responder
 * to the dispatcher; a socket missing from pending_ has had its request taken. The responder
 * replies in one go with send(), or through beginStream(), write() and finish(), and closing the
 * connection ends the exchange.
 */
#include "tools/standin/StandinHttp.h"

#include <QTcpServer>
#include <QUrl>

namespace orvel::standin {

namespace {

// Requests of a test fixture are small; anything larger is refused.
constexpr qsizetype kMaxRequestBytes = 8 * 1024 * 1024;

}  // namespace

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

void HttpResponder::send(int status, const QByteArray& body, const QByteArray& contentType,
                         const QList<QPair<QByteArray, QByteArray>>& headers) {
    // A second answer is dropped, so the first one to start wins.
    if (started_)
        return;
    QList<QPair<QByteArray, QByteArray>> all{{"Content-Length", QByteArray::number(body.size())}};
    if (!contentType.isEmpty())
        all.append({"Content-Type", contentType});
    all += headers;
    beginStream(status, all);
    write(body);
    finish();
}

void HttpResponder::beginStream(int status, const QList<QPair<QByteArray, QByteArray>>& headers) {
    if (started_)
        return;
    // Set even when the client has gone, so a later answer is ignored as well.
    started_ = true;
    status_ = status;
    if (!isOpen())
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket_->write(head);
}

void HttpResponder::write(const QByteArray& chunk) {
    // Bytes go out as given; chunk framing is the caller's part.
    if (isOpen() && !chunk.isEmpty())
        socket_->write(chunk);
}

void HttpResponder::watch(std::function<void()> written, std::function<void()> closed) {
    // Here closed runs inside this call, and written is never called.
    if (!isOpen()) {
        closed();
        return;
    }
    // With the socket as context, both callbacks and what they hold are released when it is
    // destroyed.
    QObject::connect(socket_, &QTcpSocket::bytesWritten, socket_, [written = std::move(written)] { written(); });
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_, std::move(closed));
}

void HttpResponder::finish() {
    // Queued bytes still go out before the connection closes, unlike with abort().
    if (isOpen())
        socket_->disconnectFromHost();
}

void HttpResponder::abortConnection() {
    if (socket_)
        socket_->abort();
}

HttpServer::HttpServer(HttpHandler dispatcher, QObject* parent)
    : QObject(parent), server_(new QTcpServer(this)), dispatcher_(std::move(dispatcher)) {
    connect(server_, &QTcpServer::newConnection, this, &HttpServer::accept);
}

bool HttpServer::listen(quint16 port) { return server_->listen(QHostAddress::LocalHost, port); }

quint16 HttpServer::port() const { return server_->serverPort(); }

QString HttpServer::errorString() const { return server_->errorString(); }

void HttpServer::accept() {
    // One signal can stand for several waiting connections.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // The entry has to exist before readFrom runs, which takes a missing one for an answered
        // request.
        pending_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            // Deferred, as the socket is still emitting the signal.
            socket->deleteLater();
        });
    }
}

void HttpServer::readFrom(QTcpSocket* socket) {
    auto it = pending_.find(socket);
    if (it == pending_.end()) {
        socket->readAll();  // one request per connection; the answer is under way
        return;
    }
    QByteArray& buffer = it.value();
    buffer += socket->readAll();
    // Counts head and body together, before Content-Length is looked at.
    if (buffer.size() > kMaxRequestBytes) {
        pending_.erase(it);
        HttpResponder(socket).send(413, R"({"error":"request too large"})");
        return;
    }
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    HttpRequest request;
    if (requestLine.size() >= 2) {
        request.method = requestLine[0];
        const QByteArray target = requestLine[1];
        const qsizetype question = target.indexOf('?');
        // Split before decoding, so an encoded question mark stays in the path: /a%3Fb?x=1 gives
        // path /a?b and query x=1, which is left encoded.
        request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
        request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = request.header("content-length").toLongLong();
    // With the blank line found at offset 100 and a length of 20, 124 bytes are needed; until then
    // each read parses the head again.
    if (buffer.size() - (headEnd + 4) < length)
        return;  // the rest of the body is still on its way
    request.body = buffer.mid(headEnd + 4, length);
    // Ends the life of buffer, so the body is copied out first; data arriving later is read and
    // dropped.
    pending_.erase(it);
    auto responder = std::make_shared<HttpResponder>(socket);
    if (request.method.isEmpty() || !request.path.startsWith(QLatin1Char('/'))) {
        responder->send(400, R"({"error":"malformed request"})");
        return;
    }
    dispatcher_(request, responder);
}

}  // namespace orvel::standin

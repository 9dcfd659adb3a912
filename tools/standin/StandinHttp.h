#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <functional>
#include <memory>

class QTcpServer;

namespace orvel::standin {

// One parsed HTTP/1.1 request. Header names are lower-case.
struct HttpRequest {
    QByteArray method;
    QString path;   // decoded path, without the query
    QString query;  // raw query text, may be empty
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
};

// The answer side of one exchange. Either send() once, or beginStream(),
// write() as often as needed and finish(). The connection closes afterwards
// (every answer carries "Connection: close"). Safe to keep after the client
// went away: writes then do nothing.
class HttpResponder {
public:
    explicit HttpResponder(QTcpSocket* socket) : socket_(socket) {}
    // `headers` are sent besides the length and the content type.
    void send(int status, const QByteArray& body, const QByteArray& contentType = "application/json",
              const QList<QPair<QByteArray, QByteArray>>& headers = {});
    void sendJson(int status, const QByteArray& json) { send(status, json, "application/json"); }
    void beginStream(int status, const QList<QPair<QByteArray, QByteArray>>& headers);
    void write(const QByteArray& chunk);
    void finish();
    // Drops the connection without a complete answer (a broken stream).
    void abortConnection();
    bool isOpen() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }
    int status() const { return status_; }
    // Bytes written but not yet handed to the kernel.
    qint64 pendingBytes() const { return socket_ ? socket_->bytesToWrite() : 0; }
    // `written` runs whenever written bytes left for the kernel, `closed` once
    // the connection went away (also after finish()). Main thread.
    void watch(std::function<void()> written, std::function<void()> closed);

private:
    QPointer<QTcpSocket> socket_;
    int status_ = 0;
    bool started_ = false;
};

using HttpHandler = std::function<void(const HttpRequest&, std::shared_ptr<HttpResponder>)>;

// A loopback-only HTTP server: reads one request per connection and hands it
// to the dispatcher. Main thread.
class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(HttpHandler dispatcher, QObject* parent = nullptr);
    // Binds 127.0.0.1 only; port 0 picks a free one. False when binding fails.
    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;

private:
    void accept();
    void readFrom(QTcpSocket* socket);

    QTcpServer* server_;
    HttpHandler dispatcher_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

QByteArray reasonPhrase(int status);

}  // namespace orvel::standin

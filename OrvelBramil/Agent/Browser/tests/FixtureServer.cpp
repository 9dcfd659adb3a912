/*
 * Serves canned pages over real local sockets, so tests can load them by ordinary URLs. A request
 * is matched first against the pages, then against the redirects, and falls back to a 404; the
 * connection closes after the answer. Everything runs from socket signals, so the Qt event loop
 * must be running.
 */
#include "FixtureServer.h"

#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace orvel::test {

FixtureServer::FixtureServer() {
    // Port 0 lets the system pick a free port, which url() reads back from the server.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void FixtureServer::addPage(const QString& path, QByteArray html) {
    pages_.insert(path, [html](int) { return html; });
}

void FixtureServer::addPage(const QString& path, Page page) { pages_.insert(path, std::move(page)); }

void FixtureServer::addRedirect(const QString& path) { redirects_.insert(path); }

QString FixtureServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void FixtureServer::answer(QTcpSocket* socket) {
    // Peeking leaves the bytes buffered, so a request head that arrives in pieces is seen whole on
    // a later readyRead.
    const QByteArray request = socket->peek(65536);
    if (!request.contains("\r\n\r\n"))
        return;
    socket->readAll();
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QUrl target(words.size() >= 2 ? QString::fromLatin1(words[1]) : QString());
    const QString path = target.path();
    QByteArray status = "404 Not Found";
    QByteArray body = "<html><head><title>Missing</title></head><body>Missing</body></html>";
    QByteArray location;
    if (const auto page = pages_.constFind(path); page != pages_.constEnd()) {
        status = "200 OK";
        // Counted per path and raised before the call, so a page's first request gets 1.
        body = (*page)(++requests_[path]);
    } else if (redirects_.contains(path)) {
        status = "302 Found";
        body = "<html><body>Moved</body></html>";
        location = "Location: " + QUrl(QUrlQuery(target).queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded)).toEncoded() + "\r\n";
    }
    socket->write("HTTP/1.1 " + status + "\r\n" + location +
                  "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n" +
                  "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Pending writes are still sent before the socket closes; its disconnected signal then deletes
    // it.
    socket->disconnectFromHost();
}

}  // namespace orvel::test

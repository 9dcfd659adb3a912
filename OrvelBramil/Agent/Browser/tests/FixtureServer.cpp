#include "FixtureServer.h"

#include <QTcpSocket>

namespace orvel::test {

FixtureServer::FixtureServer() {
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

QString FixtureServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void FixtureServer::answer(QTcpSocket* socket) {
    const QByteArray request = socket->peek(65536);
    if (!request.contains("\r\n\r\n"))
        return;
    socket->readAll();
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    QString path = words.size() >= 2 ? QString::fromLatin1(words[1]) : QString();
    path = path.left(path.indexOf(QLatin1Char('?')) < 0 ? path.size() : path.indexOf(QLatin1Char('?')));
    QByteArray status = "404 Not Found";
    QByteArray body = "<html><head><title>Missing</title></head><body>Missing</body></html>";
    if (const auto page = pages_.constFind(path); page != pages_.constEnd()) {
        status = "200 OK";
        body = (*page)(++requests_[path]);
    }
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n" +
                  "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

}  // namespace orvel::test

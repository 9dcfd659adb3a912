#include "OrvelBramil/AppShell/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace orvel {

namespace {
constexpr qint64 maximumMessageBytes = 64 * 1024;
}

QString SingleInstance::defaultServerName() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/orvel-bramil.socket");
    return QStringLiteral("orvel-bramil-%1").arg(getuid());
}

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)) {}

bool SingleInstance::forward(const QStringList& arguments, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    for (const QString& argument : arguments)
        message += argument.toUtf8().replace('\n', ' ') + '\n';
    if (message.isEmpty())
        message = "\n";  // a bare relaunch: just show a window
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen() {
    if (server_)
        return server_->isListening();
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName_)) {
        // Nobody answered forward(): the socket is a leftover.
        QLocalServer::removeServer(serverName_);
        if (!server_->listen(serverName_))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

bool SingleInstance::isListening() const { return server_ && server_->isListening(); }

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto deliver = [this, socket] {
            QByteArray all = socket->readAll();
            all = all.left(maximumMessageBytes);
            QStringList arguments;
            for (const QByteArray& line : all.split('\n'))
                if (!line.isEmpty())
                    arguments.append(QString::fromUtf8(line));
            emit argumentsReceived(arguments);
        };
        connect(socket, &QLocalSocket::disconnected, this, deliver);
        if (socket->state() == QLocalSocket::UnconnectedState)
            deliver();
    }
}

}  // namespace orvel

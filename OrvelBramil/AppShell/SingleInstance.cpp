#include "OrvelBramil/AppShell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvel {

namespace {

constexpr qint64 maximumMessageBytes = 64 * 1024;

QString lockFilePath(const QString& dataFolder) { return dataFolder + QStringLiteral("/.instance.lock"); }

// True when a server accepts connections under `name`.
bool someoneListens(const QString& name) {
    QLocalSocket probe;
    probe.connectToServer(name);
    const bool live = probe.waitForConnected(500);
    probe.abort();
    return live;
}

}  // namespace

QString SingleInstance::serverNameFor(const QString& dataFolder) {
    const QString canonical = QFileInfo(dataFolder).canonicalFilePath();
    const QByteArray digest = QCryptographicHash::hash((canonical.isEmpty() ? dataFolder : canonical).toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(16);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/orvel-bramil-%1.socket").arg(QString::fromLatin1(digest));
    return QStringLiteral("orvel-bramil-%1-%2").arg(getuid()).arg(QString::fromLatin1(digest));
}

SingleInstance::SingleInstance(QString dataFolder, QObject* parent)
    : QObject(parent), dataFolder_(std::move(dataFolder)), serverName_(serverNameFor(dataFolder_)) {}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool SingleInstance::tryLock() {
    if (lockFd_ >= 0)
        return true;
    // Close-on-exec: a shell the instance starts must not carry the lock on
    // after the instance has gone.
    const int fd = ::open(QFile::encodeName(lockFilePath(dataFolder_)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

SingleInstance::Role SingleInstance::start(const QStringList& arguments, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (tryLock()) {
            listen();
            return Role::primary;
        }
        // The holder listens right after taking the lock, before it reads
        // anything; until then (or while it is ending) nobody answers.
        if (forward(arguments, 1000))
            return Role::secondary;
        // No lock file can be made here: nothing can be shared, run alone.
        if (!QFileInfo::exists(lockFilePath(dataFolder_)))
            return Role::primary;
        if (deadline.hasExpired())
            return Role::failed;
        QThread::msleep(50);
    }
}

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
    // Only the holder of the lock listens, so a socket file here is a dead
    // instance's leftover, unless something still answers on it. The check
    // comes first: listening with access options renames a new socket over
    // whatever is at the name, a live socket included.
    if (someoneListens(serverName_))
        return false;
    QLocalServer::removeServer(serverName_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName_))
        return false;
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

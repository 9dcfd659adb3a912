#include "OrvelBramil/AppShell/SingleInstance.h"

#include "OrvelBramil/Foundation/SystemPath.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

SingleInstance::LockAttempt SingleInstance::tryLock() {
    if (lockFd_ >= 0)
        return LockAttempt::taken;
    const QByteArray path = systemPath(lockFilePath(dataFolder_));
    // A few rounds: a launch beside this one may replace what is at the path
    // between the steps below.
    for (int round = 0; round < 8; ++round) {
        struct stat atPath {};
        if (::lstat(path.constData(), &atPath) == 0 && !S_ISREG(atPath.st_mode)) {
            // A link (dangling or not), a folder, a FIFO, a socket or a device
            // is never opened: it could lead elsewhere, wait or act. It gives
            // way to a regular file, or two launches would both run.
            switch (replaceNonRegularLock(path)) {
            case Replacement::replaced: continue;
            case Replacement::busy: return LockAttempt::held;
            case Replacement::impossible: return LockAttempt::unavailable;
            }
        }
        // Close-on-exec: a shell the instance starts must not carry the lock
        // on after the instance has gone. Without following a link or waiting
        // on a FIFO, should one have been put there since the look above.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        if (fd < 0) {
            if (errno == EINTR || errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == EOPNOTSUPP)
                continue;
            // Nothing there and nothing can be made (a read-only folder):
            // nothing can be shared, run alone. A file that is there but
            // cannot be opened belongs to a holder that does not answer.
            return ::lstat(path.constData(), &atPath) != 0 && errno == ENOENT ? LockAttempt::unavailable
                                                                               : LockAttempt::held;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            continue;
        }
        int result;
        do {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            ::close(fd);
            return LockAttempt::held;
        }
        // The lock counts only on the file the path still names: one that was
        // replaced meanwhile is a file nobody else will ever look at.
        if (::lstat(path.constData(), &atPath) == 0 && atPath.st_dev == opened.st_dev && atPath.st_ino == opened.st_ino) {
            lockFd_ = fd;
            return LockAttempt::taken;
        }
        ::close(fd);
    }
    return LockAttempt::held;
}

SingleInstance::Replacement SingleInstance::replaceNonRegularLock(const QByteArray& path) const {
    // Launches replace one at a time, under a lock on the data folder itself,
    // so none removes a lock file another has just made. Held only for these
    // few calls; a launch that finds it taken tries again later.
    const int folder = ::open(systemPath(dataFolder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return Replacement::impossible;
    int result;
    do {
        result = ::flock(folder, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // On a file system without locks on folders the launch replaces alone.
    if (result != 0 && errno == EWOULDBLOCK) {
        ::close(folder);
        return Replacement::busy;
    }
    Replacement outcome = Replacement::replaced;
    struct stat atPath {};
    if (::lstat(path.constData(), &atPath) != 0 || S_ISREG(atPath.st_mode)) {
        // Gone, or another launch replaced it already.
    } else if (!S_ISDIR(atPath.st_mode)) {
        // A link is removed, never what it leads to.
        if (::unlink(path.constData()) != 0 && errno != ENOENT)
            outcome = Replacement::impossible;
    } else if (::rmdir(path.constData()) != 0 && errno != ENOENT) {
        // A folder with something in it is kept, under a name of its own.
        outcome = Replacement::impossible;
        for (int n = 1; n < 100; ++n) {
            QByteArray aside = path + ".moved-aside";
            if (n > 1)
                aside += '-' + QByteArray::number(n);
            struct stat taken {};
            if (::lstat(aside.constData(), &taken) == 0)
                continue;
            if (::rename(path.constData(), aside.constData()) == 0)
                outcome = Replacement::replaced;
            break;
        }
    }
    ::close(folder);
    return outcome;
}

SingleInstance::Role SingleInstance::start(const QStringList& arguments, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        switch (tryLock()) {
        case LockAttempt::taken: listen(); return Role::primary;
        // No lock file can be made here: nothing can be shared, run alone.
        case LockAttempt::unavailable: return Role::primary;
        case LockAttempt::held: break;
        }
        // The holder listens right after taking the lock, before it reads
        // anything; until then (or while it is ending) nobody answers.
        if (forward(arguments, 1000))
            return Role::secondary;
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

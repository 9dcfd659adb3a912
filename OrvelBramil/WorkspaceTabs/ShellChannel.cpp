#include "OrvelBramil/WorkspaceTabs/ShellChannel.h"

#include "OrvelBramil/Foundation/SystemPath.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvel {

namespace {

constexpr char kFolderPattern[] = "/orvel-shell-XXXXXX";
// The socket's name in its folder and the loop's key: random hexadecimal, so
// neither can be guessed.
constexpr int kSocketNameBytes = 12;
constexpr int kKeyBytes = 16;
// Connections of the shell's that may wait at once to give the key; an older
// one goes when another comes.
constexpr size_t kMaxUnproven = 4;

QByteArray randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return raw.toHex();
}

// A socket listening at `path`; -1 with errno set.
int listenAt(const QByteArray& path) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return -1;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0) {
        const int failure = errno;
        ::close(listener);
        errno = failure;
        return -1;
    }
    return listener;
}

}  // namespace

ShellChannel* ShellChannel::open(QString* error) {
    // The user's runtime folder, else the temporary one, else /tmp: the first
    // where a private folder can be made whose socket path fits an address.
    const QByteArray bases[] = {qgetenv("XDG_RUNTIME_DIR"), systemPath(QDir::tempPath()),
                                QByteArrayLiteral("/tmp")};
    int failure = ENAMETOOLONG;
    const QByteArray socketName = '/' + randomHex(kSocketNameBytes);
    for (const QByteArray& base : bases) {
        // The path goes to the shell as a line.
        if (!base.startsWith('/') || base.contains('\n') ||
            size_t(base.size()) + sizeof kFolderPattern + size_t(socketName.size()) >= sizeof(sockaddr_un::sun_path))
            continue;
        QByteArray folder = base + kFolderPattern;
        if (!::mkdtemp(folder.data())) {
            failure = errno;
            continue;
        }
        const QByteArray path = folder + socketName;
        const int listener = listenAt(path);
        if (listener < 0) {
            failure = errno;
            ::unlink(path.constData());
            ::rmdir(folder.constData());
            continue;
        }
        auto* channel = new ShellChannel;
        channel->folder_ = folder;
        channel->path_ = path;
        channel->listener_ = listener;
        channel->key_ = randomHex(kKeyBytes);
        return channel;
    }
    *error = QString::fromLocal8Bit(std::strerror(failure));
    return nullptr;
}

ShellChannel::~ShellChannel() {
    close();
    ::unlink(path_.constData());
    ::rmdir(folder_.constData());
}

void ShellChannel::closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A notifier may be the one whose signal is being handled: it goes later.
void ShellChannel::dropNotifier(QSocketNotifier*& notifier) {
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}

void ShellChannel::listen(pid_t shell, std::function<void()> connected) {
    shell_ = shell;
    onConnected_ = std::move(connected);
    incoming_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(incoming_, &QSocketNotifier::activated, this, [this] { acceptConnections(); });
}

void ShellChannel::acceptConnections() {
    std::vector<int> arrived;
    for (;;) {
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0 && errno == EINTR)
            continue;
        if (connection < 0)
            break;
        ucred peer {};
        socklen_t size = sizeof peer;
        const bool fromShell =
            ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid == shell_;
        // The loop waits on one connection at a time: a second one while the
        // first is unused is not the loop's.
        if (!fromShell || ready_ >= 0) {
            ::close(connection);
            continue;
        }
        if (unproven_.size() >= kMaxUnproven)
            dropUnproven(unproven_.front().fd);
        auto* notifier = new QSocketNotifier(connection, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, connection] { readKey(connection); });
        unproven_.push_back({connection, {}, notifier});
        arrived.push_back(connection);
    }
    // The key usually comes with the connection.
    for (const int connection : arrived)
        if (ready_ < 0)
            readKey(connection);
}

void ShellChannel::dropUnproven(int fd) {
    const auto it = std::find_if(unproven_.begin(), unproven_.end(), [fd](const Unproven& u) { return u.fd == fd; });
    if (it == unproven_.end())
        return;
    dropNotifier(it->notifier);
    ::close(it->fd);
    unproven_.erase(it);
}

void ShellChannel::readKey(int fd) {
    const auto it = std::find_if(unproven_.begin(), unproven_.end(), [fd](const Unproven& u) { return u.fd == fd; });
    if (it == unproven_.end())
        return;
    const qsizetype expected = key_.size() + 1;
    while (it->received.size() < expected) {
        char buffer[64];
        const size_t wanted = size_t(std::min<qsizetype>(expected - it->received.size(), qsizetype(sizeof buffer)));
        const ssize_t n = ::recv(fd, buffer, wanted, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0)
            return dropUnproven(fd);
        it->received.append(buffer, qsizetype(n));
    }
    if (it->received != key_ + '\n' || ready_ >= 0)
        return dropUnproven(fd);
    dropNotifier(it->notifier);
    unproven_.erase(it);
    // The loop proved itself: whatever else waits to prove itself is not it.
    while (!unproven_.empty())
        dropUnproven(unproven_.front().fd);
    ready_ = fd;
    if (!onConnected_)
        return;
    // A copy: the call may close the channel, which drops the callback.
    const std::function<void()> connected = onConnected_;
    connected();
}

std::vector<pid_t> ShellChannel::otherReadersOfReadyConnection() const {
    if (ready_ < 0)
        return {};
    std::vector<shellprocesses::SocketIdentity> loopEnd;
    if (const std::optional<shellprocesses::SocketIdentity> peer = shellprocesses::peerSocket(ready_))
        loopEnd.push_back(*peer);
    else
        loopEnd = shellprocesses::socketsHeldBy(shell_);
    return shellprocesses::descendantsHolding(shell_, loopEnd);
}

void ShellChannel::send(const QByteArray& line) {
    if (ready_ < 0)
        return;
    closeFd(command_);
    command_ = std::exchange(ready_, -1);
    unsent_ = line;
    dropNotifier(writable_);
    writable_ = new QSocketNotifier(command_, QSocketNotifier::Write, this);
    writable_->setEnabled(false);
    connect(writable_, &QSocketNotifier::activated, this, [this] { flush(); });
    flush();
}

void ShellChannel::flush() {
    while (!unsent_.isEmpty() && command_ >= 0) {
        const ssize_t n = ::send(command_, unsent_.constData(), size_t(unsent_.size()), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writable_->setEnabled(true);
            return;
        }
        if (n < 0) {
            // The connection is gone with the shell, or was closed early: the
            // rest cannot arrive, and the command is not taken whole.
            return;
        }
        unsent_.remove(0, qsizetype(n));
        if (unsent_.isEmpty())
            ::shutdown(command_, SHUT_WR);
    }
    if (writable_)
        writable_->setEnabled(false);
}

bool ShellChannel::commandWasTakenWhole() const {
    if (command_ < 0 || !unsent_.isEmpty())
        return false;
    // The loop reads the line and closes the connection before it runs the
    // command: the end of the stream, with nothing left unread (a socket
    // closed with bytes unread reports a reset instead) and no other holder
    // (the stream would still be open).
    char byte;
    ssize_t n;
    do {
        n = ::recv(command_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

void ShellChannel::retireCommandConnection() {
    dropNotifier(writable_);
    unsent_.clear();
    closeFd(command_);
}

void ShellChannel::close() {
    onConnected_ = nullptr;
    dropNotifier(incoming_);
    while (!unproven_.empty())
        dropUnproven(unproven_.front().fd);
    retireCommandConnection();
    closeFd(ready_);
    closeFd(listener_);
}

}  // namespace orvel

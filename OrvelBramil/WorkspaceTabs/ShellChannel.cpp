#include "OrvelBramil/WorkspaceTabs/ShellChannel.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvel {

namespace {

constexpr char kFolderPattern[] = "/orvel-shell-XXXXXX";
constexpr char kSocketName[] = "/commands";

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
    const QByteArray bases[] = {qgetenv("XDG_RUNTIME_DIR"), QFile::encodeName(QDir::tempPath()),
                                QByteArrayLiteral("/tmp")};
    int failure = ENAMETOOLONG;
    for (const QByteArray& base : bases) {
        if (!base.startsWith('/') ||
            size_t(base.size()) + sizeof kFolderPattern + sizeof kSocketName > sizeof(sockaddr_un::sun_path))
            continue;
        QByteArray folder = base + kFolderPattern;
        if (!::mkdtemp(folder.data())) {
            failure = errno;
            continue;
        }
        const QByteArray path = folder + kSocketName;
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
    bool arrived = false;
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
        ready_ = connection;
        arrived = true;
    }
    if (!arrived || !onConnected_)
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
    retireCommandConnection();
    closeFd(ready_);
    closeFd(listener_);
}

}  // namespace orvel

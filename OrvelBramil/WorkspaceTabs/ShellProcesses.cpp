/*
 * Reads process parentage, working folders and open sockets from /proc and the kernel's socket
 * diagnostics, and stops or ends whole process trees. Sockets are compared by device and inode, so
 * the one found behind a descriptor can be looked for among the descriptors of a root's
 * descendants. Tree control starts from one id: each pass over /proc stops the new members it
 * finds, and a pidfd kept per member, where there is one, ties later signals to the same process.
 * Each query reads the system afresh, so its answer may be out of date once returned.
 */
#include "OrvelBramil/WorkspaceTabs/ShellProcesses.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvel::shellprocesses {

namespace {

constexpr qint64 kFreezeLimitMs = 2000;

QByteArray procPath(pid_t pid, const char* entry) {
    return QByteArrayLiteral("/proc/") + QByteArray::number(pid) + '/' + entry;
}

// A small /proc file whole (they are generated at once, in one read).
std::optional<QByteArray> readProcFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[1024];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    // close() may overwrite errno, so the read's own error is kept and put back for the caller.
    const int readError = errno;
    ::close(fd);
    if (n < 0) {
        errno = readError;
        return std::nullopt;
    }
    return QByteArray(buffer, qsizetype(n));
}

struct StatLine {
    char state = 0;
    pid_t parent = 0;
};

// "pid (name) state parent …"; the name may itself hold ") ", so the fields
// are read after the last one.
std::optional<StatLine> statLine(pid_t pid) {
    const std::optional<QByteArray> text = readProcFile(procPath(pid, "stat"));
    if (!text)
        return std::nullopt;
    const qsizetype close = text->lastIndexOf(')');
    // After the last ")" come a space, the state, a space and the parent: in "42 (a) b) S 7" it
    // stands at index 8, the state at 10 and the parent at 12. A shorter text is refused before
    // at() is reached.
    if (close < 0 || close + 4 > text->size())
        return std::nullopt;
    StatLine line;
    line.state = text->at(close + 2);
    const char* begin = text->constData() + close + 4;
    const char* end = text->constData() + text->size();
    if (std::from_chars(begin, end, line.parent).ec != std::errc())
        return std::nullopt;
    return line;
}

// A stat line that cannot be read counts as gone. T and t are stopped, by a signal or a tracer; Z
// and X have ended.
bool isStoppedOrGone(pid_t pid) {
    const std::optional<StatLine> line = statLine(pid);
    return !line || line->state == 'T' || line->state == 't' || line->state == 'Z' || line->state == 'X';
}

// Every process with its parent, in one pass over /proc.
std::vector<std::pair<pid_t, pid_t>> processesWithParents() {
    std::vector<std::pair<pid_t, pid_t>> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        pid_t pid = 0;
        const char* name = entry->d_name;
        const char* end = name + std::char_traits<char>::length(name);
        // Names that are not digits to the end, such as "self", are skipped; a number too large
        // for pid_t leaves pid at 0 and is skipped too.
        if (std::from_chars(name, end, pid).ptr != end || pid <= 0)
            continue;
        if (const std::optional<StatLine> line = statLine(pid))
            found.emplace_back(pid, line->parent);
    }
    ::closedir(proc);
    return found;
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

void sendSignal(pid_t pid, int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
    // With a pidfd there is no falling back to kill(): a failure can mean that the process has
    // ended, and its id may by then name another.
    if (pidfd >= 0) {
        ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
        return;
    }
#endif
    (void)pidfd;
    ::kill(pid, signal);
}

}  // namespace

std::optional<SocketIdentity> socketIdentity(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
        return std::nullopt;
    return SocketIdentity{status.st_dev, status.st_ino};
}

// Asks for the Unix socket with the inode of `fd` and takes the peer's inode from the reply's
// attributes; without such an attribute the result stays nullopt.
std::optional<SocketIdentity> peerSocket(int fd) {
    const std::optional<SocketIdentity> own = socketIdentity(fd);
    if (!own)
        return std::nullopt;
    const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } query {};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without NLM_F_DUMP the kernel looks up a single socket, so one reply is expected and one
    // recv() is enough.
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_UNIX;
    query.request.udiag_states = ~0u;
    query.request.udiag_ino = static_cast<__u32>(own->inode);
    query.request.udiag_show = UDIAG_SHOW_PEER;
    query.request.udiag_cookie[0] = query.request.udiag_cookie[1] = ~0u;  // any socket with that inode
    std::optional<SocketIdentity> peer;
    alignas(nlmsghdr) char answer[8192];
    ssize_t n = -1;
    if (::send(diag, &query, sizeof query, 0) == ssize_t(sizeof query)) {
        do {
            n = ::recv(diag, answer, sizeof answer, 0);
        } while (n < 0 && errno == EINTR);
    }
    ::close(diag);
    if (n <= 0)
        return std::nullopt;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    if (!NLMSG_OK(header, size_t(n)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
        return std::nullopt;
    const auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    // The request carries only 32 bits of the inode; comparing with the full number rejects a
    // socket that matches in the low bits alone.
    if (message->udiag_ino != own->inode)
        return std::nullopt;
    int left = int(header->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
    for (auto* attribute = reinterpret_cast<const rtattr*>(message + 1); RTA_OK(attribute, left);
         attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= sizeof(__u32)) {
            __u32 inode = 0;
            std::memcpy(&inode, RTA_DATA(attribute), sizeof inode);
            // Every socket lives on the one socket file system.
            peer = SocketIdentity{own->device, ino_t(inode)};
        }
    }
    return peer;
}

std::vector<SocketIdentity> socketsHeldBy(pid_t pid) {
    std::vector<SocketIdentity> sockets;
    const QByteArray folder = procPath(pid, "fd");
    DIR* descriptors = ::opendir(folder.constData());
    if (!descriptors)
        return sockets;
    while (const dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat status {};
        // Flags of 0 follow the /proc link to the open socket itself. A descriptor closed since
        // readdir() fails here and is passed over.
        if (::fstatat(::dirfd(descriptors), entry->d_name, &status, 0) == 0 && S_ISSOCK(status.st_mode))
            sockets.push_back({status.st_dev, status.st_ino});
    }
    ::closedir(descriptors);
    return sockets;
}

std::vector<pid_t> descendantsHolding(pid_t root, const std::vector<SocketIdentity>& sockets) {
    std::vector<pid_t> holders;
    if (sockets.empty())
        return holders;
    const std::vector<std::pair<pid_t, pid_t>> processes = processesWithParents();
    std::vector<pid_t> tree{root};
    // Parents are listed in no particular order: take in children until no
    // more join.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : processes) {
            // With root 10 and the pairs (30, 20), (20, 10), the first pass takes in 20, the
            // second 30 and the third nothing. The second test lets an id join only once, so the
            // loop ends.
            if (std::find(tree.begin(), tree.end(), parent) != tree.end() &&
                std::find(tree.begin(), tree.end(), pid) == tree.end()) {
                tree.push_back(pid);
                grew = true;
            }
        }
    }
    for (auto it = tree.begin() + 1; it != tree.end(); ++it) {
        for (const SocketIdentity& held : socketsHeldBy(*it)) {
            const bool match = std::any_of(sockets.begin(), sockets.end(), [&](const SocketIdentity& socket) {
                return socket.device == held.device && socket.inode == held.inode;
            });
            if (match) {
                holders.push_back(*it);
                break;
            }
        }
    }
    return holders;
}

std::optional<QByteArray> workingFolder(pid_t pid) {
    const QByteArray link = procPath(pid, "cwd");
    char buffer[PATH_MAX + 16];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    // readlink() adds no terminator and cuts a long path without an error, so a full buffer may
    // hold a cut path and is refused.
    if (n <= 0 || size_t(n) >= sizeof buffer)
        return std::nullopt;
    QByteArray folder(buffer, qsizetype(n));
    // The kernel marks a removed folder by a suffix; a folder really named so
    // still has links.
    static const QByteArray removed = " (deleted)";
    struct stat status {};
    // stat() through the /proc link reaches the folder even after its name is gone: with no links
    // left, "/tmp/a (deleted)" becomes "/tmp/a".
    if (folder.endsWith(removed) && ::stat(link.constData(), &status) == 0 && status.st_nlink == 0)
        folder.chop(removed.size());
    return folder;
}

FrozenTree::FrozenTree(pid_t root) {
    members_.push_back({root, openPidfd(root)});
    freeze();
}

// Closes the pidfds and sends no signal: members that are stopped stay stopped unless the caller
// continued or killed them first.
FrozenTree::~FrozenTree() {
    for (const Member& member : members_)
        if (member.pidfd >= 0)
            ::close(member.pidfd);
}

bool FrozenTree::holds(pid_t pid) const {
    return std::any_of(members_.begin(), members_.end(), [pid](const Member& member) { return member.pid == pid; });
}

// May be called again after the members were let run: those known are stopped first, then the
// passes take in their new children. When time runs out, some members may still be running.
void FrozenTree::freeze() {
    signalAll(SIGSTOP);
    // A stop takes effect when the process next runs: until every one held
    // has stopped, one may still start a child, so the walk goes on (for a
    // bounded time: a process in an uninterruptible wait stops only after it).
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < kFreezeLimitMs) {
        bool grew = false;
        for (const auto& [pid, parent] : processesWithParents()) {
            if (holds(pid) || !holds(parent))
                continue;
            const int pidfd = openPidfd(pid);
            // The id may have passed to another process since the pass read
            // it: the parent read again, after the pidfd pinned it, decides.
            const std::optional<StatLine> line = statLine(pid);
            if (!line || !holds(line->parent)) {
                if (pidfd >= 0)
                    ::close(pidfd);
                continue;
            }
            members_.push_back({pid, pidfd});
            sendSignal(pid, pidfd, SIGSTOP);
            grew = true;
        }
        if (!grew && std::all_of(members_.begin(), members_.end(),
                                 [](const Member& member) { return isStoppedOrGone(member.pid); }))
            return;
        ::sched_yield();
    }
}

void FrozenTree::signalAll(int signal) const {
    for (const Member& member : members_)
        sendSignal(member.pid, member.pidfd, signal);
}

// The constructor leaves the tree stopped, so SIGTERM stays pending until SIGCONT lets a process
// act on it. The timer's copy of the pointer keeps the pidfds open through the grace time, so
// SIGKILL reaches the same processes.
void endTree(pid_t root, int graceMs) {
    auto tree = std::make_shared<FrozenTree>(root);
    tree->signalAll(SIGTERM);
    tree->signalAll(SIGCONT);
    QTimer::singleShot(graceMs, [tree] {
        tree->freeze();
        tree->signalAll(SIGKILL);
    });
}

// The temporary lives to the end of the statement, so its pidfds are closed only after the signal.
// SIGKILL also ends stopped processes, so no SIGCONT is needed.
void killTree(pid_t root) { FrozenTree(root).signalAll(SIGKILL); }

}  // namespace orvel::shellprocesses

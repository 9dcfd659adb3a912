#include "OrvelBramil/WorkspaceTabs/ShellProcesses.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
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

bool isWaitingOnInput(pid_t pid, const SocketIdentity& input) {
    const std::optional<StatLine> line = statLine(pid);
    if (!line || line->state != 'S')
        return false;
    struct stat status {};
    if (::stat(procPath(pid, "fd/0").constData(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
        status.st_dev != input.device || status.st_ino != input.inode)
        return false;
    // "<number> <first argument> …" while blocked in a system call, "running"
    // otherwise. Where a strict ptrace policy keeps it from us, the input
    // being the socket again must do: a command never runs with it.
    const std::optional<QByteArray> call = readProcFile(procPath(pid, "syscall"));
    if (!call)
        return errno == EACCES || errno == EPERM;
    const QList<QByteArray> fields = call->trimmed().split(' ');
    return fields.size() >= 2 && fields[0] == QByteArray::number(SYS_read) && fields[1] == "0x0";
}

std::optional<QByteArray> workingFolder(pid_t pid) {
    const QByteArray link = procPath(pid, "cwd");
    char buffer[PATH_MAX + 16];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0 || size_t(n) >= sizeof buffer)
        return std::nullopt;
    QByteArray folder(buffer, qsizetype(n));
    // The kernel marks a removed folder by a suffix; a folder really named so
    // still has links.
    static const QByteArray removed = " (deleted)";
    struct stat status {};
    if (folder.endsWith(removed) && ::stat(link.constData(), &status) == 0 && status.st_nlink == 0)
        folder.chop(removed.size());
    return folder;
}

FrozenTree::FrozenTree(pid_t root) {
    members_.push_back({root, openPidfd(root)});
    freeze();
}

FrozenTree::~FrozenTree() {
    for (const Member& member : members_)
        if (member.pidfd >= 0)
            ::close(member.pidfd);
}

bool FrozenTree::holds(pid_t pid) const {
    return std::any_of(members_.begin(), members_.end(), [pid](const Member& member) { return member.pid == pid; });
}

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

void endTree(pid_t root, int graceMs) {
    auto tree = std::make_shared<FrozenTree>(root);
    tree->signalAll(SIGTERM);
    tree->signalAll(SIGCONT);
    QTimer::singleShot(graceMs, [tree] {
        tree->freeze();
        tree->signalAll(SIGKILL);
    });
}

void killTree(pid_t root) { FrozenTree(root).signalAll(SIGKILL); }

}  // namespace orvel::shellprocesses

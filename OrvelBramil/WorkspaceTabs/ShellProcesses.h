#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <optional>
#include <vector>

namespace orvel::shellprocesses {

// What the system says about the command tab's shell and the processes its
// commands start, read from /proc. Nothing here trusts a word the shell or a
// command writes: a command can write anything anywhere it can reach, but it
// cannot change what the kernel reports about the shell process.

// A socket as the kernel names it (device and inode of its sockfs node).
struct SocketIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};
// The identity of the socket open on `fd`; nullopt when `fd` is not a socket.
std::optional<SocketIdentity> socketIdentity(int fd);
// The socket at the other end of the connected Unix socket `fd`, from the
// kernel's socket diagnostics; nullopt where those are missing.
std::optional<SocketIdentity> peerSocket(int fd);
// Every socket `pid` holds open (none when its descriptors cannot be read).
std::vector<SocketIdentity> socketsHeldBy(pid_t pid);
// The processes descended from `root`, `root` itself left out, that hold one
// of `sockets` open. A process whose descriptors the system keeps from us (one
// running with raised privileges, for a caller without them) is passed over.
std::vector<pid_t> descendantsHolding(pid_t root, const std::vector<SocketIdentity>& sockets);

// The working folder of `pid` as the kernel keeps it (symbolic links
// resolved); a folder removed while the shell was in it keeps its last name.
// nullopt when the process is gone.
std::optional<QByteArray> workingFolder(pid_t pid);

// `root` and every process descended from it, each stopped (SIGSTOP) before
// its children are looked for, so none can start another meanwhile. Processes
// that left the root's process group or session are found too; one whose
// parent ended before the walk is found when `root` is a child subreaper, as
// the shell is. Each is held by a pidfd where the kernel has them, so a signal
// never reaches a later process under a reused id.
class FrozenTree {
public:
    explicit FrozenTree(pid_t root);
    ~FrozenTree();
    FrozenTree(const FrozenTree&) = delete;
    FrozenTree& operator=(const FrozenTree&) = delete;

    // Stops every process held that is still there, and takes in (stopped)
    // the children they started since.
    void freeze();
    // Sends `signal` to every process held that is still there.
    void signalAll(int signal) const;

private:
    struct Member {
        pid_t pid;
        int pidfd;  // -1 where pidfds are missing
    };
    bool holds(pid_t pid) const;
    std::vector<Member> members_;
};

// Ends `root` and its tree: SIGTERM to each (and SIGCONT, so a stopped one can
// act on it), then, after `graceMs` on the calling thread's event loop,
// SIGKILL to what is left and to anything that started meanwhile.
void endTree(pid_t root, int graceMs);
// SIGKILL to `root` and its whole tree at once.
void killTree(pid_t root);

}  // namespace orvel::shellprocesses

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

// Whether `pid` sleeps in a read of its descriptor 0 while that descriptor is
// the socket `input`: what the shell's loop does between commands, and what
// the shell never does while it evaluates one (a command gets /dev/null as its
// input). Where the system call is kept from us (a strict ptrace policy), the
// rest must do. False when the process or its descriptor cannot be read.
bool isWaitingOnInput(pid_t pid, const SocketIdentity& input);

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

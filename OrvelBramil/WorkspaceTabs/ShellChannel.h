#pragma once

#include "OrvelBramil/WorkspaceTabs/ShellProcesses.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <vector>

class QSocketNotifier;

namespace orvel {

// How command lines reach a command tab's shell. The app listens on a Unix
// socket in a folder of its own (mode 0700). The shell's loop connects to it
// each time it is ready for a command, reads one line and closes the
// connection before it evaluates the line: while a command runs, neither the
// shell nor anything the command starts holds a descriptor that carries
// command lines, and no other process can open one (a socket cannot be
// reopened through /proc, and a connection made by any process but the shell
// itself is closed unread).
//
// So each connection the shell makes says that its loop has come round for
// the next line. The kernel names the process that connected (SO_PEERCRED),
// and the loop, whose commands run in that same process, proves itself by a
// key of its own: the socket's path and the key reach the shell once, on its
// standard input, before any command runs, and live only in parameters
// private to the loop, which the code a command evaluates cannot see. A
// connection that does not give the key first is closed unused; nothing else
// the shell or a command writes is trusted. A child of the QProcess it
// serves: its socket, folder and connections go with that object.
class ShellChannel final : public QObject {
public:
    // The listening socket in a new private folder; null with `error` set.
    static ShellChannel* open(QString* error);
    ~ShellChannel() override;
    ShellChannel(const ShellChannel&) = delete;
    ShellChannel& operator=(const ShellChannel&) = delete;

    // Where the loop connects, as a file name.
    const QByteArray& path() const { return path_; }
    // What the shell reads on its standard input before its loop starts: the
    // path, then the key, each on a line.
    QByteArray loopStartLines() const { return path_ + '\n' + key_ + '\n'; }

    // Takes connections from now on. `connected` is called when the shell
    // (process `shell`) connects and gives the key while no connection of its
    // waits unused; any other connection is closed unused.
    void listen(pid_t shell, std::function<void()> connected);
    // No more calls of `connected`.
    void stopListening() { onConnected_ = nullptr; }

    // The shell's latest connection, on which no command went yet.
    bool hasReadyConnection() const { return ready_ >= 0; }
    // A command went out and the loop has not come round since.
    bool hasCommandConnection() const { return command_ >= 0; }

    // Processes of the shell's tree, the shell left out, that hold the
    // shell's end of the ready connection: each could take bytes of the next
    // line. Where the kernel does not name that end, every socket the shell
    // holds stands for it.
    std::vector<pid_t> otherReadersOfReadyConnection() const;

    // Sends `line` on the ready connection, which then carries that command
    // until the loop connects again. Nothing follows the line: a reader that
    // took it before the loop leaves the loop the end of the stream.
    void send(const QByteArray& line);

    // Whether the command's connection was sent in full, read to its end and
    // closed by every holder: what the loop alone does with it.
    bool commandWasTakenWhole() const;
    // Closes the command's connection once its command is over.
    void retireCommandConnection();

    // Closes the listening socket and every connection: the loop's next
    // connect (or its read) fails and the loop ends.
    void close();

private:
    // A connection from the shell that has not given the key in full yet.
    struct Unproven {
        int fd = -1;
        QByteArray received;
        QSocketNotifier* notifier = nullptr;
    };

    ShellChannel() = default;
    void acceptConnections();
    // Reads what `fd` gave of the key; true once the connection proved itself,
    // with the connection then ready. A connection that gave anything else,
    // or ended, is closed.
    void readKey(int fd);
    void dropUnproven(int fd);
    void flush();
    static void closeFd(int& fd);
    static void dropNotifier(QSocketNotifier*& notifier);

    QByteArray folder_;
    QByteArray path_;
    QByteArray key_;
    int listener_ = -1;
    std::vector<Unproven> unproven_;
    int ready_ = -1;
    int command_ = -1;
    pid_t shell_ = 0;
    QSocketNotifier* incoming_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
    QByteArray unsent_;
    std::function<void()> onConnected_;
};

}  // namespace orvel

#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace orvel {

// One running instance per data folder. The instance holds an exclusive lock
// on ".instance.lock" in the application folder for its whole life, taken
// before any store reads a file, and listens on a local socket named after the
// folder. Anything at that path but a regular file (a link, a folder, a FIFO)
// is replaced by one first, one launch at a time. A later launch on the same folder hands its arguments (the
// "orvel-computer:" URL the desktop opened) to that instance and exits.
// Protocol: the client writes each argument as one UTF-8 line and disconnects
// (docs/single-instance.md). Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    // this process holds the lock: it runs the application
        secondary,  // the instance holding the lock took the arguments: exit
        failed,     // the lock is held but its holder never answered
    };

    // "$XDG_RUNTIME_DIR/orvel-bramil-<hash>.socket" (a private folder), else a
    // name in the system's temporary folder qualified by the user id; <hash>
    // names the data folder, so instances of two folders never meet.
    static QString serverNameFor(const QString& dataFolder);

    // `dataFolder` must exist (the application folder).
    explicit SingleInstance(QString dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens, or hands `arguments` to the instance that
    // holds it, retrying while that instance is still starting (or ending) for
    // at most `timeoutMs`.
    Role start(const QStringList& arguments, int timeoutMs = 15000);

    // True when this object holds the folder's lock.
    bool ownsLock() const { return lockFd_ >= 0; }
    bool isListening() const;
    QString serverName() const { return serverName_; }
    // True when a running instance accepted the arguments.
    bool forward(const QStringList& arguments, int timeoutMs = 2000) const;

signals:
    void argumentsReceived(const QStringList& arguments);

private:
    enum class LockAttempt {
        taken,        // this object holds the lock now
        held,         // another launch holds it, or is replacing what is at its path
        unavailable,  // no lock file can be made in the folder
    };
    LockAttempt tryLock();
    enum class Replacement { replaced, busy, impossible };
    // Removes what is at the lock path when it is not a regular file (a
    // folder with something in it is moved aside), under a lock on the data
    // folder that other launches wait for.
    Replacement replaceNonRegularLock(const QByteArray& path) const;
    // Listens on the folder's socket; a socket file left by a dead instance is
    // replaced, one that a live server answers on never is.
    bool listen();
    void acceptConnections();

    QString dataFolder_;
    QString serverName_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace orvel

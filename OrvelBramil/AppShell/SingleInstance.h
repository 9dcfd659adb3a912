#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace orvel {

// One running instance per user: a later launch hands its arguments (the
// "orvel-computer:" URL the desktop opened) to the running one over a local
// socket in the user's runtime folder and exits. Main thread only.
// Protocol: the client writes each argument as one UTF-8 line and disconnects.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // "$XDG_RUNTIME_DIR/orvel-bramil.socket" (a private folder), else a name
    // in the system's temporary folder qualified by the user id.
    static QString defaultServerName();

    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);

    // True when a running instance accepted the arguments.
    bool forward(const QStringList& arguments, int timeoutMs = 2000) const;
    // Becomes the running instance, replacing a socket a crashed instance left.
    bool listen();
    bool isListening() const;

signals:
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnections();
    QString serverName_;
    QLocalServer* server_ = nullptr;
};

}  // namespace orvel

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace orvel {

// Stand-in for the command tab's shell runtime, with the members the workspace
// uses. It launches no process: "launching" marks a shell as present until
// `stop`. Replaced by the real runtime of the tab views. Main thread only.
class CommandRuntime : public QObject {
    Q_OBJECT
public:
    CommandRuntime(const QUuid& tabID, const QUrl& directory) : tabID_(tabID), directory_(directory) {}

    QUuid tabID() const { return tabID_; }
    QUrl directory() const { return directory_; }
    // Present from the shell's launch until it is stopped.
    bool hasProcess() const { return hasProcess_; }
    QString output() const { return output_; }

    // No-op while a shell is present; otherwise notes a restart in non-empty
    // output and launches the shell.
    void start();
    // Ends the shell; the output stays.
    void stop();
    // Appends; past 180,000 characters the output is cut to its last 150,000.
    void appendOutput(const QString& text);

signals:
    void changed();

private:
    QUuid tabID_;
    QUrl directory_;
    bool hasProcess_ = false;
    QString output_;
};

}  // namespace orvel

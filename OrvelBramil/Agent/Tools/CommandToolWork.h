#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

namespace orvel {

class WorkspaceStore;

// What the command tools need of a command tab's shell. The tab views'
// runtime is adapted to it; tests use a fake. Main thread only.
class CommandShell {
public:
    virtual ~CommandShell() = default;
    // The tab's shell is gone for good (the tab closed).
    virtual bool isClosed() const { return false; }
    virtual bool isBusy() const = 0;
    virtual QString output() const = 0;
    // Characters ever appended to the output, trims included: a running count
    // that keeps slicing right when the output is cut at its cap.
    virtual qint64 appendedTotal() const = 0;
    virtual QString cwd() const = 0;
    // Sends one command line (trimmed; nothing for a blank one or while busy).
    // Empty when it went or there was nothing to send; otherwise the sentence
    // saying why the command was not run (no shell could be started, or the
    // shell had to be ended first).
    virtual QString run(const QString& command) = 0;
    // `done(true)` once idle (at once when not busy), `done(false)` after
    // `seconds` or when the shell had to be ended under the command.
    virtual void waitUntilIdle(int seconds, std::function<void(bool)> done) = 0;
    // Why the shell was ended under the last command sent, as a sentence;
    // empty when it was not.
    virtual QString interruption() const { return {}; }
};

// The work of `runCommand` after approval and of `readCommand`. A busy shell
// runs nothing: the answer says so ("ok": false, "sent": false) instead of
// passing the earlier command's output off as this one's; so does a shell
// that refused the command, with its sentence and what its transcript says. A
// command still running when the wait is over answers "ok": false with
// "isBusy": true and a "note" saying that it goes on. `shell` must stay
// alive until `reply` (its adapter ends a wait early when the shell goes).
namespace commandtools {

constexpr int waitSeconds = 120;
// The end of the output an answer carries, in characters (AnswerCap).
constexpr int outputTail = 8000;

void runCommand(CommandShell& shell, const QString& tabId, const QString& command,
                std::function<void(QJsonObject)> reply);
QJsonObject readCommand(const CommandShell& shell, const QString& tabId);

// The same on the workspace's command tab `tabId` (a UUID in either case),
// looked up now: "Unknown command tab." when there is none. Its shell starts
// if it does not run. A tab closed while the command runs answers "ok": false
// with an error.
void runCommand(WorkspaceStore& store, const QString& tabId, const QString& command,
                std::function<void(QJsonObject)> reply);
QJsonObject readCommand(WorkspaceStore& store, const QString& tabId);

}  // namespace commandtools
}  // namespace orvel

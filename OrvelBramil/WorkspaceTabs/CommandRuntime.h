#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <QProcess>
#include <QTimer>

namespace orvel {

class ScheduledTask;
class Scheduler;
class ShellChannel;

// The live shell of one command tab: a long-lived /bin/zsh that reads command
// lines and evaluates each one with its standard input closed. The transcript
// (`output`) and the folder (`cwd`) are what the tab shows.
//
// Command lines travel on connections the shell's loop makes to a socket of
// the app's (ShellChannel), one per command, closed before the command runs:
// nothing a command starts holds one. A command is over when the loop
// connects again, gives the key only it holds, and has taken the line whole,
// as the kernel says; nothing a command or anything it starts writes,
// wherever it writes it, ends a command early or names the folder. The folder is the shell process's own working
// folder. The output a command wrote before it ended is read in full first.
// The shell's own steps go through `builtin`, so a user function named read
// or eval changes nothing. When another process of the shell's tree could
// read the line meant for the loop, the shell is ended before anything is
// sent, the transcript says why, and a new shell starts.
//
// Main thread only; every field notifies on a real change. stop() ends every
// process the shell's commands started, also those that left its process
// group. Lengths in the transcript are counted in grapheme clusters.
class CommandRuntime final : public QObject {
    Q_OBJECT

public:
    enum class RunResult {
        Sent,        // the command went to the shell; a completion will follow
        Blank,       // nothing but white space: nothing happened
        Busy,        // the previous command still runs: refused, nothing sent
        NoShell,     // the shell could not be started: see the transcript
        Intercepted, // another process held the shell's command connection:
                     // that shell was ended and a new one started; nothing sent
    };

    // The transcript may hold at most this many characters before it is cut.
    static constexpr qsizetype kOutputCapLimit = 180'000;
    static constexpr qsizetype kOutputKeptAfterCut = 150'000;
    // A line longer than this (UTF-16 units) is shown before its line feed
    // comes, so endless output without line feeds stays bounded.
    static constexpr qsizetype kPendingCap = 16'384;
    // Output that comes while some was shown less than this long ago (ms)
    // waits, and goes in with all that came meanwhile: a command that writes
    // as fast as the pipe takes it costs a few appends a second, not one per
    // read.
    static constexpr int kShowEveryMs = 50;
    // What waits is kept up to its last this many bytes: eight per character
    // of the cap, more than the transcript could keep of it. The bytes
    // before are dropped unread, and with them all the transcript held: it
    // goes on from the kept end, as the cap would have left it.
    static constexpr qsizetype kWaitingBytesKept = 8 * kOutputCapLimit;

    CommandRuntime(const QUuid& tabID, const QUrl& cwd, QObject* parent = nullptr);
    CommandRuntime(const QUuid& tabID, const QUrl& cwd, Scheduler& scheduler, QObject* parent = nullptr);
    ~CommandRuntime() override;

    QUuid tabID() const { return tabID_; }
    QUrl cwd() const { return cwd_; }
    QUrl directory() const { return cwd_; }
    const QString& output() const { return output_; }
    // Length of `output` in grapheme clusters.
    qsizetype outputLength() const { return outputLength_; }
    // The transcript after its first `length` characters: what a caller that
    // noted outputLength() before run() reads afterwards. Empty when `length`
    // is not below outputLength().
    QString outputAfter(qsizetype length) const;
    // UTF-16 units ever appended to `output`, cuts included. A reader that
    // notes it before run() finds the command's text as the last
    // (appendedTotal() - noted) units, even after the transcript was cut.
    qint64 appendedTotal() const { return appendedTotal_; }
    // UTF-16 units ever removed from the front of `output` by the cap: with
    // appendedTotal(), what a view must add at the end and drop at the front.
    qint64 cutTotal() const { return cutTotal_; }
    bool isBusy() const { return isBusy_; }
    bool isRunning() const { return isRunning_; }
    // The current shell, or null when none runs.
    QProcess* process() const { return process_; }
    bool hasProcess() const { return process_ != nullptr; }
    // Text of standard output after its last line feed, not yet shown.
    const QString& pending() const { return pending_; }

    // Told the folder after each command; replaces any earlier one.
    void setOnDirectoryChange(std::function<void(const QUrl&)> callback);

    // The shell program; "/bin/zsh" unless changed (tests name one that
    // cannot start). Takes effect at the next launch.
    void setProgram(const QString& program) { program_ = program; }

    // Starts a shell unless one runs; a transcript that is not empty first
    // gets the started marker.
    void start();
    // Starts a new shell unconditionally. A failure is described in the
    // transcript. A folder that is gone, or whose name cannot be given to
    // the system (not UTF-8), is replaced by the home folder, and the
    // transcript says so.
    void launch();
    // Sends one command (trimmed) to the shell, launching one if needed.
    // Commands holding line breaks are sent as one unit, so a single
    // completion covers all of their output. A command given to a shell that
    // is still starting goes as soon as its loop is ready.
    RunResult run(const QString& command);
    // The sentence a caller shows for a refused command (empty for Sent).
    static QString refusalMessage(RunResult result);
    void appendOutput(const QString& text);
    // Ends the shell and everything it started; wakes all waits with true.
    void stop();
    // stop(), the started marker, then a new shell in the same folder.
    void restart();

    using WaitId = quint64;
    // Calls `done(true)` once the runtime is idle (at once when it is),
    // `done(false)` when the time runs out first or the wait is cancelled.
    // A wait that times out releases every other wait with true.
    WaitId waitUntilIdle(double timeoutSeconds, std::function<void(bool)> done);
    // Ends a wait as cancelled (false); unknown or finished ids do nothing.
    void cancelWait(WaitId id);

    // Entry points of the pipes and the process (public for tests that feed
    // bytes split at awkward places). A chunk of output is appended at once,
    // all its complete lines together.
    void handleStdout(const QByteArray& bytes);
    void handleStderr(const QByteArray& bytes);
    // What a pipe read: shown at once when nothing was shown in the last
    // kShowEveryMs, otherwise together with all that comes until then, in the
    // order it came. Of what waits only its last kWaitingBytesKept bytes are
    // kept. A command's completion, Stop and the shell's end show what waits
    // first.
    void receive(QProcess::ProcessChannel channel, const QByteArray& bytes);
    void handleTermination(QProcess* ended);
    void resumeIdleWaiters();

    static QString startedMarker();  // "\n— shell started —\n"
    static QString stoppedMarker();  // "\n— shell stopped —\n"
    static QString missingFolderMessage(const QString& folder);
    // What the transcript says when a shell is ended because another process
    // held its command connection: before the command went out, and after
    // (its waits then end with false).
    static QString interceptedMessage();
    static QString interceptedAfterSendingMessage();
    // What the transcript says when something inside the shell took the
    // command line before the loop could read it: the shell has ended, a new
    // one starts, and the command's waits end with false.
    static QString lostLineMessage();
    // That sentence when the last command sent had its shell ended so; empty
    // otherwise (also once another command is sent).
    const QString& interruption() const { return interruption_; }

signals:
    void cwdChanged();
    void outputChanged();
    void busyChanged();
    void runningChanged();
    void processChanged();
    // Any of the above.
    void changed();

private:
    struct Waiter {
        WaitId id;
        std::function<void(bool)> done;
        std::shared_ptr<ScheduledTask> timer;
    };

    void setBusy(bool busy);
    // The shell gone: tells it in the output, starts a new one, and answers
    // every wait that was on the old one with false.
    void startAgainAfter(const QString& sentence, std::vector<Waiter> waiters);
    void setRunning(bool running);
    void setCwd(const QUrl& cwd);
    void handleStdoutText(const QString& text);
    // The loop connected: the end of the command sent before, or the moment
    // to send one that waited for the loop.
    void handleLoopConnected();
    void completeCommand();
    // Ends the shell, says why in the transcript and starts a new one.
    void endInterceptedShell(const QString& sentence);
    void drainOutput(QProcess* process);
    // Shows all that waits, in the order it came.
    void showWaiting();
    // Drops the oldest waiting bytes past kWaitingBytesKept.
    void dropOldestWaiting();
    void flushPending();
    void endWait(WaitId id);
    void detachProcess();

    const QUuid tabID_;
    Scheduler& scheduler_;
    QUrl cwd_;
    QString output_;
    qsizetype outputLength_ = 0;
    qint64 appendedTotal_ = 0;
    qint64 cutTotal_ = 0;
    QString program_ = QStringLiteral("/bin/zsh");
    bool isBusy_ = false;
    bool isRunning_ = false;
    std::function<void(const QUrl&)> onDirectoryChange_;
    QPointer<QProcess> process_;
    ShellChannel* channel_ = nullptr;  // the current shell's command socket; a child of process_
    QByteArray queuedLine_;            // a command line waiting for the loop's first connection
    QString interruption_;
    QString pending_;
    bool lineShown_ = false;  // the start of the current output line was shown before its end came
    std::vector<Waiter> idleWaiters_;
    WaitId nextWaitId_ = 1;
    // The start of a UTF-8 sequence that a chunk ended in, kept for the next
    // chunk; shown as it is when the command ends without completing it.
    QByteArray stdoutCarry_;
    QByteArray stderrCarry_;
    // Output read from the pipes and not yet shown: runs of one stream each,
    // oldest first, `waitingBytes_` in all.
    struct Waiting {
        QProcess::ProcessChannel channel;
        QByteArray bytes;
    };
    std::deque<Waiting> waiting_;
    qsizetype waitingBytes_ = 0;
    // Dropped from the front of what waits since it was last shown, per stream.
    qint64 droppedStdout_ = 0;
    qint64 droppedStderr_ = 0;
    QTimer* showTimer_ = nullptr;
};

}  // namespace orvel

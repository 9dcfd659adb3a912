#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"

#include "OrvelBramil/Foundation/GraphemeText.h"
#include "OrvelBramil/Foundation/HiddenCharacters.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/WorkspaceTabs/Scheduler.h"
#include "OrvelBramil/WorkspaceTabs/ShellChannel.h"
#include "OrvelBramil/WorkspaceTabs/ShellProcesses.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cmath>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel {

namespace {

// The shell's loop. Each step is a builtin called as such (quoted, so no
// alias applies either): user functions named read, eval or trap cannot take
// the loop over, and a step before the evaluation that fails (a builtin a
// command disabled) ends the loop rather than being left out.
//
// The loop first reads the command socket's path and its key from its
// standard input into parameters private to the loop's function, and puts
// /dev/null in its place. Commands are evaluated one function further down,
// where those parameters cannot be seen (nor through typeset, $parameters or
// indirection); the shell's arguments, environment and script name neither.
//
// Before each line the loop drops the DEBUG and ZERR traps a command may have
// left (the command's function drops them too, before they could run in the
// loop's own steps) and holds tracing off while it gives its key. Then it
// connects to the app's socket on descriptor 4, gives the key, reads one line
// and closes the connection again before it evaluates the line. A command
// (and all it starts) therefore never holds a descriptor that carries command
// lines, and zsh's saved copies of redirected descriptors, which subshells
// inherit, never include one. The command's standard output and error are
// given to it afresh each time, so one that closes or redirects them
// (exec 1>&-) does so for itself only. When the line cannot be read after
// the key went (something else in the shell took it), the shell ends with
// kLostLineStatus at once.
constexpr int kLostLineStatus = 86;

QString loopScript() {
    return QStringLiteral(
               "\\builtin unsetopt MONITOR\n"
               "\\builtin zmodload zsh/net/socket zsh/param/private\n"
               "__orvel_command() {\n"
               "  \\builtin eval \"$__orvel_line\" </dev/null >&1 2>&2\n"
               "  \\builtin trap - DEBUG ZERR\n"
               "}\n"
               "__orvel_loop() {\n"
               "  \\builtin local -P __orvel_path __orvel_key __orvel_trace\n"
               "  IFS= \\builtin read -r __orvel_path && IFS= \\builtin read -r __orvel_key &&\n"
               "      \\builtin exec 0</dev/null || \\builtin return\n"
               "  while \\builtin trap - DEBUG ZERR && { [[ -o XTRACE ]] && __orvel_trace=1 || __orvel_trace=; } &&\n"
               "      \\builtin unsetopt XTRACE && \\builtin zsocket -d 4 \"$__orvel_path\" &&\n"
               "      \\builtin print -r -u 4 -- \"$__orvel_key\"; do\n"
               "    IFS= \\builtin read -r -u 4 __orvel_line && \\builtin exec 4<&- || { \\builtin exit %1; break; }\n"
               "    [[ -n $__orvel_trace ]] && \\builtin setopt XTRACE\n"
               "    __orvel_command\n"
               "  done\n"
               "}\n"
               "__orvel_loop")
        .arg(kLostLineStatus);
}

// How long the processes of a stopped shell have to end before they are killed.
constexpr int kStopGraceMs = 3000;

// Runs of output waiting to be shown, at most; past it they are shown at once.
constexpr std::size_t kWaitingRunsAtMost = 256;

// The part of a chunk that can be decoded now: `carry` (bytes held back from
// the chunk before) and `bytes`, without a UTF-8 sequence begun at the end and
// not yet complete, which stays in `carry` for the next chunk.
QString decodeChunk(QByteArray& carry, const QByteArray& bytes) {
    QByteArray whole = carry + bytes;
    carry.clear();
    const qsizetype size = whole.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const uchar c = uchar(whole[size - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const qsizetype length = c >= 0xF0 && c <= 0xF4   ? 4
                                 : c >= 0xE0 && c <= 0xEF ? 3
                                 : c >= 0xC2 && c <= 0xDF ? 2
                                                          : 1;
        if (length > back) {
            carry = whole.right(back);
            whole.chop(back);
        }
        break;
    }
    return QString::fromUtf8(whole);
}

// Bytes held back that no later byte will complete, as replacement characters.
QString takeCarry(QByteArray& carry) {
    const QString text = QString::fromUtf8(carry);
    carry.clear();
    return text;
}

bool isUnicodeSpace(QChar c) { return c.isSpace(); }

QString trimmedCommand(const QString& command) {
    qsizetype begin = 0;
    qsizetype end = command.size();
    while (begin < end && isUnicodeSpace(command[begin]))
        ++begin;
    while (end > begin && isUnicodeSpace(command[end - 1]))
        --end;
    return command.mid(begin, end - begin);
}

// A command with line breaks becomes one line: eval of a $'…' string that
// holds all of it, so it is evaluated as a whole and completes once.
QString asSingleLine(const QString& command) {
    if (!command.contains(QLatin1Char('\n')) && !command.contains(QLatin1Char('\r')))
        return command;
    QString quoted = QStringLiteral("eval $'");
    for (QChar c : command) {
        switch (c.unicode()) {
        case '\\': quoted += QStringLiteral("\\\\"); break;
        case '\'': quoted += QStringLiteral("\\'"); break;
        case '\n': quoted += QStringLiteral("\\n"); break;
        case '\r': quoted += QStringLiteral("\\r"); break;
        default: quoted += c;
        }
    }
    quoted += QLatin1Char('\'');
    return quoted;
}

pid_t shellPid(const QProcess* process) { return static_cast<pid_t>(process->processId()); }

// A folder the shell can start in: it exists under that name and may be entered.
bool canStartIn(const QString& folder) {
    if (folder.isEmpty())
        return false;
    const QByteArray encoded = systemPath(folder);
    struct stat status {};
    return ::stat(encoded.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           ::access(encoded.constData(), X_OK) == 0;
}

}  // namespace

QString CommandRuntime::startedMarker() { return QStringLiteral("\n— shell started —\n"); }
QString CommandRuntime::stoppedMarker() { return QStringLiteral("\n— shell stopped —\n"); }

QString CommandRuntime::missingFolderMessage(const QString& folder) {
    return QStringLiteral("The folder “%1” can’t be opened, so the shell started in your home folder.")
        .arg(readablePath(folder));
}

QString CommandRuntime::refusalMessage(RunResult result) {
    switch (result) {
    case RunResult::Sent: return {};
    case RunResult::Blank: return QStringLiteral("The command is empty.");
    case RunResult::Busy:
        return QStringLiteral("The shell is still running the previous command, so this command was not run.");
    case RunResult::NoShell: return QStringLiteral("The shell could not be started, so this command was not run.");
    case RunResult::Intercepted: return interceptedMessage();
    }
    return {};
}

QString CommandRuntime::interceptedMessage() {
    return QStringLiteral("Another process was reading this shell’s commands, so the shell was ended and this command "
                          "was not run. A new shell has started.");
}

QString CommandRuntime::lostLineMessage() {
    return QStringLiteral("Something inside this shell took its command line before the shell could run it, so the "
                          "shell has ended and this command’s answer can’t be trusted. A new shell has started.");
}

QString CommandRuntime::interceptedAfterSendingMessage() {
    return QStringLiteral("Another process was reading this shell’s commands, so the shell was ended and this "
                          "command’s answer can’t be trusted. A new shell has started.");
}

CommandRuntime::CommandRuntime(const QUuid& tabID, const QUrl& cwd, QObject* parent)
    : CommandRuntime(tabID, cwd, defaultScheduler(), parent) {}

CommandRuntime::CommandRuntime(const QUuid& tabID, const QUrl& cwd, Scheduler& scheduler, QObject* parent)
    : QObject(parent), tabID_(tabID), scheduler_(scheduler), cwd_(cwd) {
    for (auto signal : {&CommandRuntime::cwdChanged, &CommandRuntime::outputChanged, &CommandRuntime::busyChanged,
                        &CommandRuntime::runningChanged, &CommandRuntime::processChanged})
        connect(this, signal, this, &CommandRuntime::changed);
    showTimer_ = new QTimer(this);
    showTimer_->setSingleShot(true);
    showTimer_->setInterval(kShowEveryMs);
    connect(showTimer_, &QTimer::timeout, this, [this] {
        // While output keeps coming it is shown at this pace.
        if (waiting_.empty())
            return;
        showWaiting();
        showTimer_->start();
    });
}

CommandRuntime::~CommandRuntime() {
    for (Waiter& waiter : idleWaiters_)
        if (waiter.timer)
            waiter.timer->cancel();
    // Every shell this runtime started, the current one and any still ending,
    // goes down with it together with its commands.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning)
            continue;
        shellprocesses::killTree(shellPid(process));
        process->waitForFinished(5000);
    }
}

void CommandRuntime::setOnDirectoryChange(std::function<void(const QUrl&)> callback) {
    onDirectoryChange_ = std::move(callback);
}

void CommandRuntime::setBusy(bool busy) {
    if (isBusy_ == busy)
        return;
    isBusy_ = busy;
    emit busyChanged();
}

void CommandRuntime::setRunning(bool running) {
    if (isRunning_ == running)
        return;
    isRunning_ = running;
    emit runningChanged();
}

void CommandRuntime::setCwd(const QUrl& cwd) {
    if (cwd_ == cwd)
        return;
    cwd_ = cwd;
    emit cwdChanged();
}

void CommandRuntime::start() {
    if (process_)
        return;
    if (!output_.isEmpty())
        appendOutput(startedMarker());
    launch();
}

void CommandRuntime::launch() {
    QString folder = cwd_.toLocalFile();
    std::optional<QString> note;
    if (!canStartIn(folder)) {
        note = missingFolderMessage(folder);
        folder = QDir::homePath();
    }
    QString error;
    ShellChannel* channel = ShellChannel::open(&error);
    if (!channel) {
        appendOutput(QStringLiteral("The shell couldn’t be started: %1.").arg(error) + QLatin1Char('\n'));
        return;
    }
    auto* process = new QProcess(this);
    channel->setParent(process);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    process->setProcessEnvironment(environment);
    process->setProgram(program_);
    process->setArguments({QStringLiteral("-l"), QStringLiteral("-c"), loopScript()});
    // Entered by its bytes: Qt's own working folder is its text, which a
    // name that is not UTF-8 lacks.
    process->setChildProcessModifier([folder = systemPath(folder)] {
        // Its own process group; and a subreaper, so a process a command
        // started stays below the shell even when its parent ends first
        // (a daemon's double fork), where stop() finds it.
        ::setpgid(0, 0);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        [[maybe_unused]] const int entered = ::chdir(folder.constData());
    });

    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { receive(QProcess::StandardOutput, process->readAllStandardOutput()); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { receive(QProcess::StandardError, process->readAllStandardError()); });
    connect(process, &QProcess::finished, this, [this, process] { handleTermination(process); });

    process->start();
    if (!process->waitForStarted(10'000)) {
        const QString reason = process->errorString();
        process->disconnect(this);
        process->deleteLater();
        appendOutput(QStringLiteral("The shell couldn’t be started: %1.").arg(reason) + QLatin1Char('\n'));
        return;
    }
    // The loop's first read; it puts /dev/null in the pipe's place.
    process->write(channel->loopStartLines());
    process->closeWriteChannel();
    channel->listen(shellPid(process), [this, process] {
        if (process == process_)
            handleLoopConnected();
    });
    process_ = process;
    channel_ = channel;
    emit processChanged();
    setRunning(true);
    const bool fresh = output_.isEmpty();
    if (note) {
        const QUrl home = QUrl::fromLocalFile(folder);
        setCwd(home);
        if (onDirectoryChange_)
            onDirectoryChange_(home);
        appendOutput(*note + QLatin1Char('\n'));
    }
    // A new tab's transcript begins with its folder.
    if (fresh)
        appendOutput(readablePath(folder) + QLatin1Char('\n'));
}

CommandRuntime::RunResult CommandRuntime::run(const QString& command) {
    const QString trimmed = trimmedCommand(command);
    if (trimmed.isEmpty())
        return RunResult::Blank;
    if (isBusy_)
        return RunResult::Busy;
    if (!process_)
        launch();
    if (!process_)
        return RunResult::NoShell;
    const QByteArray line = (asSingleLine(trimmed) + QLatin1Char('\n')).toUtf8();
    // Before the loop's first connection (a shell just started) the line
    // waits for it; it is checked and sent then.
    if (channel_->hasReadyConnection() && !channel_->otherReadersOfReadyConnection().empty()) {
        endInterceptedShell(interceptedMessage());
        return RunResult::Intercepted;
    }
    interruption_.clear();
    setBusy(true);
    // The line as the shell gets it: a character that draws nothing or turns
    // the line around shows as its mark, so the tab never shows another command.
    appendOutput(QStringLiteral("$ ") + showHiddenCharacters(trimmed) + QLatin1Char('\n'));
    if (channel_->hasReadyConnection())
        channel_->send(line);
    else
        queuedLine_ = line;
    return RunResult::Sent;
}

void CommandRuntime::handleLoopConnected() {
    if (!channel_)
        return;
    if (channel_->hasCommandConnection()) {
        // The loop has come round after a command: it is over, if the loop
        // alone took its line whole.
        if (!channel_->commandWasTakenWhole()) {
            interruption_ = interceptedAfterSendingMessage();
            return endInterceptedShell(interruption_);
        }
        channel_->retireCommandConnection();
        return completeCommand();
    }
    if (queuedLine_.isEmpty())
        return;
    if (!channel_->otherReadersOfReadyConnection().empty()) {
        interruption_ = interceptedMessage();
        return endInterceptedShell(interruption_);
    }
    channel_->send(std::exchange(queuedLine_, QByteArray()));
}

void CommandRuntime::endInterceptedShell(const QString& sentence) {
    // Whoever waits for the command hears that it did not finish as sent.
    std::vector<Waiter> waiters;
    waiters.swap(idleWaiters_);
    stop();
    startAgainAfter(sentence, std::move(waiters));
}

void CommandRuntime::startAgainAfter(const QString& sentence, std::vector<Waiter> waiters) {
    appendOutput(sentence + QLatin1Char('\n'));
    appendOutput(startedMarker());
    launch();
    for (Waiter& waiter : waiters) {
        if (waiter.timer)
            waiter.timer->cancel();
        waiter.done(false);
    }
}

void CommandRuntime::receive(QProcess::ProcessChannel channel, const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    if (!waiting_.empty() && waiting_.back().channel == channel)
        waiting_.back().bytes += bytes;
    else
        waiting_.push_back({channel, bytes});
    waitingBytes_ += bytes.size();
    // Trimmed once it holds twice what is kept, so each byte is moved once.
    if (waitingBytes_ > 2 * kWaitingBytesKept)
        dropOldestWaiting();
    // Runs of the two streams taking turns are shown before they grow many.
    if (!showTimer_->isActive() || waiting_.size() > kWaitingRunsAtMost) {
        showWaiting();
        showTimer_->start();
    }
}

void CommandRuntime::dropOldestWaiting() {
    while (waitingBytes_ > kWaitingBytesKept) {
        Waiting& oldest = waiting_.front();
        qint64& dropped = oldest.channel == QProcess::StandardOutput ? droppedStdout_ : droppedStderr_;
        const qsizetype excess = waitingBytes_ - kWaitingBytesKept;
        if (oldest.bytes.size() <= excess) {
            dropped += oldest.bytes.size();
            waitingBytes_ -= oldest.bytes.size();
            waiting_.pop_front();
            continue;
        }
        // What is kept starts with a character: the continuation bytes of one
        // cut go too.
        qsizetype cut = excess;
        for (int i = 0; i < 3 && cut < oldest.bytes.size() && (uchar(oldest.bytes[cut]) & 0xC0) == 0x80; ++i)
            ++cut;
        oldest.bytes.remove(0, cut);
        dropped += cut;
        waitingBytes_ -= cut;
        if (oldest.bytes.isEmpty())
            waiting_.pop_front();
    }
}

void CommandRuntime::showWaiting() {
    if (waiting_.empty())
        return;
    if (waitingBytes_ > kWaitingBytesKept)
        dropOldestWaiting();
    if (droppedStdout_ > 0 || droppedStderr_ > 0) {
        // Everything before the dropped bytes is older than what the cap keeps
        // of what follows: the transcript starts again from the kept end. The
        // counts go on as if the dropped bytes had come and gone (a byte is
        // at most one UTF-16 unit), so readers that noted them still find
        // their place.
        const qint64 dropped = droppedStdout_ + droppedStderr_;
        appendedTotal_ += dropped;
        cutTotal_ += dropped + output_.size();
        output_.clear();
        outputLength_ = 0;
        if (droppedStdout_ > 0) {
            // The line under way began in what was dropped.
            pending_.clear();
            stdoutCarry_.clear();
            lineShown_ = true;
        }
        if (droppedStderr_ > 0)
            stderrCarry_.clear();
        droppedStdout_ = 0;
        droppedStderr_ = 0;
    }
    std::deque<Waiting> runs;
    runs.swap(waiting_);
    waitingBytes_ = 0;
    for (const Waiting& run : runs) {
        if (run.channel == QProcess::StandardOutput)
            handleStdout(run.bytes);
        else
            handleStderr(run.bytes);
    }
}

void CommandRuntime::handleStdout(const QByteArray& bytes) { handleStdoutText(decodeChunk(stdoutCarry_, bytes)); }

void CommandRuntime::handleStderr(const QByteArray& bytes) { appendOutput(decodeChunk(stderrCarry_, bytes)); }

void CommandRuntime::handleStdoutText(const QString& text) {
    pending_ += text;
    // All complete lines of the chunk go in at once: one change, one redraw.
    const qsizetype lastBreak = pending_.lastIndexOf(QLatin1Char('\n'));
    QString shown;
    if (lastBreak >= 0) {
        shown = pending_.left(lastBreak + 1);
        pending_.remove(0, lastBreak + 1);
        lineShown_ = false;
    }
    // Output that never ends a line (cat /dev/zero) is shown as it comes; the
    // line is still ended like any other when the command ends.
    if (pending_.size() > kPendingCap) {
        shown += std::exchange(pending_, QString());
        lineShown_ = true;
    }
    appendOutput(shown);
}

void CommandRuntime::drainOutput(QProcess* process) {
    // What the command wrote before it ended is in the pipes already: read it
    // all, so its output (standard error included) precedes its completion.
    for (const auto channel : {QProcess::StandardOutput, QProcess::StandardError}) {
        if (process_ != process)
            return;
        process->setReadChannel(channel);
        while (process_ == process && process->waitForReadyRead(0)) {
        }
    }
    if (process_ == process) {
        process->setReadChannel(QProcess::StandardOutput);
        showWaiting();
    }
}

void CommandRuntime::completeCommand() {
    QProcess* process = process_;
    drainOutput(process);
    if (process != process_)
        return;
    // The command's last line, when it did not end it, is shown now.
    flushPending();
    if (const std::optional<QByteArray> folder = shellprocesses::workingFolder(shellPid(process))) {
        const QUrl url = QUrl::fromLocalFile(pathFromSystem(*folder));
        setCwd(url);
        if (onDirectoryChange_)
            onDirectoryChange_(url);
    }
    setBusy(false);
    resumeIdleWaiters();
}

void CommandRuntime::appendOutput(const QString& text) {
    if (text.isEmpty())
        return;
    if (text.size() > kOutputCapLimit) {
        // A text this long may pass the cap alone: only as much of the end is
        // counted as the cap could keep.
        output_ += text;
        graphemeSuffixStart(output_, kOutputCapLimit + 1, &outputLength_);
    } else {
        // Count only what the new text adds: a combining mark appended later
        // joins the last character instead of making a new one.
        const QString tail = output_.right(std::min<qsizetype>(output_.size(), 32));
        outputLength_ += graphemeClusterCount(tail + text) - graphemeClusterCount(tail);
        output_ += text;
    }
    appendedTotal_ += text.size();
    if (outputLength_ > kOutputCapLimit) {
        // Found from the end, so a cut costs what it keeps.
        const qsizetype cut = graphemeSuffixStart(output_, kOutputKeptAfterCut, &outputLength_);
        output_.remove(0, cut);
        cutTotal_ += cut;
    }
    emit outputChanged();
}

QString CommandRuntime::outputAfter(qsizetype length) const {
    if (length <= 0)
        return output_;
    if (length >= outputLength_)
        return {};
    return output_.mid(graphemeOffset(output_, length));
}

void CommandRuntime::flushPending() {
    appendOutput(takeCarry(stderrCarry_));
    pending_ += takeCarry(stdoutCarry_);
    if (pending_.isEmpty() && !lineShown_)
        return;
    const QString line = pending_;
    pending_.clear();
    lineShown_ = false;
    appendOutput(line + QLatin1Char('\n'));
}

void CommandRuntime::detachProcess() {
    QProcess* process = process_;
    process_ = nullptr;
    if (channel_)
        channel_->stopListening();
    channel_ = nullptr;
    queuedLine_.clear();
    if (!process)
        return;
    process->disconnect(this);
    // The old shell is let go but reaped: it is deleted once it has ended.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    emit processChanged();
}

void CommandRuntime::stop() {
    if (process_) {
        // Everything the shell's commands started ends with it, also what
        // left its process group or session.
        shellprocesses::endTree(shellPid(process_), kStopGraceMs);
        if (channel_)
            channel_->close();
        detachProcess();
    }
    // A line cut short by the stop is shown now rather than glued to the next
    // shell's first line.
    showWaiting();
    flushPending();
    setBusy(false);
    resumeIdleWaiters();
    setRunning(false);
}

void CommandRuntime::restart() {
    stop();
    appendOutput(startedMarker());
    launch();
}

void CommandRuntime::handleTermination(QProcess* ended) {
    if (ended != process_ || !process_)
        return;
    // Output still in the pipe belongs before the end.
    receive(QProcess::StandardOutput, ended->readAllStandardOutput());
    receive(QProcess::StandardError, ended->readAllStandardError());
    showWaiting();
    if (isBusy_ && ended->exitStatus() == QProcess::NormalExit && ended->exitCode() == kLostLineStatus) {
        // The loop gave its key but found no line after it: the command went
        // to something else inside the shell and never ran as sent.
        interruption_ = lostLineMessage();
        std::vector<Waiter> waiters;
        waiters.swap(idleWaiters_);
        detachProcess();
        ended->deleteLater();
        flushPending();
        setRunning(false);
        setBusy(false);
        startAgainAfter(interruption_, std::move(waiters));
        return;
    }
    detachProcess();
    ended->deleteLater();
    flushPending();
    setRunning(false);
    setBusy(false);
    resumeIdleWaiters();
}

void CommandRuntime::resumeIdleWaiters() {
    std::vector<Waiter> waiters;
    waiters.swap(idleWaiters_);
    for (Waiter& waiter : waiters) {
        if (waiter.timer)
            waiter.timer->cancel();
        waiter.done(true);
    }
}

CommandRuntime::WaitId CommandRuntime::waitUntilIdle(double timeoutSeconds, std::function<void(bool)> done) {
    if (!isBusy_) {
        done(true);
        return 0;
    }
    const WaitId id = nextWaitId_++;
    const int milliseconds = static_cast<int>(std::clamp(std::ceil(timeoutSeconds * 1000.0), 0.0, 2.0e9));
    QPointer<CommandRuntime> self(this);
    auto timer = scheduler_.schedule(milliseconds, [self, id] {
        if (self)
            self->endWait(id);
    });
    idleWaiters_.push_back({id, std::move(done), std::move(timer)});
    return id;
}

void CommandRuntime::cancelWait(WaitId id) { endWait(id); }

void CommandRuntime::endWait(WaitId id) {
    const auto it = std::find_if(idleWaiters_.begin(), idleWaiters_.end(),
                                 [id](const Waiter& waiter) { return waiter.id == id; });
    if (it == idleWaiters_.end())
        return;
    Waiter waiter = std::move(*it);
    idleWaiters_.erase(it);
    if (waiter.timer)
        waiter.timer->cancel();
    resumeIdleWaiters();
    waiter.done(false);
}

}  // namespace orvel

#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"

#include "OrvelBramil/Foundation/GraphemeText.h"
#include "OrvelBramil/WorkspaceTabs/Scheduler.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel {

// The shell's two sockets as the app holds them: command lines go out on one
// (the shell's standard input) and completion records "<status>\0<folder>\0"
// come back on the other (the shell's descriptor 3). A child of the QProcess
// it serves, so its descriptors close when that process object goes.
class ShellChannel final : public QObject {
public:
    ~ShellChannel() override {
        for (int fd : {commands_, records_, shellCommands_, shellRecords_})
            if (fd >= 0)
                ::close(fd);
    }

    // Both socket pairs, or null with `error` set.
    static ShellChannel* open(QString* error) {
        int commands[2];
        int records[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return nullptr;
        }
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, records) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(commands[0]);
            ::close(commands[1]);
            return nullptr;
        }
        auto* channel = new ShellChannel;
        // Above the standard descriptors, so placing the shell's ends on 0
        // and 3 in the child can never overwrite one with the other.
        channel->commands_ = high(commands[0]);
        channel->shellCommands_ = high(commands[1]);
        channel->records_ = high(records[0]);
        channel->shellRecords_ = high(records[1]);
        ::fcntl(channel->commands_, F_SETFL, O_NONBLOCK);
        ::fcntl(channel->records_, F_SETFL, O_NONBLOCK);
        return channel;
    }

    int shellCommands() const { return shellCommands_; }
    int shellRecords() const { return shellRecords_; }

    // After the start: the shell holds its ends, the app must not.
    void closeShellEnds() {
        for (int* fd : {&shellCommands_, &shellRecords_}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    // `record` gets the folder of every completion record, in order.
    void listen(std::function<void(const QByteArray&)> record) {
        onRecord_ = std::move(record);
        readable_ = new QSocketNotifier(records_, QSocketNotifier::Read, this);
        connect(readable_, &QSocketNotifier::activated, this, [this] { readRecords(); });
        writable_ = new QSocketNotifier(commands_, QSocketNotifier::Write, this);
        writable_->setEnabled(false);
        connect(writable_, &QSocketNotifier::activated, this, [this] { flush(); });
    }

    void stopListening() { onRecord_ = nullptr; }

    void send(const QByteArray& bytes) {
        if (commands_ < 0)
            return;
        unsent_ += bytes;
        flush();
    }

    // The end of the shell's input: its loop ends once it has read the rest.
    void closeCommands() {
        if (commands_ < 0)
            return;
        if (writable_)
            writable_->setEnabled(false);
        ::shutdown(commands_, SHUT_WR);
    }

private:
    static int high(int fd) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
        if (moved < 0)
            return fd;
        ::close(fd);
        return moved;
    }

    void flush() {
        while (!unsent_.isEmpty()) {
            const ssize_t n = ::send(commands_, unsent_.constData(), size_t(unsent_.size()), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                writable_->setEnabled(true);
                return;
            }
            if (n < 0) {
                // The shell is gone; its end is reported by the process.
                unsent_.clear();
                break;
            }
            unsent_.remove(0, qsizetype(n));
        }
        if (writable_)
            writable_->setEnabled(false);
    }

    void readRecords() {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(records_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                readable_->setEnabled(false);
            if (n <= 0)
                break;
            received_.append(chunk, qsizetype(n));
        }
        // Each record is the status and the folder, each ended by a NUL;
        // folder names may hold line feeds, never NULs.
        for (;;) {
            const qsizetype statusEnd = received_.indexOf('\0');
            const qsizetype folderEnd = statusEnd < 0 ? -1 : received_.indexOf('\0', statusEnd + 1);
            if (folderEnd < 0)
                break;
            const QByteArray folder = received_.mid(statusEnd + 1, folderEnd - statusEnd - 1);
            received_.remove(0, folderEnd + 1);
            if (onRecord_)
                onRecord_(folder);
        }
    }

    int commands_ = -1;
    int records_ = -1;
    int shellCommands_ = -1;
    int shellRecords_ = -1;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
    QByteArray unsent_;
    QByteArray received_;
    std::function<void(const QByteArray&)> onRecord_;
};

namespace {

// The shell's loop. Each step is a builtin called as such (quoted, so no
// alias applies either): user functions named read, eval or print cannot
// take the loop over. A command is evaluated with /dev/null as its input and
// without descriptor 3, which zsh keeps out of its reach and its children's.
const QString kScript = QStringLiteral(
    "\\builtin unsetopt MONITOR\n"
    "while IFS= \\builtin read -r __orvel_line; do\n"
    "  \\builtin eval \"$__orvel_line\" </dev/null 3>&-\n"
    "  \\builtin print -rn -- \"$?\"$'\\0'\"$PWD\"$'\\0' >&3\n"
    "done");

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

void signalGroup(QProcess* process, int signal) {
    const qint64 pid = process->processId();
    if (pid > 0)
        ::kill(static_cast<pid_t>(-pid), signal);
}

// A folder the shell can start in: it exists under that name and may be entered.
bool canStartIn(const QString& folder) {
    if (folder.isEmpty())
        return false;
    const QByteArray encoded = QFile::encodeName(folder);
    struct stat status {};
    return ::stat(encoded.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           ::access(encoded.constData(), X_OK) == 0;
}

}  // namespace

QString CommandRuntime::startedMarker() { return QStringLiteral("\n— shell started —\n"); }
QString CommandRuntime::stoppedMarker() { return QStringLiteral("\n— shell stopped —\n"); }

QString CommandRuntime::missingFolderMessage(const QString& folder) {
    if (folder.contains(QChar::ReplacementCharacter))
        return QStringLiteral("The folder “%1” has a name that isn’t UTF-8, so the shell started in your home folder.")
            .arg(folder);
    return QStringLiteral("The folder “%1” can’t be opened, so the shell started in your home folder.").arg(folder);
}

QString CommandRuntime::refusalMessage(RunResult result) {
    switch (result) {
    case RunResult::Sent: return {};
    case RunResult::Blank: return QStringLiteral("The command is empty.");
    case RunResult::Busy:
        return QStringLiteral("The shell is still running the previous command, so this command was not run.");
    case RunResult::NoShell: return QStringLiteral("The shell could not be started, so this command was not run.");
    }
    return {};
}

CommandRuntime::CommandRuntime(const QUuid& tabID, const QUrl& cwd, QObject* parent)
    : CommandRuntime(tabID, cwd, defaultScheduler(), parent) {}

CommandRuntime::CommandRuntime(const QUuid& tabID, const QUrl& cwd, Scheduler& scheduler, QObject* parent)
    : QObject(parent), tabID_(tabID), scheduler_(scheduler), cwd_(cwd) {
    for (auto signal : {&CommandRuntime::cwdChanged, &CommandRuntime::outputChanged, &CommandRuntime::busyChanged,
                        &CommandRuntime::runningChanged, &CommandRuntime::processChanged})
        connect(this, signal, this, &CommandRuntime::changed);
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
        signalGroup(process, SIGKILL);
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
    process->setArguments({QStringLiteral("-l"), QStringLiteral("-c"), kScript});
    process->setWorkingDirectory(folder);
    process->setStandardInputFile(QProcess::nullDevice());
    const int commands = channel->shellCommands();
    const int records = channel->shellRecords();
    process->setChildProcessModifier([commands, records] {
        // Its own process group, so stop() reaches every process a command
        // started; the sockets in place of the null input and on 3.
        ::setpgid(0, 0);
        ::dup2(commands, 0);
        ::dup2(records, 3);
    });

    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { handleStdout(process->readAllStandardOutput()); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { handleStderr(process->readAllStandardError()); });
    connect(process, &QProcess::finished, this, [this, process] { handleTermination(process); });

    process->start();
    const bool started = process->waitForStarted(10'000);
    channel->closeShellEnds();
    if (!started) {
        const QString reason = process->errorString();
        process->disconnect(this);
        process->deleteLater();
        appendOutput(QStringLiteral("The shell couldn’t be started: %1.").arg(reason) + QLatin1Char('\n'));
        return;
    }
    channel->listen([this, process](const QByteArray& recordFolder) { handleRecord(process, recordFolder); });
    stdoutDecoder_ = QStringDecoder(QStringDecoder::Utf8);
    stderrDecoder_ = QStringDecoder(QStringDecoder::Utf8);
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
        appendOutput(folder + QLatin1Char('\n'));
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
    setBusy(true);
    appendOutput(QStringLiteral("$ ") + trimmed + QLatin1Char('\n'));
    channel_->send((asSingleLine(trimmed) + QLatin1Char('\n')).toUtf8());
    return RunResult::Sent;
}

void CommandRuntime::handleStdout(const QByteArray& bytes) {
    handleStdoutText(stdoutDecoder_.decode(bytes));
}

void CommandRuntime::handleStderr(const QByteArray& bytes) {
    const QString text = stderrDecoder_.decode(bytes);
    if (!text.isEmpty())
        appendOutput(text);
}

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
    if (process_ == process)
        process->setReadChannel(QProcess::StandardOutput);
}

void CommandRuntime::handleRecord(QProcess* process, const QByteArray& folder) {
    if (process != process_)
        return;
    drainOutput(process);
    if (process != process_)
        return;
    // The command's last line, when it did not end it, is shown now.
    flushPending();
    if (!isBusy_)
        return;
    if (!folder.isEmpty()) {
        const QUrl url = QUrl::fromLocalFile(QFile::decodeName(folder));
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
    // Count only what the new text adds: a combining mark appended later joins
    // the last character instead of making a new one.
    const qsizetype tailSize = std::min<qsizetype>(output_.size(), 32);
    const QString tail = output_.right(tailSize);
    const qsizetype added = graphemeClusterCount(tail + text) - graphemeClusterCount(tail);
    output_ += text;
    outputLength_ += added;
    appendedTotal_ += text.size();
    if (outputLength_ > kOutputCapLimit) {
        const qsizetype cut = graphemeOffset(output_, outputLength_ - kOutputKeptAfterCut);
        output_.remove(0, cut);
        outputLength_ = graphemeClusterCount(output_);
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
    const QString rest = stdoutDecoder_.decode(QByteArray());
    pending_ += rest;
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
    if (!process)
        return;
    process->disconnect(this);
    // The old shell is let go but reaped: it is deleted once it has ended, and
    // killed outright when it ignores the terminate request.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QTimer::singleShot(3000, process, [process] { signalGroup(process, SIGKILL); });
    emit processChanged();
}

void CommandRuntime::stop() {
    if (process_) {
        QProcess* process = process_;
        signalGroup(process, SIGTERM);
        if (channel_)
            channel_->closeCommands();
        detachProcess();
    }
    // A line cut short by the stop is shown now rather than glued to the next
    // shell's first line.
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
    handleStdout(ended->readAllStandardOutput());
    handleStderr(ended->readAllStandardError());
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

#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"

#include "OrvelBramil/Foundation/GraphemeText.h"
#include "OrvelBramil/WorkspaceTabs/Scheduler.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <unistd.h>

namespace orvel {
namespace {

const QString kTokenVariable = QStringLiteral("ORVEL_BRAMIL_SENTINEL_TOKEN");

// The shell's loop. The token moves from the environment into a shell variable
// so the commands the shell runs never inherit it: a line printed by a command
// can therefore never pass for a completion line. Commands read /dev/null, not
// the pipe that carries the next command lines.
const QString kScript = QStringLiteral(
    "unsetopt MONITOR\n"
    "__orvel_token=\"$ORVEL_BRAMIL_SENTINEL_TOKEN\"\n"
    "unset ORVEL_BRAMIL_SENTINEL_TOKEN\n"
    "while IFS= read -r __orvel_line; do\n"
    "  eval \"$__orvel_line\" </dev/null\n"
    "  printf '__ORVEL_BRAMIL_DONE__%s__%s__%s\\n' \"$__orvel_token\" $? \"$PWD\"\n"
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

QString makeToken() {
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    return QString::number(words[0], 16).rightJustified(16, QLatin1Char('0')) +
           QString::number(words[1], 16).rightJustified(16, QLatin1Char('0'));
}

void signalGroup(QProcess* process, int signal) {
    const qint64 pid = process->processId();
    if (pid > 0)
        ::kill(static_cast<pid_t>(-pid), signal);
}

}  // namespace

QString CommandRuntime::startedMarker() { return QStringLiteral("\n— shell started —\n"); }
QString CommandRuntime::stoppedMarker() { return QStringLiteral("\n— shell stopped —\n"); }
QString CommandRuntime::completionPrefix() { return QStringLiteral("__ORVEL_BRAMIL_DONE__"); }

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
    auto* process = new QProcess(this);
    token_ = makeToken();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    environment.insert(kTokenVariable, token_);
    process->setProcessEnvironment(environment);
    process->setProgram(QStringLiteral("/bin/zsh"));
    process->setArguments({QStringLiteral("-l"), QStringLiteral("-c"), kScript});
    process->setWorkingDirectory(cwd_.toLocalFile());
    // Its own process group, so stop() reaches every process a command started.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });

    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { handleStdout(process->readAllStandardOutput()); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { handleStderr(process->readAllStandardError()); });
    connect(process, &QProcess::finished, this, [this, process] { handleTermination(process); });

    process->start();
    if (!process->waitForStarted(10'000)) {
        const QString error = process->errorString();
        process->disconnect(this);
        process->deleteLater();
        appendOutput(QStringLiteral("The shell couldn’t be started: %1.").arg(error) + QLatin1Char('\n'));
        return;
    }
    stdoutDecoder_ = QStringDecoder(QStringDecoder::Utf8);
    stderrDecoder_ = QStringDecoder(QStringDecoder::Utf8);
    process_ = process;
    emit processChanged();
    setRunning(true);
    if (output_.isEmpty())
        appendOutput(cwd_.toLocalFile() + QLatin1Char('\n'));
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
    process_->write((asSingleLine(trimmed) + QLatin1Char('\n')).toUtf8());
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
    const QString marker = completionPrefix() + token_ + QStringLiteral("__");
    qsizetype newline;
    while ((newline = pending_.indexOf(QLatin1Char('\n'))) != -1) {
        const QString line = pending_.left(newline);
        pending_.remove(0, newline + 1);
        // The completion line follows the command's output directly, so output
        // without a final line feed shares its line: what comes before the
        // marker is output.
        const qsizetype at = token_.isEmpty() ? -1 : line.indexOf(marker);
        if (at == -1) {
            appendOutput(line + QLatin1Char('\n'));
            continue;
        }
        if (at > 0)
            appendOutput(line.left(at) + QLatin1Char('\n'));
        handleCompletion(line.mid(at + marker.size()));
    }
}

void CommandRuntime::handleCompletion(const QString& rest) {
    if (!isBusy_)
        return;
    const qsizetype separator = rest.indexOf(QStringLiteral("__"));
    if (separator != -1) {
        const QString folder = rest.mid(separator + 2);
        if (!folder.isEmpty()) {
            const QUrl url = QUrl::fromLocalFile(folder);
            setCwd(url);
            if (onDirectoryChange_)
                onDirectoryChange_(url);
        }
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
    if (pending_.isEmpty())
        return;
    const QString line = pending_;
    pending_.clear();
    appendOutput(line + QLatin1Char('\n'));
}

void CommandRuntime::detachProcess() {
    QProcess* process = process_;
    process_ = nullptr;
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
        process->closeWriteChannel();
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

#include "OrvelBramil/Agent/Tools/CommandRuntimeShell.h"

#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace orvel {

// One wait's answer, given once: by the runtime, or as false when the runtime
// is deleted first (a deleted runtime drops its waits without calling them).
struct CommandRuntimeShell::Wait {
    std::function<void(bool)> done;
    QMetaObject::Connection gone;

    void finish(bool idle) {
        QObject::disconnect(gone);
        if (auto call = std::exchange(done, nullptr))
            call(idle);
    }
};

CommandRuntimeShell::CommandRuntimeShell(CommandRuntime& runtime)
    : runtime_(&runtime), lastCwd_(runtime.cwd().toLocalFile()) {
    cwdWatch_ = QObject::connect(&runtime, &CommandRuntime::cwdChanged, &runtime,
                                 [this, &runtime] { lastCwd_ = runtime.cwd().toLocalFile(); });
}

CommandRuntimeShell::~CommandRuntimeShell() {
    QObject::disconnect(cwdWatch_);
    if (wait_)
        QObject::disconnect(wait_->gone);
}

bool CommandRuntimeShell::isClosed() const { return !runtime_; }

bool CommandRuntimeShell::isBusy() const { return runtime_ && runtime_->isBusy(); }

QString CommandRuntimeShell::output() const { return runtime_ ? runtime_->output() : QString(); }

qint64 CommandRuntimeShell::appendedTotal() const { return runtime_ ? runtime_->appendedTotal() : 0; }

QString CommandRuntimeShell::cwd() const { return runtime_ ? runtime_->cwd().toLocalFile() : lastCwd_; }

QString CommandRuntimeShell::interruption() const { return runtime_ ? runtime_->interruption() : QString(); }

QString CommandRuntimeShell::run(const QString& command) {
    if (!runtime_)
        return {};
    const CommandRuntime::RunResult result = runtime_->run(command);
    if (result == CommandRuntime::RunResult::NoShell || result == CommandRuntime::RunResult::Intercepted)
        return CommandRuntime::refusalMessage(result);
    return {};
}

void CommandRuntimeShell::waitUntilIdle(int seconds, std::function<void(bool)> done) {
    if (!runtime_)
        return done(false);
    auto wait = std::make_shared<Wait>();
    wait->done = std::move(done);
    wait_ = wait;
    wait->gone = QObject::connect(runtime_, &QObject::destroyed, [wait] { wait->finish(false); });
    const QPointer<CommandRuntime> runtime = runtime_;
    runtime_->waitUntilIdle(seconds, [wait, runtime](bool idle) {
        if (runtime && runtime->hasProcess())
            return wait->finish(idle);
        // The shell stopped. A closing tab stops its shell, which ends the
        // waits, and deletes the runtime right after: one turn of the event
        // loop tells a closed tab from a shell that only stopped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [wait, idle] { wait->finish(idle); }, Qt::QueuedConnection);
    });
}

}  // namespace orvel

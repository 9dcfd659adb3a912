#pragma once

#include "OrvelBramil/Agent/Tools/CommandToolWork.h"

#include <QPointer>

namespace orvel {

class CommandRuntime;

// The command tools' view of a command tab's real shell. It holds the runtime
// weakly: once the tab closes (the registry deletes the runtime) the shell
// reads as closed, idle and empty, keeps the last folder it saw, and a wait
// that was still running ends with false. Main thread only.
class CommandRuntimeShell final : public CommandShell {
public:
    explicit CommandRuntimeShell(CommandRuntime& runtime);
    ~CommandRuntimeShell() override;
    CommandRuntimeShell(const CommandRuntimeShell&) = delete;
    CommandRuntimeShell& operator=(const CommandRuntimeShell&) = delete;

    bool isClosed() const override;
    bool isBusy() const override;
    QString output() const override;
    qint64 appendedTotal() const override;
    QString cwd() const override;
    QString run(const QString& command) override;
    void waitUntilIdle(int seconds, std::function<void(bool)> done) override;
    QString interruption() const override;

private:
    struct Wait;

    QPointer<CommandRuntime> runtime_;
    QString lastCwd_;
    QMetaObject::Connection cwdWatch_;
    std::shared_ptr<Wait> wait_;
};

}  // namespace orvel

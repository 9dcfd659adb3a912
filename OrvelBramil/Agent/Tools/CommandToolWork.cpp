/*
 * Runs a command in a command tab's shell and reports what it printed. The store overloads find
 * the tab and wrap its runtime in a CommandRuntimeShell; the shell overloads do the work against
 * the CommandShell interface. A run notes the running output count, sends the command, waits up to
 * waitSeconds and then cuts out of the transcript what was added since. Refusals, closed tabs and
 * commands that go on are told apart in the answer's fields.
 */
#include "OrvelBramil/Agent/Tools/CommandToolWork.h"

#include "OrvelBramil/Foundation/AnswerCap.h"
#include "OrvelBramil/Agent/Tools/CommandRuntimeShell.h"
#include "OrvelBramil/Agent/Tools/WorkspaceToolWork.h"
#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

namespace orvel::commandtools {

namespace {

QJsonObject answer(const CommandShell& shell, const QString& tabId, const QString& output) {
    return {{QStringLiteral("cwd"), pathForAgent(shell.cwd())},
            {QStringLiteral("output"), AnswerCap(outputTail).takeEnd(output).text},
            {QStringLiteral("tabId"), tabId}};
}

// The wait is over but the command is not: the model is told it goes on,
// and why a command may never end by itself, rather than left to read
// "ok": false as a failure.
void markStillRunning(QJsonObject& result) {
    result.insert(QStringLiteral("isBusy"), true);
    result.insert(QStringLiteral("note"),
                  QStringLiteral("The command is still running after %1 seconds and goes on in its tab. It may be "
                                 "waiting for input, as a full-screen program such as vim or a prompt does. The tab "
                                 "runs no other command until it ends; readCommand shows its output and whether it "
                                 "still runs.")
                      .arg(waitSeconds));
}

}  // namespace

void runCommand(CommandShell& shell, const QString& tabId, const QString& command,
                std::function<void(QJsonObject)> reply) {
    // A blank command gets past this check on a busy shell: nothing is sent, and the reply comes
    // when the earlier command ends or the wait runs out.
    if (shell.isBusy() && !command.trimmed().isEmpty()) {
        QJsonObject busy = answer(shell, tabId, QString());
        busy.insert(QStringLiteral("ok"), false);
        busy.insert(QStringLiteral("sent"), false);
        ToolOutcome::markFailed(busy, QStringLiteral("The command tab is still running an earlier command; nothing was sent."));
        return reply(busy);
    }
    // Must be taken before run(), or text the shell adds at once would be missing from the answer.
    const qint64 before = shell.appendedTotal();
    if (const QString refused = shell.run(command); !refused.isEmpty()) {
        const QString output = shell.output();
        const qint64 added = std::min<qint64>(shell.appendedTotal() - before, output.size());
        QJsonObject failed = answer(shell, tabId, output.right(qsizetype(std::max<qint64>(added, 0))));
        failed.insert(QStringLiteral("ok"), false);
        failed.insert(QStringLiteral("sent"), false);
        ToolOutcome::markFailed(failed, refused);
        return reply(failed);
    }
    // Holds the shell by reference, so the caller has to keep it alive until the reply; the store
    // overload does so through its shared pointer.
    shell.waitUntilIdle(waitSeconds, [&shell, tabId, before, reply](bool idle) {
        const QString output = shell.output();
        // With 50000 before and 50300 now, the last 300 characters are this command's. If 20000
        // were added but the transcript keeps 12000, all 12000 are taken. A closed shell counts 0,
        // which makes the difference negative; it is raised to 0 because QString::right returns
        // the whole string for a negative count.
        const qint64 added = std::min<qint64>(shell.appendedTotal() - before, output.size());
        QJsonObject result = answer(shell, tabId, output.right(qsizetype(std::max<qint64>(added, 0))));
        result.insert(QStringLiteral("ok"), idle && !shell.isClosed());
        // Closed is tested first, because a closed shell reports no interruption and would
        // otherwise be described as still running.
        if (shell.isClosed())
            ToolOutcome::markFailed(result, QStringLiteral("The command tab was closed before the command finished."));
        else if (!idle && !shell.interruption().isEmpty())
            ToolOutcome::markFailed(result, shell.interruption());
        else if (!idle)
            markStillRunning(result);
        reply(result);
    });
}

QJsonObject readCommand(const CommandShell& shell, const QString& tabId) {
    QJsonObject result = answer(shell, tabId, shell.output());
    result.insert(QStringLiteral("isBusy"), shell.isBusy());
    return result;
}

namespace {

QJsonObject unknownTab() { return ToolOutcome::failure(QStringLiteral("Unknown command tab.")); }

}  // namespace

void runCommand(WorkspaceStore& store, const QString& tabId, const QString& command,
                std::function<void(QJsonObject)> reply) {
    const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, tabId, WorkspaceTab::Kind::command);
    if (!tab)
        return reply(unknownTab());
    auto shell = std::make_shared<CommandRuntimeShell>(store.runtimes().commandRuntime(*tab));
    // The adapter lives until the answer is given.
    runCommand(*shell, tabId, command, [shell, reply = std::move(reply)](QJsonObject result) { reply(result); });
}

QJsonObject readCommand(WorkspaceStore& store, const QString& tabId) {
    const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, tabId, WorkspaceTab::Kind::command);
    if (!tab)
        return unknownTab();
    // A temporary adapter is enough here, as the answer is complete before the call returns.
    return readCommand(CommandRuntimeShell(store.runtimes().commandRuntime(*tab)), tabId);
}

}  // namespace orvel::commandtools

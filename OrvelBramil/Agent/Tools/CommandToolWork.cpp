#include "OrvelBramil/Agent/Tools/CommandToolWork.h"

#include "OrvelBramil/Agent/Browser/GraphemeText.h"

#include <QPointer>

namespace orvel::commandtools {

namespace {

QJsonObject answer(const CommandShell& shell, const QString& tabId, const QString& output) {
    return {{QStringLiteral("cwd"), shell.cwd()},
            {QStringLiteral("output"), graphemeSuffix(output, outputTail)},
            {QStringLiteral("tabId"), tabId}};
}

}  // namespace

void runCommand(CommandShell& shell, const QString& tabId, const QString& command,
                std::function<void(QJsonObject)> reply) {
    if (shell.isBusy() && !command.trimmed().isEmpty()) {
        QJsonObject busy = answer(shell, tabId, QString());
        busy.insert(QStringLiteral("ok"), false);
        busy.insert(QStringLiteral("sent"), false);
        busy.insert(QStringLiteral("error"),
                    QStringLiteral("The command tab is still running an earlier command; nothing was sent."));
        return reply(busy);
    }
    const qint64 before = shell.appendedTotal();
    shell.run(command);
    shell.waitUntilIdle(waitSeconds, [&shell, tabId, before, reply](bool idle) {
        const QString output = shell.output();
        const qint64 added = std::min<qint64>(shell.appendedTotal() - before, output.size());
        QJsonObject result = answer(shell, tabId, output.right(qsizetype(std::max<qint64>(added, 0))));
        result.insert(QStringLiteral("ok"), idle);
        reply(result);
    });
}

QJsonObject readCommand(const CommandShell& shell, const QString& tabId) {
    QJsonObject result = answer(shell, tabId, shell.output());
    result.insert(QStringLiteral("isBusy"), shell.isBusy());
    return result;
}

}  // namespace orvel::commandtools

// Fuzzes what reaches the tab models from outside: address texts (typed or
// given by the agent) and the byte chunks a shell prints.
#include "OrvelBramil/WorkspaceTabs/AddressResolution.h"
#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0) {
        const QString text = QString::fromUtf8(rest);
        const std::optional<QUrl> url = orvel::resolveAddress(text, QStringLiteral("search.example"));
        if (url && !url->isValid())
            std::abort();
        const orvel::AgentAddress agent = orvel::resolveAgentAddress(text, QStringLiteral("search.example"));
        if (agent.url && !orvel::isAgentNavigable(*agent.url) && agent.url->toString() != QLatin1String("about:blank"))
            std::abort();
        return 0;
    }
    // Chunks separated by 0xFF bytes, alternating standard output and error.
    orvel::CommandRuntime runtime(QUuid(), QUrl::fromLocalFile(QStringLiteral("/")));
    bool toStdout = true;
    for (const QByteArray& chunk : rest.split('\xFF')) {
        if (toStdout)
            runtime.handleStdout(chunk);
        else
            runtime.handleStderr(chunk);
        toStdout = !toStdout;
        // Output without line feeds never piles up unshown.
        if (runtime.pending().size() > orvel::CommandRuntime::kPendingCap)
            std::abort();
    }
    runtime.stop();
    if (runtime.outputLength() > orvel::CommandRuntime::kOutputCapLimit || !runtime.pending().isEmpty())
        std::abort();
    return 0;
}

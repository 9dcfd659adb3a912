// orvel-agent-tools --dump-tools: the 34 tool definitions as the gateway
// receives them, one JSON array on standard output.

#include "OrvelBramil/Agent/ToolRegistry.h"
#include "OrvelBramil/Foundation/Json.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 || args.at(1) != QLatin1StringView("--dump-tools")) {
        std::fputs("usage: orvel-agent-tools --dump-tools\n", stderr);
        return 2;
    }
    const QByteArray json = orvel::encodeJson(orvel::agent::toolDefinitionsJSON(orvel::agent::buildAgentTools({})));
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}

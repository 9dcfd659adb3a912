// orvel-standin: the stand-in account service on 127.0.0.1.
//
//   orvel-standin [--port N] [--port-file PATH] [--prefix /path] [--state-file PATH] [--parent-pid PID]
//
// Writes the bound port to --port-file once listening and prints one line on
// standard output. Stops on SIGTERM, when standard input (a pipe) closes, or
// when the process --parent-pid names ends.
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "tools/standin/StandinRoutes.h"
#include "tools/standin/StandinState.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvel::standin;

namespace {

// Ends this process with its parent, so a launcher that exec()s the app after
// starting us leaves nothing behind.
bool followParent(pid_t parent) {
    // The death signal is requested before the parent is checked. In the other order, a parent
    // ending between the two calls would go unnoticed and this process would live on. The signal
    // follows the real parent; the given PID only serves to confirm that it is still the expected
    // one.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return false;
    return ::getppid() == parent;  // the parent may already have gone
}

void watchStandardInput(QCoreApplication& app) {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
        return;  // /dev/null or a terminal: nobody will close it on purpose
    // The app owns the notifier, which therefore lives as long as the event loop needs it.
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero means the other end was closed, and a read error is treated the same way. Incoming
        // bytes are read and dropped, since unread input would trigger the notifier again and
        // again.
        if (n <= 0) {
            // A closed pipe stays readable, so the notifier would keep firing until the loop ends.
            notifier->setEnabled(false);
            app.quit();
        }
    });
}

// Makes the prefix fit in front of paths that begin with a slash: "x/" becomes "/x", while "/" and
// "" both become "", which means no prefix.
QString normalisedPrefix(QString prefix) {
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (!prefix.isEmpty() && !prefix.startsWith(QLatin1Char('/')))
        prefix.prepend(QLatin1Char('/'));
    return prefix;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvel-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in account service for Orvel Bramil (loopback only)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to bind (0: any free one)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption portFileOption(QStringLiteral("port-file"), QStringLiteral("File that receives the port."),
                                            QStringLiteral("PATH"));
    const QCommandLineOption prefixOption(QStringLiteral("prefix"), QStringLiteral("Path prefix of the gateway routes."),
                                          QStringLiteral("PATH"));
    const QCommandLineOption stateOption(QStringLiteral("state-file"),
                                         QStringLiteral("Keep accounts and tokens in this file across restarts."),
                                         QStringLiteral("PATH"));
    const QCommandLineOption parentOption(QStringLiteral("parent-pid"), QStringLiteral("Stop when this process ends."),
                                          QStringLiteral("PID"));
    parser.addOptions({portOption, portFileOption, prefixOption, stateOption, parentOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The range check has to precede the cast to quint16 below, which would turn 70000 into 4464.
    // Bad arguments exit with 2, later failures to start with 1.
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "orvel-standin: --port needs a number from 0 to 65535\n");
        return 2;
    }
    // Runs before any state is loaded or port bound, so a start whose parent is already gone ends
    // quietly with 0.
    if (parser.isSet(parentOption) && !followParent(pid_t(parser.value(parentOption).toLongLong())))
        return 0;

    // State, router and server are declared in this order because each later one refers to the one
    // before; they are destroyed in reverse.
    StandinState state;
    state.gatewayPrefix = normalisedPrefix(parser.value(prefixOption));
    if (parser.isSet(stateOption))
        state.setStateFile(parser.value(stateOption));
    StandinRouter router(state);
    // The routes are in place before listen(), so the first request already finds the full table.
    installControlRoutes(router, state);
    installAccountRoutes(router, state);
    installModelsRoute(router, state);
    installGatewayRoute(router, state);

    HttpServer server([&router](const HttpRequest& request, auto responder) { router.dispatch(request, responder); });
    if (!server.listen(quint16(port))) {
        std::fprintf(stderr, "orvel-standin: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(server.errorString()));
        return 1;
    }
    // Writes the port actually bound, which differs from the requested one when that was 0. The
    // file has to be complete before the line below is printed, because StandinProcess reads it as
    // soon as that line arrives.
    if (parser.isSet(portFileOption) &&
        !orvel::writeFileAtomically(parser.value(portFileOption), QByteArray::number(server.port()) + '\n')) {
        std::fprintf(stderr, "orvel-standin: cannot write the port file\n");
        return 1;
    }
    std::printf("orvel-standin listening on http://127.0.0.1:%u\n", unsigned(server.port()));
    // Standard output is buffered in full when it is a pipe, so without the flush a launcher
    // waiting for the line would not see it.
    std::fflush(stdout);
    watchStandardInput(app);
    return app.exec();
}

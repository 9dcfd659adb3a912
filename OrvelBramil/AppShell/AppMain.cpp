#include "OrvelBramil/AppShell/AppMain.h"

#include "OrvelBramil/AppShell/OrvelBramilApp.h"
#include "OrvelBramil/AppShell/SingleInstance.h"
#include "OrvelBramil/AppShell/TerminationSignals.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Theme/AppStyle.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace orvel {

void prepareProcess() {
    // A file-size limit (ulimit -f, a quota of one file) makes a large save
    // fail with its sentence; by default its signal would end the application
    // and lose what the person typed.
    failWritesPastTheFileSizeLimit();
}

int runOrvelBramil(int argc, char** argv, const std::function<AppEnvironment()>& environment,
                   const std::function<void(OrvelBramilApp&)>& opened) {
    prepareProcess();
    // Web pages share GL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvel"));
    QApplication::setApplicationName(QStringLiteral("Orvel Bramil"));
    QApplication::setDesktopFileName(QStringLiteral("orvel-bramil"));
    // Scroll bars in each window's own colours, light or dark.
    AppStyle::install();

    QStringList arguments = QApplication::arguments().mid(1);
    // The data folder's lock comes before any store reads a file: a second
    // launch must never build stores of its own over the same threads.
    ensureAppSupportDirectories();
    SingleInstance instance(appSupportDirectory());
    switch (instance.start(arguments)) {
    case SingleInstance::Role::secondary:
        // Said, so a launch from a terminal or a menu is not taken for one
        // that did nothing.
        std::fputs("Orvel Bramil is already running on this data folder; its window is brought to the front.\n",
                   stdout);
        return 0;
    case SingleInstance::Role::failed:
        std::fputs("Orvel Bramil is already running on this data folder but does not answer.\n", stderr);
        return 1;
    case SingleInstance::Role::primary:
        break;
    }

    OrvelBramilApp app(environment ? environment() : AppEnvironment());
    // A logout, `kill` or a service manager quits as Quit does, without
    // asking: the reply being written and the drafts are kept.
    const TerminationSignals termination([&app] { app.quitWithoutAsking(); });
    // The application itself quits when its last main window closes (after
    // asking while a reply is being written); the settings window alone never
    // keeps it running.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &app, &OrvelBramilApp::handleForwardedArguments);
    app.openMainWindow();
    if (opened)
        opened(app);
    QTimer::singleShot(0, &app, [&app, arguments] {
        for (const QString& argument : arguments)
            app.openURL(argument);
    });
    QApplication::exec();
    return 0;
}

}  // namespace orvel

#include "OrvelBramil/AppShell/AppMain.h"

#include "OrvelBramil/AppShell/OrvelBramilApp.h"
#include "OrvelBramil/AppShell/SingleInstance.h"

#include <QApplication>
#include <QTimer>

namespace orvel {

int runOrvelBramil(int argc, char** argv) {
    // Web pages share GL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvel"));
    QApplication::setApplicationName(QStringLiteral("Orvel Bramil"));
    QApplication::setDesktopFileName(QStringLiteral("orvel-bramil"));

    QStringList arguments = QApplication::arguments().mid(1);
    SingleInstance instance;
    if (instance.forward(arguments))
        return 0;

    OrvelBramilApp app;
    if (instance.listen()) {
        // The stores outlive their windows: a later launch opens a new window.
        QApplication::setQuitOnLastWindowClosed(false);
        QObject::connect(&instance, &SingleInstance::argumentsReceived, &app,
                         &OrvelBramilApp::handleForwardedArguments);
    }
    app.openMainWindow();
    QTimer::singleShot(0, &app, [&app, arguments] {
        for (const QString& argument : arguments)
            app.openURL(argument);
    });
    QApplication::exec();
    return 0;
}

}  // namespace orvel

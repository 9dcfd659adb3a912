#include "OrvelBramil/AppShell/AppMain.h"

#include "OrvelBramil/AppShell/OrvelBramilApp.h"
#include "OrvelBramil/AppShell/SingleInstance.h"

#include <QApplication>
#include <QTimer>

namespace orvel {

int runOrvelBramil(int argc, char** argv) {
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
        for (const QString& argument : arguments) {
            QUrl url(argument);
            if (!url.scheme().isEmpty())
                app.openURL(url);
        }
    });
    QApplication::exec();
    return 0;
}

}  // namespace orvel

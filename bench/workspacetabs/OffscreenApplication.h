#pragma once

// The application object the tab benchmarks need: widgets on the offscreen
// platform unless another is set, and an application folder of this run, so
// the buffers' drafts never reach the person's.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

inline QApplication& offscreenApplication() {
    static int argc = 1;
    static char name[] = "WorkspaceTabsBench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    static QApplication app(argc, argv);
    return app;
}

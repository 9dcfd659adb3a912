#pragma once

// The entry of the tab benchmarks: widgets on the offscreen platform unless
// another is set, and an application folder of this run, so the buffers' drafts
// never reach the person's. The application object lives in main's frame and
// goes before the program's exit routines run: QtWebEngine's own routine,
// registered when a shown tab first loads it, tears down a GL context, and an
// application still alive then (a function-static one) ends the run in a crash.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

namespace orvel::bench {

inline int runTabBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvel::bench

#pragma once

// The entry of the widget benchmarks: the offscreen platform unless another is
// set, HOME and the XDG folders in a temporary folder (nothing reaches the real
// home folder, no tab's draft the person's), one QApplication, then Google
// Benchmark. The application lives in this frame and goes before the program's
// exit routines run: QtWebEngine's own, registered when a shown tab first loads
// it, tears down a GL context, and an application still alive then (a
// function-static one) ends the run in a crash.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace orvel::bench {

// `prepare` runs with the application made, before the benchmarks, and is given
// the temporary home; `finish` runs after them, while the application still exists.
inline int runOffscreenBenchmarks(int argc, char** argv, const std::function<void(QTemporaryDir&)>& prepare = {},
                                  const std::function<void()>& finish = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        qputenv(name, QFile::encodeName(root.path()));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (prepare)
        prepare(root);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (finish)
        finish();
    return 0;
}

}  // namespace orvel::bench

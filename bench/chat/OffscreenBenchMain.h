#pragma once

// The entry of the widget benchmarks: the offscreen platform, HOME and the XDG
// folders in a temporary folder (nothing reaches the real home folder), one
// QApplication, then Google Benchmark.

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

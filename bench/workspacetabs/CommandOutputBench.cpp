// Fast and endless output in a command tab shown on screen: "seq 1 200000"
// from Run to completion, and how long Stop waits to be handled while
// "cat /dev/zero" floods the tab. Beside each, the peer: the same command
// read by a bare QProcess that throws its output away, which is the cost of
// the shell and the pipes alone.
//
//   QT_QPA_PLATFORM=offscreen ./CommandOutputBench
#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"
#include "OrvelBramil/WorkspaceTabs/Testing/InMemoryTabWorkspace.h"
#include "OrvelBramil/WorkspaceTabs/Views/CommandPanel.h"

#include "OffscreenApplication.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

struct ShownTab {
    QTemporaryDir folder;
    orvel::InMemoryTabWorkspace workspace;
    orvel::TabRecord tab;
    std::unique_ptr<orvel::CommandPanel> panel;

    ShownTab() {
        tab.id = QUuid::createUuid();
        tab.kind = orvel::TabKind::Command;
        tab.title = QStringLiteral("bench");
        tab.cwd = folder.path();
        workspace.addTab(tab);
        panel = std::make_unique<orvel::CommandPanel>(tab.id, &workspace);
        panel->resize(800, 600);
        panel->show();
    }
    orvel::CommandRuntime& runtime() { return *panel->runtime(); }
};

void waitForIdle(orvel::CommandRuntime& runtime) {
    QEventLoop loop;
    runtime.waitUntilIdle(600, [&](bool) { loop.quit(); });
    if (runtime.isBusy())
        loop.exec();
}

void BM_SeqInAShownTab(benchmark::State& state) {
    offscreenApplication();
    ShownTab shown;
    waitForIdle(shown.runtime());
    for (auto _ : state) {
        shown.runtime().run(QStringLiteral("seq 1 200000"));
        waitForIdle(shown.runtime());
    }
}

void BM_PeerSeqReadAndDropped(benchmark::State& state) {
    offscreenApplication();
    for (auto _ : state) {
        QProcess process;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                         [&] { process.readAllStandardOutput(); });
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        process.start(QStringLiteral("/bin/zsh"), {QStringLiteral("-c"), QStringLiteral("seq 1 200000")});
        loop.exec();
    }
}

// From the moment Stop is asked for, during a flood, until the shell is gone.
double stopLatencyMs(const std::function<void()>& flood, const std::function<void()>& stop,
                     const std::function<bool()>& ended) {
    flood();
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QElapsedTimer latency;
    latency.start();
    bool stopped = false;
    QTimer::singleShot(0, [&] {
        stop();
        stopped = true;
    });
    while (!stopped || !ended())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return double(latency.nsecsElapsed()) / 1e6;
}

void BM_StopDuringEndlessOutputInAShownTab(benchmark::State& state) {
    offscreenApplication();
    ShownTab shown;
    waitForIdle(shown.runtime());
    for (auto _ : state) {
        const double ms = stopLatencyMs([&] { shown.runtime().run(QStringLiteral("cat /dev/zero")); },
                                        [&] { shown.runtime().restart(); },
                                        [&] { return !shown.runtime().isBusy(); });
        state.SetIterationTime(ms / 1000.0);
    }
}

void BM_PeerStopDuringEndlessOutputReadAndDropped(benchmark::State& state) {
    offscreenApplication();
    for (auto _ : state) {
        QProcess process;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                         [&] { process.readAllStandardOutput(); });
        const double ms = stopLatencyMs(
            [&] { process.start(QStringLiteral("/bin/cat"), {QStringLiteral("/dev/zero")}); },
            [&] { process.kill(); }, [&] { return process.state() == QProcess::NotRunning || process.waitForFinished(0); });
        state.SetIterationTime(ms / 1000.0);
    }
}

}  // namespace

BENCHMARK(BM_SeqInAShownTab)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerSeqReadAndDropped)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StopDuringEndlessOutputInAShownTab)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerStopDuringEndlessOutputReadAndDropped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

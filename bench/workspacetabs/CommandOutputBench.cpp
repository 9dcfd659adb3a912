// Fast and endless output in a command tab shown on screen: "seq 1 200000"
// from Run to completion, and how long Stop waits to be handled while
// "cat /dev/zero" floods the tab. Beside each, the peer: the same command
// read by a bare QProcess that throws its output away, which is the cost of
// the shell and the pipes alone.
//
// And the agent's runCommand of 1 GB of text lines, from the call until its
// answer, on a tab no view shows (BM_RunCommandOf1GB) and on one shown
// (…InAShownTab), beside the peer a person would write: a QProcess running the
// same command whose output is read and decoded in 64 KiB pieces and thrown
// away (BM_PeerReadAndDecode1GB). Counters: answer_chars (what the agent is
// given), peak_MB (the process's peak resident memory so far).
//
//   QT_QPA_PLATFORM=offscreen ./CommandOutputBench
//   QT_QPA_PLATFORM=offscreen ./CommandOutputBench --benchmark_filter=1GB --benchmark_repetitions=3
#include "OrvelBramil/Agent/Tools/CommandRuntimeShell.h"
#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"
#include "OrvelBramil/WorkspaceTabs/Testing/InMemoryTabWorkspace.h"
#include "OrvelBramil/WorkspaceTabs/Views/CommandPanel.h"

#include "../support/OffscreenBenchMain.h"
#include "../support/PeakMemory.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QEventLoop>
#include <QProcess>
#include <QStringDecoder>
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
    ShownTab shown;
    waitForIdle(shown.runtime());
    for (auto _ : state) {
        shown.runtime().run(QStringLiteral("seq 1 200000"));
        waitForIdle(shown.runtime());
    }
}

void BM_PeerSeqReadAndDropped(benchmark::State& state) {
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

// 1 GiB of lines of text, some of them not ASCII.
const QString kGigabyteOfLines =
    QStringLiteral("yes 'Quarter totals: north 1,204.50 · south 998.25 — 0123456789' | head -c 1073741824");

void runCommandOf1GB(benchmark::State& state, orvel::CommandRuntime& runtime) {
    waitForIdle(runtime);
    orvel::CommandRuntimeShell shell(runtime);
    for (auto _ : state) {
        QEventLoop loop;
        QJsonObject answer;
        bool answered = false;
        orvel::commandtools::runCommand(shell, runtime.tabID().toString(QUuid::WithoutBraces), kGigabyteOfLines,
                                        [&](QJsonObject result) {
                                            answer = std::move(result);
                                            answered = true;
                                            loop.quit();
                                        });
        if (!answered)
            loop.exec();
        if (!answer.value(QStringLiteral("ok")).toBool())
            state.SkipWithError("the command did not finish");
        state.counters["answer_chars"] = double(answer.value(QStringLiteral("output")).toString().size());
    }
    state.counters["peak_MB"] = benchsupport::peakResidentKB() / 1024.0;
}

void BM_RunCommandOf1GB(benchmark::State& state) {
    QTemporaryDir folder;
    orvel::CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder.path()));
    runtime.start();
    runCommandOf1GB(state, runtime);
}

void BM_RunCommandOf1GBInAShownTab(benchmark::State& state) {
    ShownTab shown;
    runCommandOf1GB(state, shown.runtime());
}

void BM_PeerReadAndDecode1GB(benchmark::State& state) {
    for (auto _ : state) {
        QProcess process;
        qint64 characters = 0;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const auto read = [&] {
            while (process.bytesAvailable() > 0) {
                const QString text = decoder(process.read(64 * 1024));
                characters += text.size();
                benchmark::DoNotOptimize(text.constData());
            }
        };
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, read);
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        process.start(QStringLiteral("/bin/zsh"), {QStringLiteral("-c"), kGigabyteOfLines});
        loop.exec();
        read();
        state.counters["decoded_chars"] = double(characters);
    }
    state.counters["peak_MB"] = benchsupport::peakResidentKB() / 1024.0;
}

}  // namespace

BENCHMARK(BM_SeqInAShownTab)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerSeqReadAndDropped)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StopDuringEndlessOutputInAShownTab)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerStopDuringEndlessOutputReadAndDropped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RunCommandOf1GB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RunCommandOf1GBInAShownTab)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeerReadAndDecode1GB)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    return orvel::bench::runOffscreenBenchmarks(argc, argv);
}

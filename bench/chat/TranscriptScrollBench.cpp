// A 1,000-message thread in the transcript, offscreen:
//   Build: setMessages on an empty transcript, up to the first laid-out frame.
//   ScrollStep: one wheel step (three scroll-bar steps) down, then the layout
//     and a paint of the viewport; wraps to the top at the end, so the rows
//     coming into reach are built on the way.
//   ScrollStepWithoutPaint: the step without the paint.
//   Relayout: a one-pixel width change (what a window resize or a splitter
//     drag costs per frame).
// Counter "built_rows": rows that exist as widgets at the end.
#include "OrvelBramil/ChatInterface/Views/ThreadTranscript.h"
#include "OrvelBramil/ChatInterface/tests/LongThread.h"
#include "OrvelBramil/Conversation/StreamTail.h"

#include "SettleWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>

using namespace orvel;

namespace {

using bench::process;
using bench::settle;

constexpr int kMessages = 1000;

const QList<ChatMessage>& thread() {
    static const QList<ChatMessage> messages = test::longThread(kMessages);
    return messages;
}

double builtRows(const ThreadTranscript& transcript) {
    int built = 0;
    for (const QString& id : transcript.rowIDs())
        built += transcript.rowWidget(id) ? 1 : 0;
    return built;
}

struct Fixture {
    StreamTail stream;
    ThreadTranscript transcript{stream, {}, AppTheme::palette(ColorScheme::light)};
    Fixture() {
        transcript.resize(460, 720);
        transcript.show();
        transcript.setMessages(thread());
        settle(transcript);
    }
};

void BM_Build(benchmark::State& state) {
    for (auto _ : state) {
        auto* fixture = new Fixture;
        benchmark::DoNotOptimize(fixture->transcript.rowIDs().size());
        // Tearing the rows down is not part of building them.
        state.PauseTiming();
        delete fixture;
        state.ResumeTiming();
    }
}

// Moves one wheel step (three scroll-bar steps) down each iteration, back to
// the top at the end; `paint` says whether the viewport is painted after it.
void scrollSteps(benchmark::State& state, bool paint) {
    Fixture fixture;
    QScrollBar* bar = fixture.transcript.verticalScrollBar();
    bar->setValue(0);
    settle(fixture.transcript);
    const int step = bar->singleStep() * 3;
    for (auto _ : state) {
        const int next = bar->value() + step;
        bar->setValue(next > bar->maximum() ? 0 : next);
        if (paint)
            settle(*fixture.transcript.viewport());
        else
            process();
    }
    state.counters["rows"] = double(fixture.transcript.rowIDs().size());
    state.counters["built_rows"] = builtRows(fixture.transcript);
    state.counters["height_px"] = double(bar->maximum() + bar->pageStep());
}

void BM_ScrollStep(benchmark::State& state) {
    scrollSteps(state, true);
}

// The same step without painting: what moving the rows and the events it posts cost.
void BM_ScrollStepWithoutPaint(benchmark::State& state) {
    scrollSteps(state, false);
}

void BM_Relayout(benchmark::State& state) {
    Fixture fixture;
    int width = 460;
    for (auto _ : state) {
        width = width == 460 ? 459 : 460;
        fixture.transcript.resize(width, 720);
        settle(fixture.transcript);
    }
    state.counters["built_rows"] = builtRows(fixture.transcript);
}

}  // namespace

BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollStepWithoutPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Relayout)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

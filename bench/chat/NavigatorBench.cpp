// The thread navigator over 1,000 and 10,000 stored threads, offscreen:
//   Build: a navigator on the store, up to its first painted frame.
//   ScrollStep: one wheel step (three scroll-bar steps) down, then the layout
//     and a paint of the list; wraps to the top at the end, so the rows coming
//     into reach are built on the way.
//   StoreChange: a message appended to the thread halfway down the list (its
//     summary takes a new time and moves to the top), then the layout and a
//     paint of the navigator.
//   StoreChangeAlone: the same change with no navigator, so the store's own
//     work (appending the line, writing the index) can be told apart.
// Counter "built_rows": rows that exist as widgets at the end.
#include "OrvelBramil/ChatInterface/Views/ThreadNavigator.h"
#include "OrvelBramil/ChatInterface/tests/ManyThreads.h"
#include "OrvelBramil/Conversation/ThreadStore.h"

#include "../support/OffscreenBenchMain.h"
#include "SettleWidget.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTemporaryDir>

#include <map>
#include <memory>

using namespace orvel;

namespace {

using bench::process;
using bench::settle;

const AppTheme& theme() {
    static const AppTheme light = AppTheme::palette(ColorScheme::light);
    return light;
}

QTemporaryDir* home = nullptr;
std::map<int, std::unique_ptr<ThreadStore>> stores;

// A store over `count` threads, each count in its own data folder, written and
// read once per run.
ThreadStore& storeOf(int count) {
    const QString data = home->filePath(QStringLiteral("data-%1").arg(count));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    auto& store = stores[count];
    if (!store) {
        QDir().mkpath(data);
        test::writeManyThreads(count, QDateTime::currentDateTimeUtc());
        store = std::make_unique<ThreadStore>();
    }
    return *store;
}

std::unique_ptr<ThreadNavigator> makeNavigator(ThreadStore& store) {
    auto navigator = std::make_unique<ThreadNavigator>(store, theme());
    navigator->resize(260, 800);
    navigator->show();
    settle(*navigator);
    return navigator;
}

void report(benchmark::State& state, const ThreadStore& store, const ThreadNavigator& navigator) {
    state.counters["threads"] = double(store.summaries().size());
    state.counters["built_rows"] = double(navigator.rows().size());
}

void BM_Build(benchmark::State& state) {
    ThreadStore& store = storeOf(int(state.range(0)));
    std::unique_ptr<ThreadNavigator> navigator;
    for (auto _ : state) {
        navigator = makeNavigator(store);
        // Tearing the rows down is not part of building them.
        state.PauseTiming();
        report(state, store, *navigator);
        navigator.reset();
        process();
        state.ResumeTiming();
    }
}

void BM_ScrollStep(benchmark::State& state) {
    ThreadStore& store = storeOf(int(state.range(0)));
    const auto navigator = makeNavigator(store);
    QScrollBar* bar = navigator->list()->verticalScrollBar();
    const int step = bar->singleStep() * 3;
    for (auto _ : state) {
        const int next = bar->value() + step;
        bar->setValue(next > bar->maximum() ? 0 : next);
        settle(*navigator->list()->viewport());
    }
    report(state, store, *navigator);
    state.counters["height_px"] = double(bar->maximum() + bar->pageStep());
}

// Brings the thread halfway down the list to the top with a new message.
void changeStore(ThreadStore& store) {
    const QUuid id = store.summaries().at(store.summaries().size() / 2).id;
    store.appendMessage(ChatMessage::make(ChatRole::Assistant, {ChatTextPart{QStringLiteral("text"),
                                                                             QStringLiteral("Done."),
                                                                             ChatTextState::Done}}),
                        id);
}

void BM_StoreChange(benchmark::State& state) {
    ThreadStore& store = storeOf(int(state.range(0)));
    const auto navigator = makeNavigator(store);
    for (auto _ : state) {
        changeStore(store);
        settle(*navigator);
    }
    report(state, store, *navigator);
}

void BM_StoreChangeAlone(benchmark::State& state) {
    ThreadStore& store = storeOf(int(state.range(0)));
    for (auto _ : state) {
        changeStore(store);
        process();
    }
}

}  // namespace

BENCHMARK(BM_Build)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreChange)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreChangeAlone)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return bench::runOffscreenBenchmarks(
        argc, argv, [](QTemporaryDir& root) { home = &root; }, [] { stores.clear(); });
}

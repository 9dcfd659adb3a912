// Start-up over 1,000 stored threads of 200 messages each, offscreen: the thread
// store is built (index, checks of the thread files, the newest thread's
// messages) and the navigator and the chat column are shown with their first
// painted frame. This is what stands between launching and a usable window.
//   StoreAndColumns: all of it.
//   StoreAlone: only the store, so its own part can be told apart.
#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/ChatInterface/Views/ThreadNavigator.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"

#include "../support/OffscreenBenchMain.h"
#include "SettleWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QTemporaryDir>

#include <memory>

using namespace orvel;

namespace {

constexpr int kThreads = 1000;
constexpr int kMessagesPerThread = 200;

// A thread of a working session: questions, Markdown replies and tool calls
// with sizeable JSON results, about 90 KB in all.
QByteArray threadFile(int thread) {
    QByteArray bytes;
    for (int i = 0; i < kMessagesPerThread; ++i) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(1740000000 + thread * 1000 + i, Qt::UTC);
        ChatMessage message;
        message.id = QUuid::createUuid();
        message.createdAt = when;
        if (i % 2 == 0) {
            message.role = ChatRole::User;
            message.parts = {ChatTextPart{QStringLiteral("text"),
                                          QStringLiteral("Please look at sheet %1 and tell me what changed.").arg(i),
                                          ChatTextState::Done}};
        } else {
            message.role = ChatRole::Assistant;
            message.parts = {ChatStepStartPart{},
                             ChatToolPart{QStringLiteral("tool-readSheet"), QStringLiteral("call_%1").arg(i),
                                          QStringLiteral("readSheet"), ChatToolState::OutputAvailable,
                                          QStringLiteral("{\"range\":\"A1:D20\"}"),
                                          QStringLiteral("{\"cells\":[%1]}").arg(
                                              QString(QStringLiteral("[\"north\",1.5,\"q3\"],")).repeated(12).chopped(1)),
                                          {}, {}},
                             ChatTextPart{QStringLiteral("text"),
                                          QStringLiteral("**Revenue** rose by 4.2 %, mostly in the *north*.\n\n- one\n- two"),
                                          ChatTextState::Done}};
        }
        bytes += encodeMessageLine(message) + '\n';
    }
    return bytes;
}

void writeThreads() {
    ensureAppSupportDirectories();
    writeFileAtomically(examplesSeededMarkerURL(), {});
    QList<ThreadSummary> summaries;
    for (int n = 0; n < kThreads; ++n) {
        const QUuid id = QUuid::createUuid();
        writeFileAtomically(threadFileURL(id), threadFile(n));
        summaries.append({id, QStringLiteral("Thread %1").arg(n), QDateTime::fromSecsSinceEpoch(1740000000 + n, Qt::UTC)});
    }
    writeFileAtomically(threadsIndexURL(), encodeThreadIndex(summaries));
}

void BM_StoreAndColumns(benchmark::State& state) {
    const AppTheme theme = AppTheme::palette(ColorScheme::light);
    AuthSession session;
    GatewayStatusStore gateway(session);
    StreamTail stream;
    for (auto _ : state) {
        ThreadStore store;
        QWidget window;
        auto* columns = new QHBoxLayout(&window);
        columns->addWidget(new ThreadNavigator(store, theme, &window));
        columns->addWidget(new ChatColumn(store, stream, gateway, theme, &window), 1);
        window.resize(1100, 720);
        window.show();
        bench::settle(window);
        if (store.summaries().size() != kThreads)
            state.SkipWithError("threads were dropped");
        state.PauseTiming();
        window.close();
        bench::process();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreAndColumns)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StoreAlone(benchmark::State& state) {
    for (auto _ : state) {
        ThreadStore store;
        benchmark::DoNotOptimize(store.messages().size());
    }
}
BENCHMARK(BM_StoreAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return bench::runOffscreenBenchmarks(argc, argv, [](QTemporaryDir&) { writeThreads(); });
}

// Thread file throughput: loading a long thread, rewriting a thread file as a
// reply with tools grows (every update rewrites the whole file; only changed
// messages are encoded again), start-up over many threads, and the message
// coder itself. Run: build/test/bin/ConversationBench
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/IsoDate.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace orvel {
namespace {

// A mix like a working thread: user texts, assistant Markdown and tool calls
// with JSON input and a sizeable output.
ChatMessage sampleMessage(int i) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1740000000 + i * 7, Qt::UTC);
    const QUuid id = QUuid::createUuid();
    switch (i % 3) {
    case 0:
        return ChatMessage{id, ChatRole::User,
                           {ChatTextPart{QStringLiteral("text"),
                                         QStringLiteral("Please look at the quarterly numbers in sheet %1 "
                                                        "and tell me what changed / why.").arg(i),
                                         ChatTextState::Done}},
                           when};
    case 1:
        return ChatMessage{id, ChatRole::Assistant,
                           {ChatStepStartPart{},
                            ChatReasoningPart{QStringLiteral("reasoning"), QStringLiteral("Compare rows, then sum."),
                                              ChatTextState::Done},
                            ChatTextPart{QStringLiteral("text"),
                                         QStringLiteral("**Revenue** rose by 4.2 %, mostly from the *north* region. "
                                                        "Costs were flat — see `B12:B40`.\n\n- one\n- two"),
                                         ChatTextState::Done}},
                           when};
    default:
        return ChatMessage{id, ChatRole::Assistant,
                           {ChatToolPart{QStringLiteral("tool-read_cells"), QStringLiteral("call_%1").arg(i),
                                         QStringLiteral("read_cells"), ChatToolState::OutputAvailable,
                                         QStringLiteral("{\"range\":\"A1:D20\",\"tabID\":\"x\"}"),
                                         QStringLiteral("{\"cells\":[%1]}").arg(QString(QStringLiteral("[\"a/b\",1.5,\"é\"],")).repeated(12).chopped(1)),
                                         {}, {}}},
                           when};
    }
}

QByteArray threadBytes(int count, QList<ChatMessage>* messages = nullptr) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        const ChatMessage message = sampleMessage(i);
        bytes += encodeMessageLine(message);
        bytes += '\n';
        if (messages)
            messages->append(message);
    }
    return bytes;
}

void BM_LoadThreadOf10000Messages(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("thread.jsonl"));
    const QByteArray bytes = threadBytes(10000);
    writeFileAtomically(path, bytes);
    for (auto _ : state) {
        const QList<ChatMessage> messages = ThreadStore::readThreadMessages(path);
        if (messages.size() != 10000)
            state.SkipWithError("not every message was read");
        benchmark::DoNotOptimize(messages);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    state.counters["file_bytes"] = double(bytes.size());
}
BENCHMARK(BM_LoadThreadOf10000Messages)->Unit(benchmark::kMillisecond);

// A data folder of its own holding one listed thread of about `size` bytes,
// followed by the messages of `extra`.
struct OneThreadFolder {
    QTemporaryDir home;
    QUuid id = QUuid::createUuid();
    int count = 0;
    QByteArray bytes;

    explicit OneThreadFolder(int size, const QList<ChatMessage>& extra = {}) {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        ensureAppSupportDirectories();
        writeFileAtomically(examplesSeededMarkerURL(), {});
        const int perMessage = int(threadBytes(30).size() / 30);
        count = std::max(1, size / perMessage);
        bytes = threadBytes(count);
        for (const ChatMessage& message : extra)
            bytes += encodeMessageLine(message) + '\n';
        writeFileAtomically(threadFileURL(id), bytes);
        writeFileAtomically(threadsIndexURL(),
                            encodeThreadIndex({{id, QStringLiteral("Bench"), QDateTime::currentDateTimeUtc()}}));
    }
};

// state.range(0): the approximate file size in bytes.
void BM_RewriteThreadFile(benchmark::State& state) {
    const OneThreadFolder folder(int(state.range(0)));
    ThreadStore store;
    for (auto _ : state)
        store.rewriteThreadFile(folder.id);
    state.SetBytesProcessed(int64_t(state.iterations()) * folder.bytes.size());
    state.counters["messages"] = folder.count;
}
BENCHMARK(BM_RewriteThreadFile)->Arg(100'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// What a turn with tools costs on every update: the live reply (the last
// message) grows by a few words and the thread file is rewritten.
// state.range(0): the approximate file size in bytes.
void BM_RewriteWhileTheReplyGrows(benchmark::State& state) {
    ChatMessage live = sampleMessage(2);
    live.parts.prepend(ChatTextPart{QStringLiteral("text"), QString(), ChatTextState::Streaming});
    const OneThreadFolder folder(int(state.range(0)), {live});
    ThreadStore store;
    for (auto _ : state) {
        std::get<ChatTextPart>(live.parts[0]).text += QStringLiteral("a few more words ");
        store.replaceMessage(live, folder.id);
    }
    state.counters["messages"] = folder.count + 1;
}
BENCHMARK(BM_RewriteWhileTheReplyGrows)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Start-up checks every listed thread file (as far as its first readable
// message) and loads the newest thread: 1,000 threads of 200 messages each.
void BM_StartWith1000Threads(benchmark::State& state) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    ensureAppSupportDirectories();
    writeFileAtomically(examplesSeededMarkerURL(), {});
    const QByteArray bytes = threadBytes(200);
    QList<ThreadSummary> summaries;
    for (int i = 0; i < 1000; ++i) {
        const QUuid id = QUuid::createUuid();
        writeFileAtomically(threadFileURL(id), bytes);
        summaries.append({id, QStringLiteral("Thread %1").arg(i), QDateTime::fromSecsSinceEpoch(1740000000 + i, Qt::UTC)});
    }
    writeFileAtomically(threadsIndexURL(), encodeThreadIndex(summaries));
    for (auto _ : state) {
        ThreadStore store;
        if (store.summaries().size() != 1000)
            state.SkipWithError("threads were dropped");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size() * 1000);
}
BENCHMARK(BM_StartWith1000Threads)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EncodeMessage(benchmark::State& state) {
    const ChatMessage message = sampleMessage(2);
    const qsizetype size = encodeMessageLine(message).size();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeMessageLine(message));
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_EncodeMessage);

void BM_DecodeMessage(benchmark::State& state) {
    const QByteArray line = encodeMessageLine(sampleMessage(2));
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeMessageLine(line));
    state.SetBytesProcessed(int64_t(state.iterations()) * line.size());
}
BENCHMARK(BM_DecodeMessage);

}  // namespace
}  // namespace orvel

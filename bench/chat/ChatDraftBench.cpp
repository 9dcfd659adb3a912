// A 5 MB unsent message in the chat column's composer, offscreen, on the real
// thread store and its draft store (drafts written at their pace on their own
// thread), each case beside its peer in the same run: a bare QPlainTextEdit
// given the same text and keys, which is what the composer's field is and
// what any drafts cost is added to. Two shapes (Arg): 0, lines of about 50
// characters (a pasted log or document); 1, one line without a break.
//   Key: one key typed at the end of the draft, up to the next frame. The
//     draft's paced writes run meanwhile; their share of the main thread is
//     in the time.
//   SwitchBack: the thread holding the draft selected again from another
//     thread (its document swapped in), up to the next frame; the peer sets
//     the text into its field, as a composer that keeps no document does.
//   Restore: a fresh store and chat column over a data folder holding the
//     draft, up to the column's first frame: the draft file read, decoded
//     and shown; the peer sets the text into a new field and paints it.
//   Write: the draft's file written in full (encoded and written atomically,
//     flushed to disk) on the writer's thread, and waited for: what Key's
//     paced writes cost that thread, never the main one. The peer writes the
//     same text's UTF-8 bytes with the same atomic write: the floor.
// Aim: no case holds the main thread over 100 ms for the shape of lines.
#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"
#include "OrvelBramil/Conversation/ChatDrafts.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"

#include "../support/OffscreenBenchMain.h"
#include "SettleWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <memory>

using namespace orvel;

namespace {

using bench::process;
using bench::settle;

constexpr qsizetype kDraftCharacters = 5'000'000;
QTemporaryDir* home = nullptr;

const AppTheme& theme() {
    static const AppTheme light = AppTheme::palette(ColorScheme::light);
    return light;
}

QString draftText(int shape) {
    QString text;
    text.reserve(kDraftCharacters + 64);
    for (int line = 0; text.size() < kDraftCharacters; ++line)
        text += QStringLiteral("Line %1 of a long careful draft, pasted in.").arg(line) + (shape == 0 ? u'\n' : u' ');
    return text;
}

void typeKey(QWidget* field) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(field, &release);
}

// A data folder of its own holding two threads, the first with the draft.
struct Chat {
    explicit Chat(int shape, const QString& name) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home->filePath(name)));
        ensureAppSupportDirectories();
        QFile marker(examplesSeededMarkerURL());
        marker.open(QIODevice::WriteOnly);
        store = std::make_unique<ThreadStore>();
        store->createThread(QStringLiteral("With the draft"));
        withDraft = *store->selection();
        store->appendMessage(ChatMessage::userText(QStringLiteral("With the draft")), withDraft);
        store->createThread(QStringLiteral("Another"));
        other = *store->selection();
        store->appendMessage(ChatMessage::userText(QStringLiteral("Another")), other);
        store->drafts().setDraft(withDraft, {draftText(shape), {}});
        store->drafts().flush();
        process();
    }
    void open() {
        gateway = std::make_unique<GatewayStatusStore>(session);
        column = std::make_unique<ChatColumn>(*store, stream, *gateway, theme());
        column->resize(700, 800);
        column->show();
        settle(*column);
    }
    AuthSession session;
    StreamTail stream;
    std::unique_ptr<ThreadStore> store;
    std::unique_ptr<GatewayStatusStore> gateway;
    std::unique_ptr<ChatColumn> column;
    QUuid withDraft;
    QUuid other;
};

std::unique_ptr<QPlainTextEdit> peerField(const QString& text) {
    auto field = std::make_unique<QPlainTextEdit>();
    field->resize(460, 200);
    field->setPlainText(text);
    field->show();
    settle(*field);
    return field;
}

void BM_Key(benchmark::State& state) {
    Chat chat(int(state.range(0)), QStringLiteral("key-%1").arg(state.range(0)));
    chat.store->select(chat.withDraft);
    chat.open();
    QPlainTextEdit* field = chat.column->composer().draftField();
    field->moveCursor(QTextCursor::End);
    for (auto _ : state) {
        typeKey(field);
        settle(*chat.column);
    }
    chat.store->drafts().flush();
}

void BM_Peer_Key(benchmark::State& state) {
    const auto field = peerField(draftText(int(state.range(0))));
    field->moveCursor(QTextCursor::End);
    for (auto _ : state) {
        typeKey(field.get());
        settle(*field);
    }
}

void BM_SwitchBack(benchmark::State& state) {
    Chat chat(int(state.range(0)), QStringLiteral("switch-%1").arg(state.range(0)));
    chat.store->select(chat.withDraft);
    chat.open();
    for (auto _ : state) {
        state.PauseTiming();
        chat.store->select(chat.other);
        settle(*chat.column);
        state.ResumeTiming();
        chat.store->select(chat.withDraft);
        settle(*chat.column);
    }
}

void BM_Peer_SwitchBack(benchmark::State& state) {
    const QString text = draftText(int(state.range(0)));
    const auto field = peerField(QString());
    for (auto _ : state) {
        state.PauseTiming();
        field->setPlainText(QString());
        settle(*field);
        state.ResumeTiming();
        field->setPlainText(text);
        settle(*field);
    }
}

void BM_Restore(benchmark::State& state) {
    Chat chat(int(state.range(0)), QStringLiteral("restore-%1").arg(state.range(0)));
    chat.store.reset();
    for (auto _ : state) {
        chat.store = std::make_unique<ThreadStore>();
        chat.store->select(chat.withDraft);
        chat.open();
        state.PauseTiming();
        chat.column.reset();
        chat.gateway.reset();
        chat.store.reset();
        process();
        state.ResumeTiming();
    }
}

void BM_Peer_Restore(benchmark::State& state) {
    const QString text = draftText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(peerField(text).get());
}

void BM_Write(benchmark::State& state) {
    Chat chat(int(state.range(0)), QStringLiteral("write-%1").arg(state.range(0)));
    QString text = draftText(int(state.range(0)));
    for (auto _ : state) {
        text[0] = text[0] == u'L' ? u'l' : u'L';
        chat.store->drafts().setDraft(chat.withDraft, {text, {}});
        // The pace's wait left out: the write is asked now, and waited for.
        chat.store->drafts().flush();
        process();
    }
    state.counters["file_mb"] = double(QFileInfo(chatDraftURL(chat.withDraft)).size()) / 1e6;
}

void BM_Peer_Write(benchmark::State& state) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(home->filePath(QStringLiteral("peer-write"))));
    ensureAppSupportDirectories();
    const QString text = draftText(int(state.range(0)));
    const QString path = draftsDirectory() + QStringLiteral("/peer.txt");
    for (auto _ : state)
        benchmark::DoNotOptimize(writeFileAtomically(path, text.toUtf8(), FileAccess::Private));
}

}  // namespace

BENCHMARK(BM_Key)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Peer_Key)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SwitchBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Peer_SwitchBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Restore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Peer_Restore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Peer_Write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) { return bench::runOffscreenBenchmarks(argc, argv, [](QTemporaryDir& root) { home = &root; }); }

// The cost of one reveal frame of a 20,000-word reply: a frame must stay well
// under 33 ms to keep 30 frames a second.
//   Widgets: what a frame costs in the chat: snapshot, cut, markup repair, parse,
//     MarkdownTextView (which keeps the views of unchanged blocks), layout and paint.
//   EveryBlockRebuilt: the worst case, a fresh text document for every block.
//   RevealFrame/<bytes>: one frame of the streaming view itself over a reply of
//     that size that keeps growing (snapshot, settled Markdown, tip word and
//     caret, layout and paint); it should not grow with the reply.
#include "OrvelBramil/ChatInterface/ChatMarkdown.h"
#include "OrvelBramil/ChatInterface/StreamingReveal.h"
#include "OrvelBramil/ChatInterface/Views/MarkdownTextView.h"
#include "OrvelBramil/ChatInterface/Views/StreamingMarkdownText.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

using namespace orvel;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "ChatRevealBench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// About 20,000 words of ordinary reply Markdown: paragraphs with emphasis and
// code, lists, a code block and a heading every few hundred words.
QString longReply() {
    QString text;
    int words = 0;
    int section = 0;
    while (words < 20000) {
        text += QStringLiteral("## Section %1\n\n").arg(++section);
        words += 2;
        for (int p = 0; p < 4; ++p) {
            text += QStringLiteral("This paragraph explains **one point** of the plan with *some emphasis*, a `code span` and "
                                   "a [link](https://example.com/%1) so the parser has real work to do here.\n\n")
                        .arg(section);
            words += 28;
        }
        text += QStringLiteral("1. first step of the list\n2. second step of the list\n   - a nested detail\n\n");
        words += 16;
        text += QStringLiteral("```\nlet total = items.reduce(0, +)\nprint(total)\n```\n\n");
        words += 7;
    }
    return text;
}

const ChatMarkdown::Style style{QColor("#1d1d1f"), QColor("#1f6feb"), QColor("#ececf0"), 15};

QString settled(const QString& text, const StreamingReveal::Snapshot& s) {
    const qsizetype cut = s.clip != 0 ? s.clip : s.revealed;
    return StreamingReveal::closeOpenMarkup(text.left(std::min(text.size(), cut)));
}

void EveryBlockRebuilt(benchmark::State& state) {
    application();
    const QString text = longReply();
    const QString key = QStringLiteral("bench-full");
    double now = 1000;
    StreamingReveal::snapshot(text, true, key, 20, now);
    for (auto _ : state) {
        now += 1.0 / 30;
        const auto s = StreamingReveal::snapshot(text, true, key, 20, now);
        const auto blocks = ChatMarkdown::parseBlocks(settled(text, s), style);
        for (const auto& block : blocks) {
            QTextDocument document;
            ChatMarkdown::fillDocument(document, block, style);
            benchmark::DoNotOptimize(document.characterCount());
        }
    }
    state.counters["words"] = double(StreamingReveal::tokenize(text).size());
}
BENCHMARK(EveryBlockRebuilt)->Unit(benchmark::kMillisecond);

void Widgets(benchmark::State& state) {
    application();
    const QString text = longReply();
    const QString key = QStringLiteral("bench-widgets");
    double now = 2000;
    // As in the transcript: the reply inside a scroll area, showing its end.
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* holder = new MarkdownTextView;
    MarkdownTextView& view = *holder;
    area.setWidget(holder);
    area.resize(460, 800);
    area.show();
    // The reply grows by a burst of words between frames, as it does while streaming.
    qsizetype received = text.size() * 9 / 10;
    StreamingReveal::snapshot(text.left(received), true, key, 20, now);
    view.setMarkdown(settled(text, StreamingReveal::snapshot(text.left(received), true, key, 20, now)), style);
    // The first layout of every block happens once, when the reply comes on screen.
    QApplication::processEvents();
    for (auto _ : state) {
        now += 1.0 / 30;
        received = std::min(text.size(), received + 40);
        const QString current = text.left(received);
        const auto s = StreamingReveal::snapshot(current, true, key, 20, now);
        view.setMarkdown(settled(current, s), style);
        // Lay out and paint what changed, as the frame would on screen.
        QApplication::processEvents();
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        benchmark::DoNotOptimize(view.blocks().size());
    }
}
BENCHMARK(Widgets)->Unit(benchmark::kMillisecond);

// One frame of the view the chat shows while a reply streams, over a reply of
// state.range(0) bytes (0: the 20,000-word reply) that grows by a burst of
// words between frames, with the reveal keeping up.
void RevealFrame(benchmark::State& state) {
    application();
    // The reply starts at the size asked for and grows by at most half of it.
    QString full = longReply();
    const qsizetype headroom = state.range(0) > 0 ? std::min<qsizetype>(4000, state.range(0) / 2) : 4000;
    if (state.range(0) > 0) {
        while (full.size() < state.range(0) + headroom)
            full += full;
        full.truncate(qsizetype(state.range(0)) + headroom);
    }
    double now = 3000 + double(state.range(0));
    // As in the transcript, the reply is laid out at one width (the room of the
    // scroll bar is kept whether it shows or not).
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* view = new StreamingMarkdownText;
    view->setFrameTimerEnabled(false);
    view->setClocks([&now] { return now; }, [&now] { return qint64(now * 1000); });
    view->setRevealKey(QStringLiteral("bench-reveal-%1").arg(state.range(0)));
    view->setStyle(style);
    view->setStreaming(true);
    area.setWidget(view);
    area.resize(460, 800);
    area.show();
    qsizetype received = full.size() - headroom;
    view->setText(full.left(received));
    view->advanceFrame();
    QApplication::processEvents();
    for (auto _ : state) {
        now += 1.0 / 30;
        received += 12;
        if (received > full.size()) {
            // Starting the reply over is not a frame of it.
            state.PauseTiming();
            received = full.size() - headroom;
            view->setText(full.left(received));
            view->advanceFrame();
            QApplication::processEvents();
            state.ResumeTiming();
        }
        view->setText(full.left(received));
        view->advanceFrame();
        QApplication::processEvents();
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    }
    state.counters["bytes"] = double(received);
}
BENCHMARK(RevealFrame)->Arg(1'000)->Arg(50'000)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void Tokenize(benchmark::State& state) {
    const QString text = longReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(StreamingReveal::tokenize(text).size());
}
BENCHMARK(Tokenize)->Unit(benchmark::kMillisecond);

void ParseBlocks(benchmark::State& state) {
    application();
    const QString text = longReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatMarkdown::parseBlocks(text, style).size());
}
BENCHMARK(ParseBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

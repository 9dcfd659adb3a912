// Run: build/test/bin/MarkdownPathologicalBench
//
// Lines shaped to make an inline parser quadratic, at 250 K and 1 M characters:
// a line of escaped stars ("\*\*\*…"), one of alternating strong delimiters
// ("**__**__…"), and, to compare, a line of prose with emphasis of the same
// length. Each is tokenized afresh (no cache) beside md4c's parse of the same
// bytes in the same iteration (counter "md4c_ms"), and typed into, key by key,
// in the middle of the line as the editor's snapshot sees it. Aim: both grow
// linearly, so the 1 M figure is about four times the 250 K one, like md4c's.
// Times are the thread's CPU time, which other work on a shared machine
// disturbs less than the clock on the wall.

#include "ScrivletCore/Document/MarkdownSnapshot.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include "Md4cPeer.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <time.h>

namespace {

using scrivlet::MarkdownSnapshot;
using scrivlet::TextEdit;
namespace MarkdownTokenizer = scrivlet::MarkdownTokenizer;

enum Shape : int64_t { escapedStars, alternatingStrong, prose };

// One line of `characters` units of the shape, ending in a line feed.
QString line(Shape shape, qsizetype characters) {
    const char* piece = shape == escapedStars        ? "\\*"
                        : shape == alternatingStrong ? "**__"
                                                     : "some *words* and **more** of_it ";
    QString text = QString::fromLatin1(piece).repeated(characters / qsizetype(qstrlen(piece)) + 1);
    text.truncate(characters);
    return text + u'\n';
}

const char* label(Shape shape) {
    return shape == escapedStars ? "\\* line" : shape == alternatingStrong ? "**__ line" : "prose line";
}

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double secondsOf(const auto& work) {
    const double start = cpuSeconds();
    work();
    return cpuSeconds() - start;
}

// Arguments: the shape, and the line's length in thousands of characters.
void BM_PathologicalLineTokenize(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    const QString text = line(shape, state.range(1) * 1000);
    const QByteArray bytes = text.toUtf8();
    const MD_PARSER parser = mdbench::md4cParser();
    double md4c = 0;
    for (auto _ : state) {
        md4c += secondsOf([&] { benchmark::DoNotOptimize(md_parse(bytes.constData(), MD_SIZE(bytes.size()), &parser, nullptr)); });
        state.SetIterationTime(secondsOf([&] { benchmark::DoNotOptimize(MarkdownTokenizer::freshTokens(text)); }));
    }
    state.counters["md4c_ms"] = benchmark::Counter(1000 * md4c / double(state.iterations()));
    state.SetLabel(label(shape));
}

// Characters typed one after another into the middle of the line: the
// snapshot brought up to date and the retokenized tokens read. Each key makes a
// text never seen before, as typing does, so no cache answers for it; the
// text's own insertion stays out of the measure.
void BM_PathologicalLineKeystroke(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    QString text = line(shape, state.range(1) * 1000);
    const qsizetype at = text.size() / 2;
    MarkdownSnapshot snapshot = MarkdownTokenizer::snapshot(text);
    qsizetype typed = 0;
    for (auto _ : state) {
        const TextEdit edit{at + typed, 0, 1};
        text.insert(at + typed++, u'x');
        state.SetIterationTime(secondsOf([&] {
            snapshot = MarkdownTokenizer::snapshot(snapshot, text, edit);
            benchmark::DoNotOptimize(snapshot.tokens(snapshot.retokenizedRange()));
        }));
    }
    state.SetLabel(label(shape));
}

void shapesAndSizes(benchmark::internal::Benchmark* b) {
    for (const int64_t shape : {escapedStars, alternatingStrong, prose}) {
        for (const int64_t thousands : {250, 1000})
            b->Args({shape, thousands});
    }
}

BENCHMARK(BM_PathologicalLineTokenize)->Apply(shapesAndSizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathologicalLineKeystroke)->Apply(shapesAndSizes)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Run: build/dev/bin/MarkdownTokenizerBench
//
// The text is real Markdown: the .md files under $OB_MARKDOWN_CORPUS (default
// /usr/share/doc/nodejs, the Node.js API documentation and changelogs that the
// machine image carries), read in path order and repeated when a size asks for
// more; without any, a generated mixed document stands in (the label says so).
//
// Goals: a full tokenization of 1 MiB at most 2x md4c's parse of the same bytes,
// measured in the same iteration (counter "vs_md4c"); one keystroke (the snapshot
// brought up to date, the retokenized blocks' tokens read for restyling, and the
// caret's code query) under 0.5 ms in a paragraph and under 1 ms in a fenced code
// block at 1 MiB, and no more than 1.5x that at 16 MiB.

#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownSnapshot.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include "MarkdownCorpus.h"
#include "Md4cPeer.h"

#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using scrivlet::MarkdownSnapshot;
using scrivlet::TextEdit;
namespace MarkdownTokenizer = scrivlet::MarkdownTokenizer;

constexpr qsizetype mebibyte = 1024 * 1024;

QByteArray corpusBytes() {
    static const QByteArray bytes = [] {
        QByteArray all;
        for (const QString& path : mdbench::markdownCorpusFiles()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll() + '\n';
        }
        return all;
    }();
    return bytes;
}

// A mixed document for machines without the corpus.
QByteArray generated(qsizetype bytes) {
    QByteArray text;
    for (int i = 0; text.size() < bytes; ++i) {
        text += QStringLiteral("## Section %1 heading with *emphasis*\n\n"
                               "Paragraph %1 with **bold**, `code`, a [link](https://example.com/%1) and\n"
                               "a second line with ~~strike~~ and an escaped \\* star, plus snake_case_words.\n\n"
                               "- item %1 one\n- [x] item two\n\n> quoted %1 line\n\n"
                               "| Name %1 | Qty |\n| :--- | --: |\n| Apple | 3 |\n\n"
                               "```swift\nlet value%1 = compute()\nprint(value)\n```\n\n")
                    .arg(i)
                    .toUtf8();
    }
    return text;
}

// `bytes` of UTF-8 Markdown, cut after a line feed.
QByteArray markdownBytes(qsizetype bytes) {
    const QByteArray corpus = corpusBytes();
    QByteArray text;
    if (corpus.isEmpty()) {
        text = generated(bytes);
    } else {
        text.reserve(bytes + corpus.size());
        while (text.size() < bytes)
            text += corpus;
    }
    const qsizetype cut = text.lastIndexOf('\n', bytes - 1);
    text.truncate(cut > 0 ? cut + 1 : bytes);
    return text;
}

const char* corpusLabel() { return corpusBytes().isEmpty() ? "generated Markdown" : "real Markdown"; }

double secondsOf(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both parsers over the same megabyte in every iteration; the time reported is
// ours, with md4c's and the ratio as counters.
void BM_FullTokenizationVsMd4c(benchmark::State& state) {
    const QByteArray bytes = markdownBytes(mebibyte);
    const QString text = QString::fromUtf8(bytes);
    const MD_PARSER parser = mdbench::md4cParser();
    double ours = 0;
    double md4c = 0;
    for (auto _ : state) {
        md4c += secondsOf([&] { benchmark::DoNotOptimize(md_parse(bytes.constData(), MD_SIZE(bytes.size()), &parser, nullptr)); });
        const double one = secondsOf([&] { benchmark::DoNotOptimize(MarkdownTokenizer::freshTokens(text)); });
        ours += one;
        state.SetIterationTime(one);
    }
    state.counters["md4c_ms"] = benchmark::Counter(1000 * md4c / double(state.iterations()));
    state.counters["vs_md4c"] = benchmark::Counter(ours / md4c);
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetLabel(std::string(corpusLabel()) + ", 1 MiB, no cache; md4c GitHub dialect");
}
BENCHMARK(BM_FullTokenizationVsMd4c)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Where a keystroke lands: inside a paragraph, or inside a fenced code block,
// the first one of some length past the middle of the text.
qsizetype keystrokeAt(const MarkdownSnapshot& snapshot, scrivlet::BlockKind kind) {
    const QList<scrivlet::Block> blocks = snapshot.blocks();
    const qsizetype middle = snapshot.text().size() / 2;
    for (const scrivlet::Block& b : blocks) {
        if (b.kind == kind && b.range.location >= middle && b.range.length > 60) {
            const qsizetype lineEnd = snapshot.text().indexOf(u'\n', b.range.location);
            return lineEnd + 6;  // a few units into the block's second line
        }
    }
    return middle;
}

// One character typed and taken away again, alternately, as the editor sees
// it: the text storage reports the edit, the snapshot is brought up to date,
// the blocks it retokenized are restyled, and the caret asks whether it is in
// code. The two texts are made beforehand, so that the text storage's own work
// (a 32 MB memmove at 16 MiB, which also empties the processor's caches) stays
// out of the measure.
void keystrokes(benchmark::State& state, scrivlet::BlockKind kind, bool reportEdit) {
    const QString plain = QString::fromUtf8(markdownBytes(state.range(0) * mebibyte));
    MarkdownSnapshot snapshot = MarkdownTokenizer::snapshot(plain);
    const qsizetype at = keystrokeAt(snapshot, kind);
    const QString texts[2] = {plain, QString(plain).insert(at, u'x')};
    int current = 0;
    for (auto _ : state) {
        const int next = 1 - current;
        const TextEdit edit{at, current, next};
        const QString& text = texts[next];
        const double seconds = secondsOf([&] {
            snapshot = reportEdit ? MarkdownTokenizer::snapshot(snapshot, text, edit) : MarkdownTokenizer::snapshot(text);
            benchmark::DoNotOptimize(snapshot.tokens(snapshot.retokenizedRange()));
            benchmark::DoNotOptimize(MarkdownTokenizer::isInCode(at, 0, text));
        });
        state.SetIterationTime(seconds);
        current = next;
    }
    state.SetLabel(std::string(corpusLabel()) + (reportEdit ? ", edit reported" : ", edit found by comparing"));
}

void BM_KeystrokeInParagraph(benchmark::State& state) { keystrokes(state, scrivlet::BlockKind::paragraph, true); }
void BM_KeystrokeInFencedCode(benchmark::State& state) { keystrokes(state, scrivlet::BlockKind::fencedCode, true); }
void BM_KeystrokeInParagraphByComparing(benchmark::State& state) {
    keystrokes(state, scrivlet::BlockKind::paragraph, false);
}
BENCHMARK(BM_KeystrokeInParagraph)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeInFencedCode)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeInParagraphByComparing)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The whole token list after each keystroke (what `tokenize` returns): it is
// as long as the text, so it grows with it.
void BM_TokenListAfterKeystroke(benchmark::State& state) {
    const QString plain = QString::fromUtf8(markdownBytes(state.range(0) * mebibyte));
    const qsizetype at = keystrokeAt(MarkdownTokenizer::snapshot(plain), scrivlet::BlockKind::paragraph);
    const QString texts[2] = {plain, QString(plain).insert(at, u'x')};
    int current = 0;
    for (auto _ : state) {
        current = 1 - current;
        state.SetIterationTime(secondsOf([&] { benchmark::DoNotOptimize(MarkdownTokenizer::tokenize(texts[current])); }));
    }
    state.SetLabel(corpusLabel());
}
BENCHMARK(BM_TokenListAfterKeystroke)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

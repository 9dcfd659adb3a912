// Run: build/test/bin/MarkdownTokenizerBench
// Targets: a cold full tokenization of 1 MB under 50 ms; a one-character edit
// re-tokenized under 2 ms. bytes_per_second is comparable with the md4c line.

#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <md4c.h>

namespace {

constexpr qsizetype documentBytes = 1024 * 1024;

// A mixed document of about 1 MB; `salt` makes every block's text distinct so
// that no cache can answer for it.
QString document(int salt) {
    static const QString chunk = QStringLiteral(
        "## Section %1 heading with *emphasis*\n\n"
        "Paragraph %1 with **bold**, `code`, a [link](https://example.com/%1){.preview}, $x^%1$ and\n"
        "a second line with ~~strike~~ and an escaped \\* star, plus snake_case_words.\n\n"
        "- item %1 one\n- [x] item two\n  - [ ] nested three\n1. first\n2. second\n\n"
        "> quoted %1 line\n> another **quoted** line\n\n"
        "| Name %1 | Qty |\n| :--- | --: |\n| Apple | 3 |\n| Pear | 12 |\n\n"
        "```swift\nlet value%1 = compute()\nprint(value)\n```\n\n"
        "$$\n\\sum_{i=0}^{%1} i\n$$\n\n");
    QString text;
    text.reserve(documentBytes + 2048);
    int i = 0;
    while (text.toUtf8().size() < documentBytes) {
        for (int k = 0; k < 64; ++k)
            text += chunk.arg(QString::number(salt) + u'-' + QString::number(i++));
    }
    return text;
}

void BM_TokenizeFull1MB(benchmark::State& state) {
    int salt = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = document(++salt);
        bytes += text.toUtf8().size();
        state.ResumeTiming();
        benchmark::DoNotOptimize(scrivlet::MarkdownTokenizer::tokenize(text));
    }
    state.SetBytesProcessed(bytes);
    state.SetLabel("cold caches: every block new");
}
BENCHMARK(BM_TokenizeFull1MB)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BlockScanFull1MB(benchmark::State& state) {
    const QString text = document(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(scrivlet::MarkdownBlockScanner::scanLines(text, true));
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_BlockScanFull1MB)->Unit(benchmark::kMillisecond);

int ignoreBlock(MD_BLOCKTYPE, void*, void*) { return 0; }
int ignoreSpan(MD_SPANTYPE, void*, void*) { return 0; }
int ignoreText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

void BM_Md4cParse1MB(benchmark::State& state) {
    const QByteArray bytes = document(0).toUtf8();
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS;
    parser.enter_block = ignoreBlock;
    parser.leave_block = ignoreBlock;
    parser.enter_span = ignoreSpan;
    parser.leave_span = ignoreSpan;
    parser.text = ignoreText;
    for (auto _ : state)
        benchmark::DoNotOptimize(md_parse(bytes.constData(), MD_SIZE(bytes.size()), &parser, nullptr));
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetLabel("md4c, same text, GitHub dialect");
}
BENCHMARK(BM_Md4cParse1MB)->Unit(benchmark::kMillisecond);

void BM_RetokenizeAfterOneCharacterEdit(benchmark::State& state) {
    QString text = document(0);
    scrivlet::MarkdownTokenizer::tokenize(text);
    // Inside a paragraph in the middle of the document.
    const qsizetype at = text.indexOf(QStringLiteral("Paragraph"), text.size() / 2) + 4;
    bool inserted = false;
    for (auto _ : state) {
        if (inserted)
            text.remove(at, 1);
        else
            text.insert(at, u'x');
        inserted = !inserted;
        benchmark::DoNotOptimize(scrivlet::MarkdownTokenizer::tokenize(text));
    }
    state.SetLabel("incremental path, 1 MB document");
}
BENCHMARK(BM_RetokenizeAfterOneCharacterEdit)->Unit(benchmark::kMicrosecond);

}  // namespace

// Run: build/dev/bin/MarkdownHTMLBench
// bytes_per_second of each line is the Markdown input (UTF-8 bytes) exported per
// second; the md4c line is md4c's HTML renderer on the same text in the same run.
// Our export gets no highlighter and no LaTeX renderer, like md4c, but does
// resolve images, find bare addresses and #tags, and evaluate formula cells.

#include "ScrivletCore/Export/MarkdownHTML.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <string>

namespace {

// A lower bound, not an exact size: `document` adds whole pieces until it reaches this many UTF-8
// bytes, so the text overshoots by less than one piece.
constexpr qsizetype documentBytes = 1024 * 1024;

// Each round fills every `%1` of the chunk with the round's number, so round 7 gives `#tag7` and
// `images/figure-7.png`. Headings, tags and addresses therefore differ from piece to piece. A new
// literal percent sign followed by a digit would be taken as a place marker by `arg`.
QString document() {
    static const QString chunk = QStringLiteral(
        "## Section %1 with *emphasis* and #tag%1\n\n"
        "Paragraph %1 with **bold**, `code < here`, a [link](https://example.com/%1), www.example.org/%1 and\n"
        "inline math $x^%1$, plus ~~strike~~ and an escaped \\* star & \"quotes\".\n\n"
        "- item %1 one\n- [x] done two\n  - [ ] nested three\n1. first\n2. second\n\n"
        "> quoted %1 line\n> another **quoted** line\n\n"
        "| Name %1 | Qty | Total |\n| :--- | --: | :-: |\n| Apple | 3 | [?](#B1*2) |\n| Pear | 12 | 7 |\n\n"
        "![Figure %1](images/figure-%1.png){width=320 .center}\n\n"
        "```swift\nlet value%1 = compute()\nprint(value)\n```\n\n"
        "$$\n\\sum_{i=0}^{%1} i\n$$\n\n");
    QString text = QStringLiteral("---\ntitle: Benchmark\ntags: [a, b]\n---\n\n");
    // The running count starts with the frontmatter and is kept in UTF-8 bytes, since
    // `QString::size` counts UTF-16 units.
    qsizetype bytes = text.toUtf8().size();
    for (int i = 0; bytes < documentBytes; ++i) {
        const QString piece = chunk.arg(i);
        bytes += piece.toUtf8().size();
        text += piece;
    }
    return text;
}

scrivlet::MarkdownHTML::Options options() {
    scrivlet::MarkdownHTML::Options o;
    // Hands each source back unchanged, so no file lookup enters the timing.
    o.resolveImage = [](const QString& source) { return std::optional<QString>(source); };
    // An empty optional: no link gets a card.
    o.preview = [](const QString&) { return std::optional<scrivlet::MarkdownHTML::LinkCard>(); };
    o.theme = scrivlet::MarkdownEditorTheme::defaults();
    o.images = scrivlet::ImageStyle::defaults();
    return o;
}

void BM_ExportHTML1MB(benchmark::State& state) {
    const QByteArray input = document().toUtf8();
    const scrivlet::MarkdownHTML::Options o = options();
    qint64 outputBytes = 0;
    for (auto _ : state) {
        // Both conversions are timed on purpose, as md4c reads and writes bytes directly.
        const QByteArray html = scrivlet::MarkdownHTML::body(QString::fromUtf8(input), o).toUtf8();
        outputBytes = html.size();
        benchmark::DoNotOptimize(html.constData());
    }
    state.SetBytesProcessed(state.iterations() * input.size());
    state.counters["output_bytes"] = double(outputBytes);
    state.SetLabel("MarkdownHTML::body, UTF-8 in and out");
}
BENCHMARK(BM_ExportHTML1MB)->Unit(benchmark::kMillisecond);

// md4c hands over its output in pieces that are not null-terminated, so `size` must be used.
// `userdata` is the string passed to `md_html`.
void appendOutput(const MD_CHAR* text, MD_SIZE size, void* userdata) {
    static_cast<std::string*>(userdata)->append(text, size);
}

void BM_Md4cHTML1MB(benchmark::State& state) {
    const QByteArray input = document().toUtf8();
    qint64 outputBytes = 0;
    for (auto _ : state) {
        std::string html;
        // Room for twice the input keeps regrowth out of most appends; longer output still fits by
        // growing.
        html.reserve(size_t(input.size()) * 2);
        // The GitHub dialect covers the text's tables, strikethrough, task lists and bare
        // addresses; dollar math needs its own flag.
        md_html(input.constData(), MD_SIZE(input.size()), appendOutput, &html,
                MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS, 0);
        outputBytes = qint64(html.size());
        benchmark::DoNotOptimize(html.data());
    }
    state.SetBytesProcessed(state.iterations() * input.size());
    state.counters["output_bytes"] = double(outputBytes);
    state.SetLabel("md4c md_html, same text, GitHub dialect");
}
BENCHMARK(BM_Md4cHTML1MB)->Unit(benchmark::kMillisecond);

}  // namespace

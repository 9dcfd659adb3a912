// Run: build/dev/bin/MarkdownSpellingBench
// Spelling a whole 1 MB Markdown document as the editor does when checking starts:
// Unicode word segments, Hunspell for each, every mark through the filter that
// keeps it out of code, math and links (tokens of the document), in the slices
// the editor checks per turn of the event loop. The peer, measured in the same
// run: Hunspell asked for every word of the same text split on non-word
// characters, with no filter.

#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/SpellChecking.h"
#include "ScrivletCore/Views/SpellingMarks.h"

#include <QApplication>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

using namespace scrivlet;

namespace {

QString document() {
    static const QString chunk = QStringLiteral(
        "## Section %1 with *emphasis*\n\n"
        "Paragraph %1 has **bold**, `code`, a [link](https://example.com/%1), math $x^2 + y_%1$ and\n"
        "a second line with ~~strike~~ and www.example.org/%1 writen out.\n\n"
        "- item %1 one\n- [x] item two\n\n```python\ndef value_%1():\n    return compute(%1)\n```\n\n");
    QString text;
    int i = 0;
    while (text.size() < 1000 * 1000)
        text += chunk.arg(i++);
    return text;
}

std::shared_ptr<SpellingDictionary> dictionary() {
    static const std::shared_ptr<SpellingDictionary> d =
        hunspellDictionary(QStringLiteral("/usr/share/hunspell/en_US.aff"), QStringLiteral("/usr/share/hunspell/en_US.dic"));
    return d;
}

void BM_SpellTheWholeDocument(benchmark::State& state) {
    const QString text = document();
    NativeTextView view;
    view.setMarkdown(text);
    view.spelling().setDictionary(dictionary());
    for (auto _ : state) {
        TextCheckingSettings settings;
        view.spelling().setSettings(settings);
        settings.continuousSpellChecking = true;
        view.spelling().setSettings(settings);
        view.spelling().checkPending();
    }
    state.counters["marks"] = double(view.spelling().marks().size());
    state.counters["chars"] = double(text.size());
    state.SetLabel("word scan + Hunspell + code/math/link filter");
}

void BM_Peer_HunspellEveryWord(benchmark::State& state) {
    const QString text = document();
    static const QRegularExpression nonWord(QStringLiteral("\\W+"), QRegularExpression::UseUnicodePropertiesOption);
    qsizetype unknown = 0;
    for (auto _ : state) {
        unknown = 0;
        for (const QString& word : text.split(nonWord, Qt::SkipEmptyParts))
            unknown += dictionary()->isCorrect(word) ? 0 : 1;
    }
    state.counters["unknown"] = double(unknown);
    state.SetLabel("peer: split on \\W+, Hunspell per word, no filter");
}

}  // namespace

BENCHMARK(BM_SpellTheWholeDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Peer_HunspellEveryWord)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

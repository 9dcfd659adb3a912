// Run: build/test/bin/MarkdownStylingBench
// Restyling a 1 MB Markdown document (the editor's file-size limit) as a whole and
// after one keystroke, in the editor widget on the offscreen platform, beside a
// QSyntaxHighlighter-based highlighter of the same text in a QPlainTextEdit (its
// fastest home: in a QTextEdit the first highlighting of 1 MB takes minutes)
// measured in the same run. The keystroke covers the whole edit path: the typing
// rules, the document edit, the attributes following it, re-tokenizing, the
// coordinator's restyle around the edit and the layout of the visible area.
// Target: a keystroke under 8 ms. Also: flattening and applying 100 000 entries,
// the 32-range crossover of the scope index, and text measuring through the
// shared cache.

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Services/TextMeasuring.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using namespace scrivlet;

namespace {

// Counted in UTF-8 bytes by document(), but passed as a length in characters by the flatten and
// apply benchmarks. The sample text is plain ASCII, so one byte is one QChar and the two agree.
constexpr qsizetype documentBytes = 1024 * 1024;

QString document() {
    static const QString chunk = QStringLiteral(
        "## Section %1 with *emphasis*\n\n"
        "Paragraph %1 has **bold**, `code`, a [link](https://example.com/%1), math $x^2 + y_%1$ and\n"
        "a second line with ~~strike~~, an escaped \\* star and www.example.org/%1 written out.\n\n"
        "- item %1 one\n- [x] item two\n  - [ ] nested three\n1. first\n2. second\n\n"
        "> quoted %1 line\n> another **quoted** line\n\n"
        "```python\ndef value_%1():\n    return compute(%1)\n```\n\n"
        "$$\n\\sum_{i=0}^{%1} i\n$$\n\n"
        "![figure %1](figure.png)\n\n"
        "<!-- note %1 -->\n\n---\n\n");
    QString text;
    text.reserve(documentBytes + 4096);
    int i = 0;
    // toUtf8() converts the whole text again at each test, so the size is tested once per 64
    // chunks. The text ends on a whole chunk and overshoots documentBytes by less than 64 chunks.
    while (text.toUtf8().size() < documentBytes) {
        for (int k = 0; k < 64; ++k)
            text += chunk.arg(i++);
    }
    return text;
}

// Providers that answer from memory, as the bridges do from their caches.
class CachedLatex final : public LatexRenderer {
public:
    // The font size and the theme are ignored. The reported width grows with the source, 8 per
    // character, while the picture stays the same: "x^2 + y_7" has 9 characters and gives 72 by
    // 14. Formulas of different length therefore still take different room in a line.
    std::optional<LatexRenderResult> render(const QString& latex, double, const MarkdownEditorTheme&) const override {
        return LatexRenderResult{image_, QSizeF(8.0 * latex.size(), 14), 3};
    }

private:
    QImage image_ = QImage(32, 14, QImage::Format_ARGB32_Premultiplied);
};

class CachedImages final : public ImageProvider {
public:
    // Every request gets the same picture, whatever it asks for. QImage is implicitly shared, so
    // returning it copies no pixels.
    std::optional<QImage> image(const ImageRequest&) const override { return image_; }
    // A constant is enough because image_ never changes after construction. A provider whose
    // answers could change would have to change this value too.
    QVariant fingerprint() const override { return QVariant(1); }

private:
    QImage image_ = QImage(400, 200, QImage::Format_ARGB32_Premultiplied);
};

// Each call makes new provider objects, so two configurations from here hold equal but distinct
// services.
MarkdownEditorConfiguration configuration() {
    MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    config.services.latex = std::make_shared<CachedLatex>();
    config.services.images = std::make_shared<CachedImages>();
    return config;
}

// Puts the caret of a view showing the document inside a paragraph in its middle,
// scrolled into sight; returns where.
qsizetype caretInTheMiddle(QPlainTextEdit& view, const QString& text) {
    // The search starts at half the text and the chunk repeats to the end, so it finds a match.
    // Adding 4 puts the caret between "Para" and "graph", inside a word of plain text, where a
    // typed letter changes no Markdown marker.
    const qsizetype at = text.indexOf(QStringLiteral("Paragraph"), text.size() / 2) + 4;
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(int(at));
    view.setTextCursor(cursor);
    view.ensureCursorVisible();
    // Pending show, layout and scroll events run here, so that the first timed keystroke doesn't
    // pay for them.
    QApplication::processEvents();
    return at;
}

// The editor the application places, holding the document, scrolled to a
// paragraph in its middle.
struct Editor {
    // Declared before widget because the widget's text callbacks read and write it. Members are
    // destroyed in reverse order, so the text outlives the widget.
    QString bound = document();
    std::unique_ptr<MarkdownEditorWidget> widget;
    qsizetype at = 0;

    // The widget is sized and shown, and its events handled, before the caret is set and scrolled
    // to. The second processEvents() settles the scrolled view, which keeps the opening work out
    // of the timed loops.
    Editor() {
        widget = std::make_unique<MarkdownEditorWidget>(params(configuration()));
        widget->resize(900, 700);
        widget->show();
        QApplication::processEvents();
        at = bound.indexOf(QStringLiteral("Paragraph"), bound.size() / 2) + 4;
        view().setSelectedRange({at, 0});
        view().scrollRangeToVisible({at, 0});
        QApplication::processEvents();
    }
    MarkdownEditorParams params(const MarkdownEditorConfiguration& config) {
        MarkdownEditorParams p;
        // Both callbacks capture this, so an Editor must stay at its address while the widget
        // lives. Holding it through ourEditor's unique_ptr ensures that.
        p.text = {[this] { return bound; }, [this](const QString& t) { bound = t; }};
        p.configuration = config;
        p.fontName = QStringLiteral("system");
        p.fontSize = 14;
        p.documentId = QStringLiteral("bench");
        return p;
    }
    NativeTextView& view() { return *widget->textView(); }
    NativeTextViewCoordinator& coordinator() { return *widget->coordinator(); }
};

// Made on first use, destroyed before the application (main).
std::unique_ptr<struct PeerEditor> peerEditor;
// The keystroke, source mode and whole-document benchmarks share this one editor, so each must
// leave the text and the rendering mode as it found them.
std::unique_ptr<Editor> ourEditor;

// The first call builds the document and the whole widget, which is slow. Callers fetch the editor
// before their timed loop for that reason.
Editor& editor() {
    if (!ourEditor)
        ourEditor = std::make_unique<Editor>();
    return *ourEditor;
}

// One keystroke through the editor's edit path and its undoing by a second one,
// each timed as one iteration.
void typeAndDelete(Editor& e, benchmark::State& state) {
    // True while the extra "x" is in the text. Iteration 1 inserts it at e.at, iteration 2 removes
    // the range {e.at, 1}, and so on, so the reported time is an average over insertions and
    // deletions and the document doesn't grow.
    bool inserted = false;
    for (auto _ : state) {
        if (inserted)
            e.view().applyUserEdit({e.at, 1}, QString());
        else
            e.view().applyUserEdit({e.at, 0}, QStringLiteral("x"));
        inserted = !inserted;
    }
    // An odd number of iterations leaves one "x" behind. Removing it outside the loop gives the
    // next benchmark the same text.
    if (inserted)
        e.view().applyUserEdit({e.at, 1}, QString());
    // Placed after the loop, so what waits for the event loop isn't part of the time per key.
    QApplication::processEvents();  // the deferred binding write
}

// The same keystrokes in the peer's view.
void typeAndDelete(QPlainTextEdit& view, qsizetype at, benchmark::State& state) {
    bool inserted = false;
    for (auto _ : state) {
        QTextCursor cursor = view.textCursor();
        // deletePreviousChar() removes the character before the cursor, so a deletion starts at at
        // + 1 to hit the "x" that was inserted at at.
        cursor.setPosition(int(at + (inserted ? 1 : 0)));
        if (inserted)
            cursor.deletePreviousChar();
        else
            cursor.insertText(QStringLiteral("x"));
        // The edit is made through a copy of the view's cursor. Setting it back moves the visible
        // caret along, as real typing would.
        view.setTextCursor(cursor);
        inserted = !inserted;
    }
    if (inserted) {
        QTextCursor cursor = view.textCursor();
        cursor.setPosition(int(at + 1));
        cursor.deletePreviousChar();
    }
}

void BM_KeystrokeRestyle1MB(benchmark::State& state) {
    Editor& e = editor();
    typeAndDelete(e, state);
    double scope = 0;
    // Adds up the lengths of the ranges restyled by the last edit only, not by all iterations. It
    // shows how far the restyle reached around one keystroke.
    for (const TextRange& range : e.coordinator().lastStyledRanges())
        scope += double(range.length);
    state.counters["scope_chars"] = scope;
    state.counters["laid_out_blocks"] = e.view().markdownLayout().laidOutBlockCount();
    state.SetLabel("formatted mode, edit + restyle + visible layout");
}

void BM_KeystrokeRestyle1MBSource(benchmark::State& state) {
    Editor& e = editor();
    MarkdownEditorConfiguration source = configuration();
    source.renderingMode = RenderingMode::source;
    // The shared editor is switched before the timed loop and switched back after it. Without the
    // second update the whole-document benchmark, which runs later, would measure source mode.
    e.widget->update(e.params(source));
    typeAndDelete(e, state);
    e.widget->update(e.params(configuration()));
    state.SetLabel("source mode");
}

void BM_WholeDocumentRestyle1MB(benchmark::State& state) {
    Editor& e = editor();
    for (auto _ : state)
        e.coordinator().rebuildDocument(e.view(), e.view().bindingText(), false);
    state.counters["runs"] = double(e.view().markdownLayout().textStorage().runCount());
    // The throughput is based on the nominal documentBytes; the generated text is slightly longer.
    state.SetBytesProcessed(state.iterations() * documentBytes);
    state.SetLabel("tokenize, parse, every pass, flatten, store, visible layout");
}

void BM_WholeDocumentEntries1MB(benchmark::State& state) {
    const QString text = document();
    // Tokenizing once, ahead of the loop, keeps its cost out of the result. Only
    // wholeDocumentEntries() is timed, with no widget or storage involved.
    const QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(text);
    const MarkdownEditorConfiguration config = configuration();
    size_t entries = 0;
    for (auto _ : state)
        entries = MarkdownStyler::wholeDocumentEntries(text, tokens, QStringLiteral("system"), 14, -1, {}, nullptr, config).size();
    state.counters["entries"] = double(entries);
    state.SetLabel("the passes alone");
}

// The peer: a regular-expression Markdown highlighter of the kind QSyntaxHighlighter
// is made for, with a block state for fenced code, in a QPlainTextEdit.
class RegexMarkdownHighlighter final : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override {
        struct Rule {
            QRegularExpression pattern;
            QTextCharFormat format;
        };
        // Built on the first call and shared by all blocks, so patterns aren't constructed again
        // for each line.
        static const QList<Rule> rules = [] {
            QList<Rule> list;
            const auto add = [&](const char* pattern, const std::function<void(QTextCharFormat&)>& set) {
                QTextCharFormat format;
                set(format);
                list.append({QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::UseUnicodePropertiesOption), format});
            };
            add("^#{1,6} .*", [](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); f.setFontPointSize(18); });
            add("\\*\\*[^*]+\\*\\*", [](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); });
            // The lookarounds keep single-star emphasis away from double stars. In "**bold**" no
            // star can start a match: it is either preceded by a star or followed by one.
            add("(?<!\\*)\\*[^*]+\\*(?!\\*)", [](QTextCharFormat& f) { f.setFontItalic(true); });
            add("~~[^~]+~~", [](QTextCharFormat& f) { f.setFontStrikeOut(true); });
            add("`[^`]+`", [](QTextCharFormat& f) { f.setFontFamilies({QStringLiteral("monospace")}); f.setBackground(QColor(240, 240, 240)); });
            add("\\[[^\\]]*\\]\\([^)]*\\)", [](QTextCharFormat& f) { f.setForeground(Qt::blue); f.setFontUnderline(true); });
            add("\\$[^$]+\\$", [](QTextCharFormat& f) { f.setForeground(Qt::darkMagenta); });
            add("^\\s*(?:[-*+]|\\d+\\.) ", [](QTextCharFormat& f) { f.setForeground(Qt::darkGray); });
            add("^>.*", [](QTextCharFormat& f) { f.setForeground(Qt::gray); });
            add("\\bwww\\.\\S+", [](QTextCharFormat& f) { f.setForeground(Qt::blue); });
            return list;
        }();
        // Qt reports -1 for the block before the first one, so a document starts outside code.
        const bool inCode = previousBlockState() == 1;
        if (text.startsWith(QStringLiteral("```"))) {
            // A fence line flips the state for the lines below it. "```python" sees 0 and stores
            // 1, the code lines keep 1, and the closing "```" sees 1 and stores 0.
            setCurrentBlockState(inCode ? 0 : 1);
            setFormat(0, int(text.size()), QColor(Qt::gray));
            return;
        }
        // QSyntaxHighlighter goes on to the next block only when this state differs from the
        // stored one. A letter typed in a paragraph leaves it at 0, so just that block is
        // highlighted again; a changed fence would spread downwards.
        setCurrentBlockState(inCode ? 1 : 0);
        if (inCode) {
            QTextCharFormat code;
            code.setFontFamilies({QStringLiteral("monospace")});
            setFormat(0, int(text.size()), code);
            return;
        }
        // The order of the rules matters, because setFormat() replaces the format of a range and
        // doesn't merge. In "## Section 7 with *emphasis*" the heading rule makes the whole line
        // bold, then the emphasis rule leaves "*emphasis*" italic but no longer bold.
        for (const Rule& rule : rules) {
            QRegularExpressionMatchIterator it = rule.pattern.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch match = it.next();
                setFormat(int(match.capturedStart()), int(match.capturedLength()), rule.format);
            }
        }
    }
};

struct PeerEditor {
    QPlainTextEdit view;
    // Not owned here: the highlighter is a child of the view's document and is deleted with it.
    RegexMarkdownHighlighter* highlighter = nullptr;
    qsizetype at = 0;

    PeerEditor() {
        view.resize(900, 700);
        view.show();
        const QString text = document();
        view.setPlainText(text);
        // Attached after the text is set. Qt defers the first highlighting to the event loop, and
        // the processEvents() in caretInTheMiddle() runs it before anything is timed.
        highlighter = new RegexMarkdownHighlighter(view.document());
        at = caretInTheMiddle(view, text);
    }
};

PeerEditor& peer() {
    if (!peerEditor)
        peerEditor = std::make_unique<PeerEditor>();
    return *peerEditor;
}

void BM_Peer_QSyntaxHighlighterKeystroke1MB(benchmark::State& state) {
    PeerEditor& p = peer();
    typeAndDelete(p.view, p.at, state);
    state.SetLabel("peer: QSyntaxHighlighter in a QPlainTextEdit, same text");
}

void BM_Peer_QSyntaxHighlighterRehighlight1MB(benchmark::State& state) {
    PeerEditor& p = peer();
    for (auto _ : state)
        p.highlighter->rehighlight();
    state.SetBytesProcessed(state.iterations() * documentBytes);
    state.SetLabel("peer: QSyntaxHighlighter::rehighlight, same text");
}

StyleEntries randomEntries(int count, qsizetype length) {
    // The fixed seed gives the same entries on each call, so the flatten benchmark and both scope
    // sizes work on equal input.
    std::mt19937 rng(3);
    StyleEntries entries;
    entries.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        TextAttributes attributes;
        attributes.foregroundColor = MarkdownColor(QColor::fromHsv(int(rng() % 360), 200, 200));
        if (i % 3 == 0)
            attributes.kern = -0.5;
        // Starts lie in 0 to length - 1 and lengths in 1 to 40, so entries overlap, come in no
        // order and can reach up to 39 past length. Braces evaluate left to right, which keeps the
        // random sequence the same everywhere.
        entries.push_back({{qsizetype(rng() % length), qsizetype(1 + rng() % 40)}, attributes});
    }
    return entries;
}

void BM_Flatten100kEntries(benchmark::State& state) {
    const StyleEntries entries = randomEntries(100000, documentBytes);
    TextAttributes base;
    base.foregroundColor = MarkdownColor(QColor(Qt::black));
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownStyler::flattenStyleEntries(entries, base, documentBytes));
}

// 100 000 entries applied over 31 scope ranges (every entry tested against every
// range) and over 32 (through the interval index).
void BM_ApplyEntriesOverScopeRanges(benchmark::State& state) {
    const StyleEntries entries = randomEntries(100000, documentBytes);
    QList<TextRange> scope;
    // The step is 1048576 / 40 = 26214, so the ranges are ascending and disjoint: 0 to 200, 26214
    // to 26414 and so on. The step doesn't depend on the count, so 32 ranges are the same 31 plus
    // one more.
    for (qsizetype i = 0; i < state.range(0); ++i)
        scope.append({i * (documentBytes / 40), 200});
    TextAttributes base;
    base.foregroundColor = MarkdownColor(QColor(Qt::black));
    MarkdownTextStorage storage;
    storage.replaceCharacters(0, 0, documentBytes);
    // The storage is kept between iterations, so after the first one the entries are applied over
    // attributes that are already there.
    for (auto _ : state)
        MarkdownStyler::applyStyleEntries(entries, scope, base, storage);
    state.SetLabel(state.range(0) >= MarkdownStyler::scopeIndexThreshold ? "interval index" : "every entry against every range");
}

void BM_MeasuredTextWidthHit(benchmark::State& state) {
    const QFont font = MarkdownPlatform::font(QStringLiteral("system"), 14);
    // Measures the string once before timing, so that the loop finds it in the cache.
    measuredTextWidth(QStringLiteral("**"), font);
    for (auto _ : state)
        benchmark::DoNotOptimize(measuredTextWidth(QStringLiteral("**"), font));
}

void BM_MeasuredTextWidthMiss(benchmark::State& state) {
    const QFont font = MarkdownPlatform::font(QStringLiteral("system"), 14);
    qint64 i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(measuredTextWidth(QStringLiteral("marker %1").arg(i++), font));
}

}  // namespace

// Benchmarks run in the order of registration. A fixed even count makes insertions and deletions
// balance, and it also means the library calls the function once, without trial runs to choose a
// count.
BENCHMARK(BM_KeystrokeRestyle1MB)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Peer_QSyntaxHighlighterKeystroke1MB)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_KeystrokeRestyle1MBSource)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_WholeDocumentRestyle1MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Peer_QSyntaxHighlighterRehighlight1MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WholeDocumentEntries1MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Flatten100kEntries)->Unit(benchmark::kMillisecond);
// The two arguments lie on either side of MarkdownStyler::scopeIndexThreshold. If that constant
// changes, they must move with it, or both runs take the same path.
BENCHMARK(BM_ApplyEntriesOverScopeRanges)->Arg(31)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasuredTextWidthHit)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_MeasuredTextWidthMiss)->Unit(benchmark::kNanosecond);

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this must come first. It
    // lets the widgets be shown on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // QApplication and Initialize() have each taken out the arguments they know, so what is left
    // is a mistake. No editor exists yet, so returning here leaves nothing to tear down.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Widgets must be destroyed while QApplication exists. These pointers are globals and would
    // otherwise be released after main has returned, when application is already gone.
    ourEditor.reset();
    peerEditor.reset();
    return 0;
}

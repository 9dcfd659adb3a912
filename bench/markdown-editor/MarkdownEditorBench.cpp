// Run: build/dev/bin/MarkdownEditorBench (offscreen; under xvfb-run with
// QT_QPA_PLATFORM=xcb for a real X server)
// Typing 1,000 characters, key by key, into the middle of a 1 MB Markdown document
// (the editor's file-size limit) and of a 100 KB one in the editor widget: each
// key event goes the whole way (choke point, typing rules, document edit, parse,
// scoped restyle, layout of the visible part, managed frame). Reported per
// keystroke, with the parse time and the restyle-and-layout time of the same
// scope measured apart; typed into a paragraph, into an item of a list of 2,000
// items and into a line of a code block of 2,000 lines (the caret's block is long
// there). Aim: at 1 MB at most twice the peer and at most 1.5 times our own
// 100 KB cost. The peer, measured in the same run: the same keys into a
// QPlainTextEdit with a regular-expression QSyntaxHighlighter over the same text.
// Also the undo of one typed key, the key event to its painted frame (aim: under
// 2 ms at 1 MB), and opening the document to its first painted frame (aim: under
// 0.5 s at 1 MB), each beside the same in the peer.
// Those cases colour code with a plain highlighter; the "RealHighlighter" ones
// colour it with the code highlight bridge the Markdown tab installs (highlight.js
// in QJSEngine) and type into a long fence of Python with docstrings, comments
// and strings, beside the peer typing into the same text.

#include "ScrivletCodeBlocks/CodeHighlightBridge.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

using namespace scrivlet;

namespace {

constexpr qsizetype megabyte = 1000 * 1000;
constexpr int keystrokes = 1000;
// Fewer into the long fence coloured by highlight.js, where a key could take a
// second when the whole block was coloured again.
constexpr int highlightedKeystrokes = 50;

// Where the keys go: a paragraph, a list item or a line of code in the middle, or
// a line of the long Python fence.
enum class Place { paragraph, list, code, python };

QString baseDocument(qsizetype bytes) {
    static const QString chunk = QStringLiteral(
        "## Section %1 with *emphasis*\n\n"
        "Paragraph %1 has **bold**, `code`, a [link](https://example.com/%1), math $x^2 + y_%1$ and\n"
        "a second line with ~~strike~~ and www.example.org/%1 written out.\n\n"
        "- item %1 one\n- [x] item two\n  - [ ] nested three\n1. first\n2. second\n\n"
        "> quoted %1 line\n> another **quoted** line\n\n"
        "```python\ndef value_%1():\n    return compute(%1)\n```\n\n---\n\n");
    QString text;
    int i = 0;
    while (text.toUtf8().size() < bytes)
        text += chunk.arg(i++);
    return text;
}

// Lines of Python in one fence, 25 a copy of a class with a docstring, comments,
// a decorator, an f-string and a multi-line string: 3,000 lines (about 100 KB) in
// the 1 MB document, 1,500 in the 100 KB one (half of it).
QString pythonBlock(int copies) {
    static const QString chunk = QStringLiteral(
        "class Ledger%1(BaseLedger):\n"
        "    \"\"\"Keeps the entries of account %1.\n"
        "\n"
        "    Entries are kept in order; totals are computed on demand.\n"
        "    \"\"\"\n"
        "\n"
        "    LIMIT = %1 * 1000  # the most one entry may hold\n"
        "\n"
        "    def __init__(self, owner: str, entries=None):\n"
        "        self.owner = owner\n"
        "        self.entries = list(entries or [])\n"
        "\n"
        "    @property\n"
        "    def total_%1(self) -> float:\n"
        "        # Sum in order, so that rounding is the same each time.\n"
        "        return sum(entry.amount for entry in self.entries)\n"
        "\n"
        "    def describe(self, verbose=False):\n"
        "        if verbose and len(self.entries) > %1:\n"
        "            return f\"{self.owner}: {len(self.entries)} entries, {self.total_%1:.2f}\"\n"
        "        query = '''\n"
        "            SELECT amount FROM entries WHERE owner = ?\n"
        "        '''\n"
        "        return query.strip(), [self.owner, r'\\d+']\n"
        "\n");
    QString block = QStringLiteral("```python\n");
    for (int i = 0; i < copies; ++i)
        block += chunk.arg(i);
    return block + QStringLiteral("```\n\n");
}

// The long block typed into, 2,000 lines.
QString longBlock(Place place, qsizetype bytes) {
    if (place == Place::python)
        return pythonBlock(bytes >= megabyte ? 120 : 60);
    QString block;
    if (place == Place::code)
        block += QStringLiteral("```python\n");
    for (int line = 0; line < 2000; ++line) {
        block += place == Place::list ? QStringLiteral("- item %1 with a few more words\n").arg(line)
                                      : QStringLiteral("value_%1 = compute(%1)  # note\n").arg(line);
    }
    if (place == Place::code)
        block += QStringLiteral("```\n");
    return block + u'\n';
}

QString document(Place place = Place::paragraph, qsizetype bytes = megabyte) {
    if (place == Place::paragraph)
        return baseDocument(bytes);
    const QString block = longBlock(place, bytes);
    QString text = baseDocument(std::max<qsizetype>(bytes - block.toUtf8().size(), 0));
    text.insert(text.indexOf(QStringLiteral("## Section"), text.size() / 2), block);
    return text;
}

// Where the first key goes.
qsizetype typingPlace(const QString& text, Place place) {
    switch (place) {
    case Place::paragraph: return text.indexOf(QStringLiteral("Paragraph"), text.size() / 2) + 4;
    // The base text's short lists hold "- item 1000 one": the long list's own line.
    case Place::list: return text.indexOf(QStringLiteral("- item 1000 with")) + 12;
    case Place::code: return text.indexOf(QStringLiteral("value_1000 ")) + 11;
    case Place::python: {
        // A line in the middle of the fence.
        const qsizetype start = text.indexOf(QStringLiteral("class Ledger0("));
        const qsizetype end = text.indexOf(QStringLiteral("\n```\n"), start);
        return text.indexOf(QStringLiteral("self.owner = owner"), (start + end) / 2) + 10;
    }
    }
    return 0;
}

const QString& typedText() {
    static const QString text = [] {
        QString t;
        const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
        while (t.size() < keystrokes)
            t += words;
        return t.left(keystrokes);
    }();
    return text;
}

// The CPU time of each key on this thread, whose median is reported beside the
// mean: a key that now and then meets other work of the machine moves the mean of
// a run, seldom its median, and the 1 MB and 100 KB cases run apart.
class KeyTimes {
public:
    void start() { started_ = now(); }
    void stop() { keys_.push_back(now() - started_); }
    void report(benchmark::State& state) {
        if (keys_.empty())
            return;
        auto middle = keys_.begin() + std::ptrdiff_t(keys_.size() / 2);
        std::nth_element(keys_.begin(), middle, keys_.end());
        state.counters["key_median_ms"] = double(*middle) / 1e6;
    }

private:
    static qint64 now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    std::vector<qint64> keys_;
    qint64 started_ = 0;
};

void press(QWidget* target, QChar c) {
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &up);
}

struct Editor {
    QString bound;
    std::unique_ptr<MarkdownEditorWidget> widget;
    qint64 parseNanoseconds = 0;
    int parses = 0;

    explicit Editor(Place place, qsizetype bytes = megabyte,
                    std::shared_ptr<const SyntaxHighlighter> highlighter = nullptr)
        : bound(document(place, bytes)) {
        MarkdownEditorParams params;
        if (highlighter)
            params.configuration.services.syntaxHighlighter = std::move(highlighter);
        params.text = {[this] { return bound; }, [this](const QString& t) { bound = t; }};
        params.documentId = QStringLiteral("bench");
        widget = std::make_unique<MarkdownEditorWidget>(params);
        widget->resize(900, 700);
        widget->show();
        QApplication::processEvents();
        widget->coordinator()->setParser(
            [this](const MarkdownSnapshot& previous, const QString& text, std::optional<TextEdit> edit) {
                QElapsedTimer timer;
                timer.start();
                MarkdownSnapshot snapshot = edit ? MarkdownTokenizer::snapshot(previous, text, *edit)
                                                 : MarkdownTokenizer::snapshot(text);
                parseNanoseconds += timer.nsecsElapsed();
                ++parses;
                return snapshot;
            });
        NativeTextView& view = *widget->textView();
        const qsizetype at = typingPlace(bound, place);
        view.setFocus();
        view.setSelectedRange({at, 0});
        view.scrollRangeToVisible({at, 0});
        QApplication::processEvents();
    }
};

void typeInto(benchmark::State& state, Place place, qsizetype bytes = megabyte,
              std::shared_ptr<const SyntaxHighlighter> highlighter = nullptr) {
    Editor editor(place, bytes, std::move(highlighter));
    NativeTextView* view = editor.widget->textView();
    qsizetype typed = 0;
    KeyTimes keys;
    for (auto _ : state) {
        keys.start();
        press(view, typedText()[typed % keystrokes]);
        keys.stop();
        ++typed;
        // The deferred binding write runs between keystrokes, as between key events.
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    keys.report(state);
    state.counters["parse_ms"] = double(editor.parseNanoseconds) / 1e6 / double(std::max(1, editor.parses));
    state.counters["parses_per_key"] = double(editor.parses) / double(typed);
    state.counters["document_chars"] = double(view->string().size());
    double scoped = 0;
    for (const TextRange& range : editor.widget->coordinator()->lastStyledRanges())
        scoped += double(range.length);
    state.counters["scope_chars"] = scoped;
    state.SetLabel("key event to styled, laid-out view (parse included)");

    // The restyle and visible layout of one keystroke's scope, apart.
    NativeTextViewCoordinator& coordinator = *editor.widget->coordinator();
    const QList<TextRange> scope = coordinator.lastStyledRanges();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 50; ++i)
        coordinator.restyle(scope, *view);
    state.counters["restyle_layout_ms"] = double(timer.nsecsElapsed()) / 1e6 / 50;
}

void BM_TypeIntoOneMegabyteDocument(benchmark::State& state) { typeInto(state, Place::paragraph); }
// The same keys at a tenth of the size: a keystroke's cost should not grow with the text.
void BM_TypeIntoOneHundredKilobyteDocument(benchmark::State& state) { typeInto(state, Place::paragraph, megabyte / 10); }
void BM_TypeIntoALongListOf100KB(benchmark::State& state) { typeInto(state, Place::list, megabyte / 10); }
void BM_TypeIntoALongCodeBlockOf100KB(benchmark::State& state) { typeInto(state, Place::code, megabyte / 10); }

// The code highlighter the Markdown tab installs (its themes, backgrounds and
// fonts); nothing, and the benchmark skipped, when highlight.js did not load.
std::shared_ptr<const SyntaxHighlighter> tabHighlighter(benchmark::State& state) {
    auto bridge = std::make_shared<CodeHighlightBridge>(
        QStringLiteral("atom-one-light"), QStringLiteral("atom-one-dark"), true,
        MarkdownColor(QColor::fromRgbF(0.95f, 0.95f, 0.95f)), MarkdownColor(QColor::fromRgbF(0.19f, 0.19f, 0.19f)),
        QStringList{QStringLiteral("SF Mono"), QStringLiteral("Menlo")});
    if (!bridge->hasEngine()) {
        state.SkipWithError("the highlight.js bundle did not load: run setup/bootstrap.sh install");
        return nullptr;
    }
    return bridge;
}

void BM_TypeIntoALongCodeBlockWithRealHighlighter(benchmark::State& state) {
    if (auto highlighter = tabHighlighter(state))
        typeInto(state, Place::python, megabyte, std::move(highlighter));
}
void BM_TypeIntoALongCodeBlockWithRealHighlighterOf100KB(benchmark::State& state) {
    if (auto highlighter = tabHighlighter(state))
        typeInto(state, Place::python, megabyte / 10, std::move(highlighter));
}

// Paints what the widgets asked to be painted again since the last frame, as the
// event loop's next turn does.
void paintFrame() { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }

// One key, then the frame it asked for painted: what a person waits for between a
// key and its character on screen. What the key leaves for later (the binding
// write, slices of styling, layout and spelling) runs between keys untimed, with
// the frames it asks for.
template <typename View>
void keyToRepaint(benchmark::State& state, View* view) {
    qsizetype typed = 0;
    for (auto _ : state) {
        press(view, typedText()[typed % keystrokes]);
        ++typed;
        paintFrame();
        state.PauseTiming();
        QApplication::processEvents();
        paintFrame();
        state.ResumeTiming();
    }
}

void BM_KeyToRepaintAtOneMegabyte(benchmark::State& state) {
    Editor editor(Place::paragraph);
    NativeTextView* view = editor.widget->textView();
    keyToRepaint(state, view);
    state.SetLabel("key event to its painted frame, 1 MB");
}

void BM_KeyToRepaintInALongCodeBlockWithRealHighlighter(benchmark::State& state) {
    auto highlighter = tabHighlighter(state);
    if (!highlighter)
        return;
    Editor editor(Place::python, megabyte, std::move(highlighter));
    NativeTextView* view = editor.widget->textView();
    keyToRepaint(state, view);
    state.SetLabel("key event to its painted frame, long highlighted code block, 1 MB");
}

// Opening: the editor made for the text, shown, and its first frame painted.
void BM_OpenOneMegabyteDocument(benchmark::State& state) {
    const QString text = document(Place::paragraph);
    for (auto _ : state) {
        QString bound = text;
        MarkdownEditorParams params;
        params.text = {[&bound] { return bound; }, [&bound](const QString& t) { bound = t; }};
        params.documentId = QStringLiteral("open");
        auto widget = std::make_unique<MarkdownEditorWidget>(params);
        widget->resize(900, 700);
        widget->show();
        widget->textView()->viewport()->repaint();
        state.PauseTiming();
        widget.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("editor made, shown and first frame painted, 1 MB");
}

// One key typed (not timed), then taken back: the undo step alone, restyle and
// binding write included.
template <typename View>
void typeThenUndo(benchmark::State& state, View* view, const std::function<void()>& undo) {
    for (auto _ : state) {
        state.PauseTiming();
        press(view, QChar(u'x'));
        QApplication::processEvents();
        state.ResumeTiming();
        undo();
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_UndoATypedKey(benchmark::State& state) {
    Editor editor(Place::paragraph);
    NativeTextView* view = editor.widget->textView();
    typeThenUndo(state, view, [view] { view->undo(); });
    state.SetLabel("undo of one key in the 1 MB document");
}
void BM_TypeIntoALongList(benchmark::State& state) { typeInto(state, Place::list); }
void BM_TypeIntoALongCodeBlock(benchmark::State& state) { typeInto(state, Place::code); }

class RegexHighlighter final : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override {
        static const QRegularExpression heading(QStringLiteral("^#{1,6} .*"));
        static const QRegularExpression bold(QStringLiteral("\\*\\*[^*]+\\*\\*"));
        static const QRegularExpression code(QStringLiteral("`[^`]+`"));
        static const QRegularExpression link(QStringLiteral("\\[[^\\]]*\\]\\([^)]*\\)"));
        QTextCharFormat strong;
        strong.setFontWeight(QFont::Bold);
        QTextCharFormat mono;
        mono.setFontFamilies({QStringLiteral("monospace")});
        QTextCharFormat blue;
        blue.setForeground(Qt::blue);
        for (const auto& [pattern, format] :
             {std::pair{&heading, strong}, std::pair{&bold, strong}, std::pair{&code, mono}, std::pair{&link, blue}}) {
            for (auto it = pattern->globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                setFormat(int(m.capturedStart()), int(m.capturedLength()), format);
            }
        }
    }
};

// The peer with the text shown and the caret where the keys go.
struct PeerEditor {
    QPlainTextEdit view;
    explicit PeerEditor(Place place) {
        view.resize(900, 700);
        view.show();
        const QString text = document(place);
        view.setPlainText(text);
        new RegexHighlighter(view.document());
        QTextCursor cursor = view.textCursor();
        cursor.setPosition(int(typingPlace(text, place)));
        view.setTextCursor(cursor);
        view.setFocus();
        view.ensureCursorVisible();
        QApplication::processEvents();
    }
};

void peerTypeInto(benchmark::State& state, Place place) {
    PeerEditor peer(place);
    qsizetype typed = 0;
    KeyTimes keys;
    for (auto _ : state) {
        keys.start();
        press(&peer.view, typedText()[typed % keystrokes]);
        keys.stop();
        ++typed;
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    keys.report(state);
    state.SetLabel("peer: QSyntaxHighlighter in a QPlainTextEdit, same text and keys");
}

void BM_Peer_TypeIntoQPlainTextEditWithHighlighter(benchmark::State& state) { peerTypeInto(state, Place::paragraph); }

void BM_Peer_KeyToRepaintAtOneMegabyte(benchmark::State& state) {
    PeerEditor peer(Place::paragraph);
    keyToRepaint(state, &peer.view);
    state.SetLabel("peer: key event to the painted frame of a QPlainTextEdit, 1 MB");
}

void BM_Peer_OpenOneMegabyteDocument(benchmark::State& state) {
    const QString text = document(Place::paragraph);
    for (auto _ : state) {
        auto view = std::make_unique<QPlainTextEdit>();
        view->resize(900, 700);
        new RegexHighlighter(view->document());
        view->setPlainText(text);
        view->show();
        view->viewport()->repaint();
        state.PauseTiming();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("peer: QPlainTextEdit with a highlighter made, filled, shown and painted, 1 MB");
}

void BM_Peer_UndoATypedKey(benchmark::State& state) {
    PeerEditor peer(Place::paragraph);
    typeThenUndo(state, &peer.view, [&peer] { peer.view.undo(); });
    state.SetLabel("peer: the same undo in a QPlainTextEdit with a QSyntaxHighlighter");
}
void BM_Peer_TypeIntoALongList(benchmark::State& state) { peerTypeInto(state, Place::list); }
void BM_Peer_TypeIntoALongCodeBlock(benchmark::State& state) { peerTypeInto(state, Place::code); }
void BM_Peer_TypeIntoALongCodeBlockWithRealHighlighter(benchmark::State& state) { peerTypeInto(state, Place::python); }
void BM_Peer_KeyToRepaintInALongCodeBlock(benchmark::State& state) {
    PeerEditor peer(Place::python);
    keyToRepaint(state, &peer.view);
    state.SetLabel("peer: key event to the painted frame of a QPlainTextEdit, long code block, 1 MB");
}

}  // namespace

BENCHMARK(BM_TypeIntoOneMegabyteDocument)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_Peer_TypeIntoQPlainTextEditWithHighlighter)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_UndoATypedKey)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_Peer_UndoATypedKey)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_TypeIntoALongList)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_Peer_TypeIntoALongList)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoALongCodeBlock)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_Peer_TypeIntoALongCodeBlock)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoALongCodeBlockWithRealHighlighter)->Unit(benchmark::kMillisecond)->Iterations(highlightedKeystrokes);
BENCHMARK(BM_Peer_TypeIntoALongCodeBlockWithRealHighlighter)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoALongCodeBlockWithRealHighlighterOf100KB)->Unit(benchmark::kMillisecond)->Iterations(highlightedKeystrokes);
BENCHMARK(BM_KeyToRepaintInALongCodeBlockWithRealHighlighter)->Unit(benchmark::kMillisecond)->Iterations(highlightedKeystrokes);
BENCHMARK(BM_Peer_KeyToRepaintInALongCodeBlock)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_TypeIntoOneHundredKilobyteDocument)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoALongListOf100KB)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_TypeIntoALongCodeBlockOf100KB)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_KeyToRepaintAtOneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_Peer_KeyToRepaintAtOneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_OpenOneMegabyteDocument)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Peer_OpenOneMegabyteDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

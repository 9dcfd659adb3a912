// Run: build/test/bin/MarkdownHostileBench (offscreen; under xvfb-run with
// QT_QPA_PLATFORM=xcb for a real X server)
// Shapes of text that make one line, one paragraph or one block grow without a
// line feed to cut it, or that make one block of many lines: a single line of
// 999,000 bytes (under the 1 MB open limit) and one of 200 KB, a blockquote
// 10,000 levels deep, a table of 1,000 columns by 50 rows, one paragraph of
// 50,000 links (a link a line), a 999,000-byte line of words, emphasis, code
// and links and a 589 KB line of links only (both typed into at their end),
// frontmatter of 200 (the most still shown as chips), 2,000, 4,000 and 45,000
// lines, a fenced code block of 100,000 lines, without colours and with the
// highlight.js bridge the application gives the editor, and one of 150 lines
// (under the bound of coloured code) with the bridge; and a 1.5 MB single line and 20 MB of paragraphs pasted into a short
// document. For each, in the editor widget and in the peer, measured in the
// same run on the same text:
//   BM_Open/<shape>:  the view made, filled, shown, settled and painted;
//   BM_Key/<shape>:   a key typed into the shape, to its painted frame, with the
//                     turn after it (the deferred binding write, the slices the
//                     key asked for) included;
//   BM_Undo/<shape>:  the undo of one typed key, to its painted frame;
//   BM_Paste/<what>:  the text pasted through the clipboard, to its painted frame.
// Opening and pasting are timed until the styling and layout slices are done
// (first_frame_ms: to the first painted frame), as the peer's highlighter
// colours its whole text at once. The shapes from the line with links on get
// fewer iterations (they took seconds a key before they were mended).
// Each has a BM_Peer_ twin: a QPlainTextEdit with the regular-expression
// QSyntaxHighlighter of MarkdownEditorBench over the same text. Aims: opening
// within 2 times the peer and a key within 3 times the peer; a key into the
// deep blockquote, the wide table and the paragraph of links within 10 times the
// peer.

#include "RegexHighlighter.h"
#include "ScrivletCodeBlocks/CodeHighlightBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <memory>

using namespace scrivlet;
using mdbench::RegexHighlighter;

namespace {

enum Shape {
    megabyteLine,
    longLine,
    deepQuote,
    wideTable,
    manyLinks,
    linkedLine,
    linksLine,
    frontmatter2000,
    frontmatter4000,
    frontmatter45000,
    longFence,
    frontmatter200,
    colouredLongFence,
    colouredFence,
    lastShape = colouredFence
};

// `words` again and again, cut at `bytes`, without a line feed.
QString repeated(const QString& words, qsizetype bytes) {
    QString text;
    text.reserve(bytes);
    while (text.size() < bytes)
        text += words;
    text.truncate(bytes);
    return text;
}

// Prose with a little inline Markdown.
QString prose(qsizetype bytes) {
    return repeated(QStringLiteral("The quick brown fox jumps over the *lazy* dog while `code` runs and **bold** words "
                                   "pass by, "),
                    bytes);
}

// The same with a link among the words: every inline pass has work on the line.
QString linkedProse(qsizetype bytes) {
    return repeated(QStringLiteral("The quick brown fox jumps over the *lazy* dog while `code` runs and [a "
                                   "link](https://example.com/a) goes by, "),
                    bytes);
}

// Links and nothing else on one line, `bytes` long: one paragraph of one line.
QString linksOnOneLine(qsizetype bytes) {
    QString text;
    text.reserve(bytes + 32);
    for (int i = 0; text.size() < bytes; ++i)
        text += QStringLiteral("[l%1](u%1) ").arg(i);
    text.truncate(bytes);
    return text;
}

QString table(int columns, int rows) {
    QString text;
    const auto row = [&](const auto& cell) {
        for (int c = 0; c < columns; ++c)
            text += u'|' + cell(c);
        text += QStringLiteral("|\n");
    };
    row([](int c) { return QStringLiteral(" h%1 ").arg(c); });
    row([](int) { return QStringLiteral("---"); });
    for (int r = 0; r < rows; ++r)
        row([](int c) { return QStringLiteral(" %1 ").arg(c); });
    return text;
}

// YAML frontmatter of `lines` keys, then a paragraph.
QString frontmatter(int lines) {
    QString text = QStringLiteral("---\n");
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("key%1: value %1\n").arg(i);
    return text + QStringLiteral("---\n\nThe body after it.\n");
}

QString fence(int lines) {
    QString text = QStringLiteral("```cpp\n");
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("int value%1 = compute(%1);\n").arg(i);
    return text + QStringLiteral("```\n");
}

QString links(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("[l%1](u%1)\n").arg(i);
    return text + u'\n';
}

struct Fixture {
    QString text;
    qsizetype at = 0;
};

Fixture fixture(Shape shape) {
    switch (shape) {
    case megabyteLine: {
        QString text = prose(999000);
        return {text, text.size() / 2};
    }
    case longLine: {
        QString text = prose(200000);
        return {text, text.size() / 2};
    }
    case deepQuote: {
        QString text = QString(10000, u'>') + QStringLiteral(" deep\n");
        return {text, text.size() - 1};
    }
    case wideTable: {
        QString text = table(1000, 50);
        return {text, text.indexOf(QStringLiteral(" 500 "), text.size() / 2) + 2};
    }
    case manyLinks: {
        QString text = links(50000);
        return {text, text.indexOf(QStringLiteral("[l25000]")) + 3};
    }
    case linkedLine: {
        QString text = linkedProse(999000);
        return {text, text.size()};
    }
    case linksLine: {
        QString text = linksOnOneLine(589000);
        return {text, text.size()};
    }
    case frontmatter200:
    case frontmatter2000:
    case frontmatter4000:
    case frontmatter45000: {
        const int lines = shape == frontmatter200    ? 200
                          : shape == frontmatter2000 ? 2000
                          : shape == frontmatter4000 ? 4000
                                                     : 45000;
        QString text = frontmatter(lines);
        return {text, text.indexOf(QStringLiteral("key%1:").arg(lines / 2)) + 3};
    }
    case longFence:
    case colouredLongFence: {
        QString text = fence(100000);
        return {text, text.indexOf(QStringLiteral("value50000 ")) + 5};
    }
    case colouredFence: {
        QString text = fence(150);
        return {text, text.indexOf(QStringLiteral("value75 ")) + 5};
    }
    }
    return {};
}

const char* shapeName(Shape shape) {
    switch (shape) {
    case megabyteLine: return "999,000-byte line";
    case longLine: return "200 KB line";
    case deepQuote: return "10,000-deep blockquote";
    case wideTable: return "1,000 x 50 table";
    case manyLinks: return "50,000 links in one paragraph";
    case linkedLine: return "999,000-byte line with links, key at its end";
    case linksLine: return "589 KB line of links, key at its end";
    case frontmatter2000: return "frontmatter of 2,000 lines";
    case frontmatter4000: return "frontmatter of 4,000 lines";
    case frontmatter45000: return "frontmatter of 45,000 lines";
    case longFence: return "100,000-line fenced code block";
    case frontmatter200: return "frontmatter of 200 lines";
    case colouredLongFence: return "100,000-line fenced code block, highlight.js bridge";
    case colouredFence: return "150-line fenced code block, highlight.js bridge";
    }
    return "";
}

void press(QWidget* target, QChar c) {
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &up);
}

// The turn after an input: what it posted, then the frame it asked for.
void turnAndFrame() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// The highlighter the application gives the editor: highlight.js in the
// editor's thread, a key's colours made on its worker.
std::shared_ptr<const SyntaxHighlighter> applicationHighlighter() {
    // Kept to the process's end: its worker outlives the application object.
    static const auto* bridge = new std::shared_ptr<const SyntaxHighlighter>(std::make_shared<CodeHighlightBridge>(
        QStringLiteral("atom-one-light"), QStringLiteral("atom-one-dark"), true, QColor::fromRgbF(0.95f, 0.95f, 0.95f),
        QColor::fromRgbF(0.19f, 0.19f, 0.19f), QStringList{QStringLiteral("SF Mono"), QStringLiteral("Menlo")}));
    return *bridge;
}

bool coloured(Shape shape) { return shape == colouredLongFence || shape == colouredFence; }

struct Editor {
    QString bound;
    std::unique_ptr<MarkdownEditorWidget> widget;

    explicit Editor(const QString& text, bool withHighlighter = false) : bound(text) {
        MarkdownEditorParams params;
        if (withHighlighter)
            params.configuration.services.syntaxHighlighter = applicationHighlighter();
        params.text = {[this] { return bound; }, [this](const QString& t) { bound = t; }};
        params.documentId = QStringLiteral("hostile");
        widget = std::make_unique<MarkdownEditorWidget>(params);
        widget->resize(900, 700);
        widget->show();
        widget->textView()->viewport()->repaint();
    }
    NativeTextView* view() const { return widget->textView(); }
    void placeCaret(qsizetype at) {
        view()->setFocus();
        view()->setSelectedRange({at, 0});
        view()->scrollRangeToVisible({at, 0});
        turnAndFrame();
    }
    // The styling and layout slices done, as the peer's highlighter has coloured
    // its whole text before the first key.
    void settle() {
        const auto busy = [this] {
            return widget->coordinator()->isRestylingLater() || !view()->markdownLayout().isFullyLaidOut();
        };
        QElapsedTimer timer;
        timer.start();
        while (busy() && timer.elapsed() < 120000)
            QApplication::processEvents();
        QApplication::processEvents();
    }
};

struct Peer {
    std::unique_ptr<QPlainTextEdit> view = std::make_unique<QPlainTextEdit>();
    explicit Peer(const QString& text) {
        view->resize(900, 700);
        new RegexHighlighter(view->document());
        view->setPlainText(text);
        view->show();
        view->viewport()->repaint();
    }
    void placeCaret(qsizetype at) {
        QTextCursor cursor = view->textCursor();
        cursor.setPosition(int(at));
        view->setTextCursor(cursor);
        view->setFocus();
        view->ensureCursorVisible();
        turnAndFrame();
    }
};

void BM_Open(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    const QString text = fixture(shape).text;
    double firstFrame = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto editor = std::make_unique<Editor>(text, coloured(shape));
        firstFrame += double(timer.nsecsElapsed()) / 1e6;
        editor->settle();
        turnAndFrame();
        state.PauseTiming();
        editor.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["first_frame_ms"] = firstFrame / double(state.iterations());
    state.SetLabel(std::string("editor made, shown, painted and settled: ") + shapeName(shape));
}

void BM_Peer_Open(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    const QString text = fixture(shape).text;
    for (auto _ : state) {
        auto peer = std::make_unique<Peer>(text);
        turnAndFrame();
        state.PauseTiming();
        peer.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel(std::string("peer made, filled, shown and painted: ") + shapeName(shape));
}

template <typename View>
void typeKeys(benchmark::State& state, View* view) {
    static const QString keys = QStringLiteral("thequickbrownfox");
    int typed = 0;
    for (auto _ : state) {
        press(view, keys[typed++ % keys.size()]);
        turnAndFrame();
    }
}

void BM_Key(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    const Fixture f = fixture(shape);
    Editor editor(f.text, coloured(shape));
    editor.placeCaret(f.at);
    editor.settle();
    typeKeys(state, editor.view());
    state.SetLabel(std::string("key to painted frame: ") + shapeName(shape));
}

void BM_Peer_Key(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    const Fixture f = fixture(shape);
    Peer peer(f.text);
    peer.placeCaret(f.at);
    typeKeys(state, peer.view.get());
    state.SetLabel(std::string("peer key to painted frame: ") + shapeName(shape));
}

template <typename View, typename Undo>
void typeThenUndo(benchmark::State& state, View* view, Undo undo) {
    for (auto _ : state) {
        state.PauseTiming();
        press(view, QChar(u'x'));
        turnAndFrame();
        state.ResumeTiming();
        undo();
        turnAndFrame();
    }
}

void BM_Undo(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    const Fixture f = fixture(shape);
    Editor editor(f.text, coloured(shape));
    editor.placeCaret(f.at);
    editor.settle();
    NativeTextView* view = editor.view();
    typeThenUndo(state, view, [view] { view->undo(); });
    state.SetLabel(std::string("undo of a key to painted frame: ") + shapeName(shape));
}

void BM_Peer_Undo(benchmark::State& state) {
    const Shape shape = Shape(state.range(0));
    const Fixture f = fixture(shape);
    Peer peer(f.text);
    peer.placeCaret(f.at);
    QPlainTextEdit* view = peer.view.get();
    typeThenUndo(state, view, [view] { view->undo(); });
    state.SetLabel(std::string("peer undo of a key to painted frame: ") + shapeName(shape));
}

// What is pasted: a 1.5 MB single line, or 20 MB of paragraphs of short lines.
const QString& pasted(int which) {
    static const QString line = prose(1500000);
    static const QString lines = [] {
        QString text;
        text.reserve(20000000 + 200);
        for (int i = 0; text.size() < 20000000; ++i) {
            text += prose(90) + u'\n';
            if (i % 4 == 3)
                text += u'\n';
        }
        return text;
    }();
    return which == 0 ? line : lines;
}

const char* pastedName(int which) {
    return which == 0 ? "1.5 MB single line pasted" : "20 MB of paragraphs pasted";
}

const QString shortDocument = QStringLiteral("# Notes\n\nA short paragraph before the paste.\n\n");

void BM_Paste(benchmark::State& state) {
    const int which = int(state.range(0));
    double firstFrame = 0;
    double settled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<Editor>(shortDocument);
        editor->placeCaret(shortDocument.size());
        QApplication::clipboard()->setText(pasted(which));
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        editor->view()->paste();
        turnAndFrame();
        state.PauseTiming();
        firstFrame += double(timer.nsecsElapsed()) / 1e6;
        editor->settle();
        turnAndFrame();
        settled += double(timer.nsecsElapsed()) / 1e6;
        if (editor->view()->string() != shortDocument + pasted(which))
            state.SkipWithError("the paste did not arrive as copied");
        editor.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["settled_ms"] = settled / double(state.iterations());
    state.counters["first_frame_ms"] = firstFrame / double(state.iterations());
    state.SetLabel(std::string(pastedName(which)) + ", to painted frame (settled: styling and layout done)");
}

void BM_Peer_Paste(benchmark::State& state) {
    const int which = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto peer = std::make_unique<Peer>(shortDocument);
        peer->placeCaret(shortDocument.size());
        QApplication::clipboard()->setText(pasted(which));
        state.ResumeTiming();
        peer->view->paste();
        turnAndFrame();
        state.PauseTiming();
        peer.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel(std::string("peer: ") + pastedName(which) + ", to painted frame");
}

// Shapes that took many seconds a key before they were mended get fewer
// iterations, so that a run before and after a change ends in minutes.
bool slow(Shape shape) { return shape >= linkedLine && shape <= longFence; }

void registerAll() {
    using Function = void (*)(benchmark::State&);
    struct Case {
        const char* name;
        Function function;
        int iterations;
        int slowIterations;
    };
    for (const Case& c : {Case{"BM_Open", BM_Open, 2, 1}, Case{"BM_Peer_Open", BM_Peer_Open, 2, 1},
                          Case{"BM_Key", BM_Key, 10, 3}, Case{"BM_Peer_Key", BM_Peer_Key, 10, 3},
                          Case{"BM_Undo", BM_Undo, 5, 2}, Case{"BM_Peer_Undo", BM_Peer_Undo, 5, 2}}) {
        for (int shape = megabyteLine; shape <= lastShape; ++shape) {
            benchmark::RegisterBenchmark(c.name, c.function)
                ->Arg(shape)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(slow(Shape(shape)) ? c.slowIterations : c.iterations);
        }
    }
    for (int which = 0; which <= 1; ++which) {
        benchmark::RegisterBenchmark("BM_Paste", BM_Paste)
            ->Arg(which)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2 - which);
        benchmark::RegisterBenchmark("BM_Peer_Paste", BM_Peer_Paste)
            ->Arg(which)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2 - which);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

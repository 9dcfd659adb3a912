// Run: build/test/bin/MarkdownHostileBench (offscreen; under xvfb-run with
// QT_QPA_PLATFORM=xcb for a real X server)
// Shapes of text that make one line, one paragraph or one block grow without a
// line feed to cut it: a single line of 999,000 bytes (under the 1 MB open
// limit) and one of 200 KB, a blockquote 10,000 levels deep, a table of 1,000
// columns by 50 rows, one paragraph of 50,000 links (a link a line), and a 1.5 MB single line
// pasted into a short document. For each, in the editor widget and in the peer,
// measured in the same run on the same text:
//   BM_Open/<shape>:  the view made, filled, shown, settled and painted;
//   BM_Key/<shape>:   a key typed into the middle of the shape, to its painted
//                     frame, with the turn after it (the deferred binding write,
//                     the slices the key asked for) included;
//   BM_Undo/<shape>:  the undo of one typed key, to its painted frame;
//   BM_Paste:         the 1.5 MB line pasted through the clipboard, to its painted
//                     frame.
// Opening and pasting are timed until the styling and layout slices are done
// (first_frame_ms: to the first painted frame), as the peer's highlighter
// colours its whole text at once.
// Each has a BM_Peer_ twin: a QPlainTextEdit with the regular-expression
// QSyntaxHighlighter of MarkdownEditorBench over the same text. Aims: a key on the
// 1 MB line within 3 times the peer and opening it within 2 s; a key into the
// deep blockquote, the wide table and the paragraph of links within 10 times the
// peer.

#include "RegexHighlighter.h"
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

enum Shape { megabyteLine, longLine, deepQuote, wideTable, manyLinks };

// Prose with a little inline Markdown, `bytes` long and without a line feed.
QString prose(qsizetype bytes) {
    static const QString words = QStringLiteral(
        "The quick brown fox jumps over the *lazy* dog while `code` runs and **bold** words pass by, ");
    QString text;
    text.reserve(bytes);
    while (text.size() < bytes)
        text += words;
    text.truncate(bytes);
    return text;
}

QString table(int columns, int rows) {
    QString text;
    const auto row = [&](const QString& cell) {
        for (int c = 0; c < columns; ++c)
            text += u'|' + cell.arg(c);
        text += QStringLiteral("|\n");
    };
    row(QStringLiteral(" h%1 "));
    row(QStringLiteral("---"));
    for (int r = 0; r < rows; ++r)
        row(QStringLiteral(" %1 "));
    return text;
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

struct Editor {
    QString bound;
    std::unique_ptr<MarkdownEditorWidget> widget;

    explicit Editor(const QString& text) : bound(text) {
        MarkdownEditorParams params;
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
        auto editor = std::make_unique<Editor>(text);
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
    Editor editor(f.text);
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
    Editor editor(f.text);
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

const QString& pastedLine() {
    static const QString line = prose(1500000);
    return line;
}

const QString shortDocument = QStringLiteral("# Notes\n\nA short paragraph before the paste.\n\n");

void BM_Paste(benchmark::State& state) {
    double firstFrame = 0;
    double settled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<Editor>(shortDocument);
        editor->placeCaret(shortDocument.size());
        QApplication::clipboard()->setText(pastedLine());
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
        if (editor->view()->string().size() != shortDocument.size() + pastedLine().size())
            state.SkipWithError("the paste did not arrive whole");
        editor.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["settled_ms"] = settled / double(state.iterations());
    state.counters["first_frame_ms"] = firstFrame / double(state.iterations());
    state.SetLabel("1.5 MB single line pasted, to painted frame (settled: styling and layout done)");
}

void BM_Peer_Paste(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto peer = std::make_unique<Peer>(shortDocument);
        peer->placeCaret(shortDocument.size());
        QApplication::clipboard()->setText(pastedLine());
        state.ResumeTiming();
        peer->view->paste();
        turnAndFrame();
        state.PauseTiming();
        peer.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("peer: 1.5 MB single line pasted, to painted frame");
}

void shapes(benchmark::internal::Benchmark* b) {
    for (int shape = megabyteLine; shape <= manyLinks; ++shape)
        b->Arg(shape);
}

}  // namespace

BENCHMARK(BM_Open)->Apply(shapes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Peer_Open)->Apply(shapes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Key)->Apply(shapes)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Peer_Key)->Apply(shapes)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Undo)->Apply(shapes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Peer_Undo)->Apply(shapes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Peer_Paste)->Unit(benchmark::kMillisecond)->Iterations(2);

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

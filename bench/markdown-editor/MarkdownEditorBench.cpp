// Run: build/dev/bin/MarkdownEditorBench
// Typing 1,000 characters, key by key, into the middle of a 1 MB Markdown document
// (the editor's file-size limit) in the editor widget on the offscreen platform:
// each key event goes the whole way (choke point, typing rules, document edit,
// parse, scoped restyle, layout of the visible part, managed frame). Reported per
// keystroke, with the parse time and the restyle-and-layout time of the same
// scope measured apart. Target: under one frame (16.7 ms). The peer, measured in
// the same run: the same keys into a QPlainTextEdit with a regular-expression
// QSyntaxHighlighter over the same text.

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

#include <memory>

using namespace scrivlet;

namespace {

constexpr qsizetype documentBytes = 1000 * 1000;
constexpr int keystrokes = 1000;

QString document() {
    static const QString chunk = QStringLiteral(
        "## Section %1 with *emphasis*\n\n"
        "Paragraph %1 has **bold**, `code`, a [link](https://example.com/%1), math $x^2 + y_%1$ and\n"
        "a second line with ~~strike~~ and www.example.org/%1 written out.\n\n"
        "- item %1 one\n- [x] item two\n  - [ ] nested three\n1. first\n2. second\n\n"
        "> quoted %1 line\n> another **quoted** line\n\n"
        "```python\ndef value_%1():\n    return compute(%1)\n```\n\n---\n\n");
    QString text;
    int i = 0;
    while (text.toUtf8().size() < documentBytes)
        text += chunk.arg(i++);
    return text;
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

void press(QWidget* target, QChar c) {
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &up);
}

struct Editor {
    QString bound = document();
    std::unique_ptr<MarkdownEditorWidget> widget;
    qint64 parseNanoseconds = 0;
    int parses = 0;

    Editor() {
        MarkdownEditorParams params;
        params.text = {[this] { return bound; }, [this](const QString& t) { bound = t; }};
        params.documentId = QStringLiteral("bench");
        widget = std::make_unique<MarkdownEditorWidget>(params);
        widget->resize(900, 700);
        widget->show();
        QApplication::processEvents();
        widget->coordinator()->setTokenizer([this](const QString& text) {
            QElapsedTimer timer;
            timer.start();
            QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(text);
            parseNanoseconds += timer.nsecsElapsed();
            ++parses;
            return tokens;
        });
        NativeTextView& view = *widget->textView();
        const qsizetype at = bound.indexOf(QStringLiteral("Paragraph"), bound.size() / 2) + 4;
        view.setFocus();
        view.setSelectedRange({at, 0});
        view.scrollRangeToVisible({at, 0});
        QApplication::processEvents();
    }
};

void BM_TypeIntoOneMegabyteDocument(benchmark::State& state) {
    Editor editor;
    NativeTextView* view = editor.widget->textView();
    qsizetype typed = 0;
    for (auto _ : state) {
        press(view, typedText()[typed % keystrokes]);
        ++typed;
        // The deferred binding write runs between keystrokes, as between key events.
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["parse_ms"] = double(editor.parseNanoseconds) / 1e6 / double(std::max(1, editor.parses));
    state.counters["parses_per_key"] = double(editor.parses) / double(typed);
    state.counters["document_chars"] = double(view->string().size());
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

void BM_Peer_TypeIntoQPlainTextEditWithHighlighter(benchmark::State& state) {
    QPlainTextEdit view;
    view.resize(900, 700);
    view.show();
    const QString text = document();
    view.setPlainText(text);
    new RegexHighlighter(view.document());
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(int(text.indexOf(QStringLiteral("Paragraph"), text.size() / 2) + 4));
    view.setTextCursor(cursor);
    view.setFocus();
    view.ensureCursorVisible();
    QApplication::processEvents();
    qsizetype typed = 0;
    for (auto _ : state) {
        press(&view, typedText()[typed % keystrokes]);
        ++typed;
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("peer: QSyntaxHighlighter in a QPlainTextEdit, same text and keys");
}

}  // namespace

BENCHMARK(BM_TypeIntoOneMegabyteDocument)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_Peer_TypeIntoQPlainTextEditWithHighlighter)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

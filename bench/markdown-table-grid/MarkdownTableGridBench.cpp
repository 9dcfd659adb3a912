// Run: build/dev/bin/MarkdownTableGridBench
// Typing 500 characters, key by key, into a paragraph in the middle of a 1 MB
// Markdown document that holds a rendered pipe table every few paragraphs (some
// wider than the view). Each key is timed together with the event-loop turns
// after it, so the deferred work counts: the coalesced update that keeps the
// overlays of the tables near the view over their tables, and the binding write. The peer, in the same run:
// a QPlainTextEdit given the same text and the same keys.

#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <memory>

using namespace scrivlet;

namespace {

constexpr qsizetype documentBytes = 1000 * 1000;
constexpr int keystrokes = 500;

QString document() {
    static const QString chunk = QStringLiteral(
        "## Costs %1\n\n"
        "Paragraph %1 says what the table below holds, with **bold** and `code`.\n\n"
        "| Item | Q1 | Q2 | Total |\n|:---|---:|---:|---:|\n"
        "| Rent %1 | 1200 | 1200 | [?](#SUM(B1:C1)) |\n| Travel | 340 | 515 | [?](#SUM(B2:C2)) |\n\n"
        "A closing line for section %1.\n\n"
        "| Region | January | February | March | April | May | June | July | August | September |\n"
        "|---|---|---|---|---|---|---|---|---|---|\n"
        "| North %1 | 10 | 12 | 14 | 16 | 18 | 20 | 22 | 24 | 26 |\n\n");
    QString text;
    int i = 0;
    while (text.toUtf8().size() < documentBytes)
        text += chunk.arg(i++);
    return text;
}

QChar typed(qsizetype i) {
    static const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
    return words[i % words.size()];
}

void press(QWidget* target, QChar c) {
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &up);
}

qsizetype typingPoint(const QString& text) {
    return text.indexOf(QStringLiteral("Paragraph"), text.size() / 2) + 4;
}

void BM_TypeBesideTablesInOneMegabyteDocument(benchmark::State& state) {
    QString bound = document();
    MarkdownEditorParams params;
    params.text = {[&bound] { return bound; }, [&bound](const QString& t) { bound = t; }};
    params.documentId = QStringLiteral("bench");
    MarkdownEditorWidget widget(params);
    widget.resize(900, 700);
    widget.show();
    NativeTextView* view = widget.textView();
    view->setFocus();
    view->setSelectedRange({typingPoint(bound), 0});
    view->scrollRangeToVisible(view->selectedRange());
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    qsizetype count = 0;
    for (auto _ : state) {
        press(view, typed(count++));
        QApplication::processEvents();
        QApplication::processEvents();
    }
    state.counters["overlays"] = double(view->wideTableOverlays().size());
    // The overlay update alone, with nothing to move.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 20; ++i)
        view->updateWideTableOverlays();
    state.counters["overlay_update_ms"] = double(timer.nsecsElapsed()) / 1e6 / 20;
    state.SetLabel("key event to styled view, the overlays of the tables near the view in place");
}

void BM_Peer_TypeIntoQPlainTextEdit(benchmark::State& state) {
    QPlainTextEdit view;
    view.resize(900, 700);
    view.show();
    const QString text = document();
    view.setPlainText(text);
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(int(typingPoint(text)));
    view.setTextCursor(cursor);
    view.setFocus();
    view.ensureCursorVisible();
    QApplication::processEvents();
    qsizetype count = 0;
    for (auto _ : state) {
        press(&view, typed(count++));
        QApplication::processEvents();
        QApplication::processEvents();
    }
    state.SetLabel("peer: QPlainTextEdit, same text and keys");
}

}  // namespace

BENCHMARK(BM_TypeBesideTablesInOneMegabyteDocument)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(BM_Peer_TypeIntoQPlainTextEdit)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);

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

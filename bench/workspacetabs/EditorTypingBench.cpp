// One keystroke in the middle of a document that is a single long line (a
// Base64 image in Markdown), in the plain editor of an editor tab, beside the
// peer: a text edit that hands its whole plain text to the buffer after each
// keystroke and lays the line out as one block, as the editor did before.
//
//   QT_QPA_PLATFORM=offscreen ./EditorTypingBench
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/Views/SourceEditor.h"

#include "../support/OffscreenBenchMain.h"

#include <QPlainTextEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QString longLine(int length) {
    const QString pattern = QStringLiteral("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9aw");
    QString line = QStringLiteral("![chart](data:image/png;base64,");
    while (line.size() < length)
        line += pattern;
    line.truncate(length);
    return line;
}

void typeInTheMiddle(benchmark::State& state, QPlainTextEdit& editor) {
    editor.resize(800, 600);
    editor.show();
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(editor.document()->characterCount() / 2);
    editor.setTextCursor(cursor);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QTest::keyClick(&editor, Qt::Key_B);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EditorKeystroke(benchmark::State& state) {
    orvel::EditorBuffer buffer(QUuid::createUuid());
    buffer.startUntitled(longLine(int(state.range(0))));
    orvel::SourceEditor editor(&buffer);
    typeInTheMiddle(state, editor);
}

void BM_PeerWholeTextKeystroke(benchmark::State& state) {
    orvel::EditorBuffer buffer(QUuid::createUuid());
    buffer.startUntitled(longLine(int(state.range(0))));
    QPlainTextEdit editor;
    editor.setPlainText(buffer.text());
    QObject::connect(&editor, &QPlainTextEdit::textChanged, &editor,
                     [&] { buffer.updateText(editor.toPlainText(), false); });
    typeInTheMiddle(state, editor);
}

}  // namespace

// The peer takes minutes per keystroke at a megabyte, so it runs at 100 KB.
BENCHMARK(BM_EditorKeystroke)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerWholeTextKeystroke)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    return orvel::bench::runOffscreenBenchmarks(argc, argv);
}

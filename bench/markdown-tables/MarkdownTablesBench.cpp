// Run: build/test/bin/MarkdownTablesBench
// The table pass over a document of 100 tables (6 rows × 5 columns, inline
// formatting, a ballot box and a formula cell in each): parsing, cell texts,
// formula values, grid layout and the drawn pictures. Beside it, the peer:
// QTextDocument laying out and painting the same tables given as HTML, measured in
// the same run. Also: the grid layout of one table alone.

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Tables/TableGridLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <benchmark/benchmark.h>

using namespace scrivlet;

namespace {

// Both generators and both "tables" counters use this number, so the pass and its peer stay
// comparable when it changes.
constexpr int tableCount = 100;

// Each table has a header, four item rows and a total row. The header and the cells must match
// htmlTables(), so a change here needs the same change there.
QString markdownTables() {
    QString text;
    for (int t = 0; t < tableCount; ++t) {
        text += QStringLiteral("Table %1\n\n| Item | Owner | Cost | Done | Note |\n|:--|:-:|--:|:-:|---|\n").arg(t);
        // arg() fills the lowest remaining placeholder each time: for r = 2 and t = 7 the row
        // reads "item 2", "team 7" and 20.
        for (int r = 1; r <= 4; ++r)
            text += QStringLiteral("| item %1 | **team %2** | %3 | ☑ | `code` and *words* |\n").arg(r).arg(t).arg(r * 10);
        // The Cost cells above hold 10, 20, 30 and 40, so this formula has to be worked out as 100
        // for every table.
        text += QStringLiteral("| total | — | [?](#SUM(C1:C4)) | ☐ | done |\n\n");
    }
    return text;
}

QString htmlTables() {
    QString html;
    for (int t = 0; t < tableCount; ++t) {
        html += QStringLiteral("<p>Table %1</p><table border=1 cellpadding=6><tr><th>Item</th><th>Owner</th>"
                               "<th>Cost</th><th>Done</th><th>Note</th></tr>")
                    .arg(t);
        for (int r = 1; r <= 4; ++r)
            html += QStringLiteral("<tr><td>item %1</td><td><b>team %2</b></td><td align=right>%3</td>"
                                   "<td>&#x2611;</td><td><code>code</code> and <i>words</i></td></tr>")
                        .arg(r)
                        .arg(t)
                        .arg(r * 10);
        // HTML has no formulas, so the total is written out as 100, the sum of the four rows. The
        // peer is thus spared the evaluation that the table pass does.
        html += QStringLiteral("<tr><td>total</td><td>—</td><td align=right>100</td><td>&#x2610;</td><td>done</td></tr>"
                               "</table>");
    }
    return html;
}

void BM_TablePass(benchmark::State& state) {
    const QString text = markdownTables();
    // The tokens and the styling context are made once, outside the loop. The time is that of
    // styleTables() alone, called again and again with the same context.
    const QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(text);
    const MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    const QFont font = MarkdownPlatform::font(QStringLiteral("system"), 14);
    const MarkdownStyler::StylingContext context = MarkdownStyler::StylingContext::make(
        text, tokens, {}, font, QStringLiteral("system"), nullptr, config, std::nullopt);
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownStyler::styleTables(context));
    state.counters["tables"] = tableCount;
}
BENCHMARK(BM_TablePass)->Unit(benchmark::kMillisecond);

void BM_QTextDocumentHtmlTables_Peer(benchmark::State& state) {
    const QString html = htmlTables();
    // Reused by all iterations. Each iteration's painter is destroyed at its end, which frees the
    // image for the next one, since a paint device takes one active painter at a time.
    QImage canvas(700, 400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new document per iteration makes parsing the HTML and laying it out part of the time;
        // a kept one would only be painted again.
        QTextDocument document;
        document.setDefaultFont(MarkdownPlatform::font(QStringLiteral("system"), 14));
        document.setHtml(html);
        document.setTextWidth(600);
        QPainter painter(&canvas);
        QAbstractTextDocumentLayout::PaintContext paint;
        // The document is much taller than the 400 pixel canvas. The layout skips what lies
        // outside this clip, so it spans the full height, and asking for size() also forces the
        // layout to be finished before drawing.
        paint.clip = QRectF(0, 0, 600, document.size().height());  // every table laid out and painted once
        document.documentLayout()->draw(&painter, paint);
        benchmark::DoNotOptimize(document.size());
    }
    state.counters["tables"] = tableCount;
}
BENCHMARK(BM_QTextDocumentHtmlTables_Peer)->Unit(benchmark::kMillisecond);

void BM_GridLayoutOfOneTable(benchmark::State& state) {
    const QFont font = MarkdownPlatform::font(QStringLiteral("system"), 14);
    const MarkdownEditorTheme theme = MarkdownEditorTheme::defaults();
    // Six rows of five cells, the first row styled as a header. All cell texts are prepared here,
    // so the loop times the grid layout without the inline formatting.
    QList<QList<CellText>> cells;
    for (int r = 0; r < 6; ++r) {
        QList<CellText> row;
        for (int c = 0; c < 5; ++c)
            row.append(MarkdownStyler::tableCellText(QStringLiteral("cell **%1** `%2`").arg(r).arg(c), font, r == 0,
                                                     theme, MarkdownColor(Qt::gray), nullptr, Appearance::light));
        cells.append(row);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(TableGridLayout::build(cells, 5, font, {}, 478));
}
BENCHMARK(BM_GridLayoutOfOneTable)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, since the platform is chosen there. The BENCHMARK
    // lines above only register functions; their bodies, which need the application for fonts, run
    // inside RunSpecifiedBenchmarks().
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

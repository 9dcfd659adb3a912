// The spreadsheet tab's model at the sizes its limits allow: the live formula
// pass over 50,000 grid cells, the undo snapshot an edit of a 200,000-cell
// workbook takes, that edit as a whole, and the draft written after it. Peers
// in the same run: the bare formula evaluator on the same grid (what the pass
// adds around it), and openpyxl copying the sheet and saving the same cells.
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormat.h"

#include "ScrivletCore/Formula/SpreadsheetFormulas.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using orvel::SpreadsheetBuffer;
using orvel::SpreadsheetFormat;

// Two thirds numbers, a third of texts out of a thousand, a formula in every tenth column.
razad::Workbook workbookOf(std::int64_t rows, std::int64_t columns) {
    razad::Workbook workbook;
    workbook.sheets.modify(0, [&](razad::Sheet& sheet) {
        for (std::int64_t row = 1; row <= rows; ++row) {
            for (std::int64_t column = 1; column <= columns; ++column) {
                if (column % 10 == 0)
                    sheet.setValue(razad::CellValue::formula("A" + std::to_string(row) + "*2", razad::SheetFormat::xlsx),
                                   row, column);
                else if (column % 3 == 0)
                    sheet.setValue(razad::CellValue::text("item " + std::to_string((row * 7 + column) % 1000)), row, column);
                else
                    sheet.setValue(razad::CellValue::integer(row * column), row, column);
            }
        }
    });
    return workbook;
}

QByteArray xlsxBytes(const razad::Workbook& workbook) {
    const razad::Bytes bytes = orvel::sheetCodecs()
                                   .writeWorkbookData(workbook, razad::SheetFormat::xlsx,
                                                      orvel::writeOptions(SpreadsheetFormat::xlsx))
                                   .data;
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A buffer holding the workbook, as an untitled tab restored from its draft.
std::unique_ptr<SpreadsheetBuffer> bufferOf(const razad::Workbook& workbook) {
    auto buffer = std::make_unique<SpreadsheetBuffer>(QUuid::createUuid());
    buffer->startUntitled(xlsxBytes(workbook));
    return buffer;
}

// openpyxl's own milliseconds per run, or a negative number without it.
double openpyxlMilliseconds(const char* what, std::int64_t rows, std::int64_t columns, int runs) {
    QProcess python;
    python.start(QStringLiteral(OB_PYTHON), {QStringLiteral(OB_OPENPYXL_PEER), QString::fromLatin1(what),
                                             QString::number(rows), QString::number(columns), QString::number(runs)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return -1;
    bool ok = false;
    const double milliseconds = python.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? milliseconds : -1;
}

void peerCounter(benchmark::State& state, const char* name, double milliseconds) {
    if (milliseconds < 0)
        state.SetLabel("openpyxl not installed: no peer");
    else
        state.counters[name] = milliseconds;
}

void BM_LivePassAt50000Cells(benchmark::State& state) {
    auto buffer = bufferOf(workbookOf(250, 200));
    if (!buffer->canLiveEvaluate())
        state.SkipWithError("the pass did not run live");
    for (auto _ : state)
        buffer->evaluate();
    state.counters["cells/s"] = benchmark::Counter(50000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LivePassAt50000Cells)->UseRealTime()->Unit(benchmark::kMillisecond);

// The peer: the evaluator alone on the same grid, without building it or the display map.
void BM_BareEvaluatorAt50000Cells(benchmark::State& state) {
    namespace sf = scrivlet::SpreadsheetFormulas;
    sf::Sheet sheet{QStringLiteral("Sheet1"), {}};
    for (std::int64_t row = 1; row <= 250; ++row) {
        std::vector<sf::Cell> cells;
        for (std::int64_t column = 1; column <= 200; ++column) {
            if (column % 10 == 0)
                cells.push_back(sf::Cell::formula(QStringLiteral("A%1*2").arg(row)));
            else if (column % 3 == 0)
                cells.push_back(sf::Cell::literal(QStringLiteral("item %1").arg((row * 7 + column) % 1000)));
            else
                cells.push_back(sf::Cell::literal(QString::number(row * column)));
        }
        sheet.cells.push_back(std::move(cells));
    }
    const std::vector<sf::Sheet> sheets{sheet};
    for (auto _ : state)
        benchmark::DoNotOptimize(sf::evaluate(sheets, 4));
    state.counters["cells/s"] = benchmark::Counter(50000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareEvaluatorAt50000Cells)->UseRealTime()->Unit(benchmark::kMillisecond);

// What pushUndo keeps: one copy of the workbook, then the edit's copy of one tile.
void BM_UndoSnapshotOf200000Cells(benchmark::State& state) {
    razad::Workbook workbook = workbookOf(20000, 10);
    std::vector<razad::Workbook> stack;
    std::int64_t row = 1;
    for (auto _ : state) {
        stack.push_back(workbook);
        workbook.sheets.modify(0, [&](razad::Sheet& sheet) { sheet.setValue(razad::CellValue::integer(row), row, 1); });
        row = row % 20000 + 1;
        if (stack.size() == 50)
            stack.erase(stack.begin());
    }
    peerCounter(state, "openpyxl copy ms", openpyxlMilliseconds("copy", 20000, 10, 1));
}
BENCHMARK(BM_UndoSnapshotOf200000Cells)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One typed cell in a 200,000-cell workbook: snapshot, change, the paused
// pass's walk over the stored cells, and the draft scheduled.
void BM_EditOf200000CellWorkbook(benchmark::State& state) {
    auto buffer = bufferOf(workbookOf(20000, 10));
    std::int64_t row = 1;
    for (auto _ : state) {
        buffer->setCellText(row, 1, QString::number(row));
        row = row % 20000 + 1;
    }
    buffer->discardDraft();
}
BENCHMARK(BM_EditOf200000CellWorkbook)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DraftOf200000Cells(benchmark::State& state) {
    const razad::Workbook workbook = workbookOf(20000, 10);
    std::int64_t bytes = 0;
    for (auto _ : state)
        bytes = xlsxBytes(workbook).size();
    state.counters["draft MB"] = double(bytes) / 1e6;
    peerCounter(state, "openpyxl save ms", openpyxlMilliseconds("write", 20000, 10, 1));
}
BENCHMARK(BM_DraftOf200000Cells)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

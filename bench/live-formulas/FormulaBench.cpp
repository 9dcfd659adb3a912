// A sheet of 50,000 chained formulas: column A holds 1 and then A(r) = A(r-1)+1,
// so the last cell's value needs every cell before it. Three figures, in cells
// per second:
// - SpreadsheetFormulas/Chain50k: what the spreadsheet tab pays per edit: the
//   grid's texts parsed, every cell evaluated and turned into display text;
// - FormulaEvaluator/Chain50k: evaluation alone, the workbook parsed beforehand;
// - LibreOffice/Chain50k: LibreOffice Calc (soffice headless) loading the same
//   sheet as a flat OpenDocument file, computing it and writing CSV, less the
//   same conversion of a sheet of 50,000 plain numbers (start-up, loading and
//   writing), so that what remains is its formula parsing and recalculation;
//   each conversion the best of three.
//   Skipped when soffice is not installed (Debian: libreoffice-calc-nogui).

#include "ScrivletCore/Formula/FormulaEvaluator.h"
#include "ScrivletCore/Formula/FormulaParser.h"
#include "ScrivletCore/Formula/SpreadsheetFormulas.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace scrivlet;

constexpr int cellCount = 50000;

QString chainFormula(int row) { return QStringLiteral("A%1+1").arg(row); }

std::vector<SpreadsheetFormulas::Sheet> chainSheets() {
    SpreadsheetFormulas::Sheet sheet{QStringLiteral("Sheet1"), {}};
    sheet.cells.push_back({SpreadsheetFormulas::Cell::literal(QStringLiteral("1"))});
    for (int r = 1; r < cellCount; ++r)
        sheet.cells.push_back({SpreadsheetFormulas::Cell::formula(chainFormula(r))});
    return {sheet};
}

void reportCells(benchmark::State& state) {
    state.counters["cells/s"] = benchmark::Counter(double(cellCount), benchmark::Counter::kIsIterationInvariantRate);
}

void SpreadsheetChain(benchmark::State& state) {
    const std::vector<SpreadsheetFormulas::Sheet> sheets = chainSheets();
    for (auto _ : state) {
        const SpreadsheetFormulas::Results results = SpreadsheetFormulas::evaluate(sheets, 4);
        if (results[0].back()[0].text != QString::number(cellCount))
            state.SkipWithError("wrong value");
        benchmark::DoNotOptimize(results);
    }
    reportCells(state);
}
BENCHMARK(SpreadsheetChain)->Name("SpreadsheetFormulas/Chain50k")->Unit(benchmark::kMillisecond);

void EvaluatorChain(benchmark::State& state) {
    FormulaWorkbook workbook;
    workbook.sheets.push_back(SpreadsheetFormulas::makeFormulaSheet(chainSheets()[0]));
    for (auto _ : state) {
        state.PauseTiming();
        FormulaWorkbook copy = workbook;
        state.ResumeTiming();
        FormulaEvaluator evaluator(std::move(copy), 4);
        for (int r = 0; r < cellCount; ++r)
            benchmark::DoNotOptimize(evaluator.value(0, r, 0));
        if (evaluator.value(0, cellCount - 1, 0) != FormulaValue::number(cellCount))
            state.SkipWithError("wrong value");
    }
    reportCells(state);
}
BENCHMARK(EvaluatorChain)->Name("FormulaEvaluator/Chain50k")->Unit(benchmark::kMillisecond);

// A flat OpenDocument spreadsheet of the chain, or of the same count of plain numbers.
QByteArray flatDocument(bool formulas) {
    QByteArray rows;
    rows.reserve(cellCount * 80);
    for (int r = 0; r < cellCount; ++r) {
        if (r == 0 || !formulas)
            rows += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" +
                    QByteArray::number(r + 1) + "\"/></table:table-row>";
        else
            rows += "<table:table-row><table:table-cell table:formula=\"msoxl:=" + chainFormula(r).toUtf8() +
                    "\"/></table:table-row>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:msoxl=\"http://schemas.microsoft.com/office/excel/formula\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body><office:spreadsheet>"
           "<table:table table:name=\"Sheet1\">" +
           rows + "</table:table></office:spreadsheet></office:body></office:document>";
}

// Seconds soffice takes to turn `document` into CSV, or a negative number when it fails.
double convert(const QString& soffice, const QTemporaryDir& dir, const QString& name, const QByteArray& document) {
    const QString path = dir.filePath(name + QStringLiteral(".fods"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
        return -1;
    file.close();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(
        soffice, {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                  QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                  QStringLiteral("--convert-to"), QStringLiteral("csv"), QStringLiteral("--outdir"), dir.path(), path});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QFile csv(dir.filePath(name + QStringLiteral(".csv")));
    if (!csv.open(QIODevice::ReadOnly) || csv.readAll().trimmed().split('\n').size() != cellCount)
        return -1;
    return seconds;
}

void LibreOfficeChain(benchmark::State& state) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        state.SkipWithError("soffice not installed (Debian: libreoffice-calc-nogui)");
        return;
    }
    QTemporaryDir dir;
    const QByteArray chain = flatDocument(true);
    const QByteArray numbers = flatDocument(false);
    // The first run creates LibreOffice's profile; it is not measured. Each
    // conversion takes seconds and varies with the machine's load, so each
    // figure is the best of three, taken in turns.
    convert(soffice, dir, QStringLiteral("warm"), numbers);
    for (auto _ : state) {
        double base = 1e9;
        double whole = 1e9;
        for (int i = 0; i < 3; ++i) {
            const double b = convert(soffice, dir, QStringLiteral("numbers"), numbers);
            const double w = convert(soffice, dir, QStringLiteral("chain"), chain);
            if (b < 0 || w < 0) {
                state.SkipWithError("soffice failed to convert the sheet");
                return;
            }
            base = std::min(base, b);
            whole = std::min(whole, w);
        }
        state.SetIterationTime(std::max(whole - base, 1e-6));
        state.counters["whole_s"] = whole;
        state.counters["startup_load_write_s"] = base;
    }
    reportCells(state);
}
BENCHMARK(LibreOfficeChain)
    ->Name("LibreOffice/Chain50k")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Run: build/dev/bin/EditorBridgesBench
//
// LaTeX (MathJax in QJSEngine):
//   BM_FirstFormula       a fresh engine: load MathJax and typeset one formula
//                         (what the first formula of a session waits for); ms.
//   BM_WarmTypeset        formulas typeset per second once the engine is warm.
//   BM_WarmRender         formulas per second through the whole bridge, each new
//                         (typeset, drawn, trimmed, PNG-encoded and written to the
//                         disk cache).
//   BM_MathJaxUnderNode   the peer in the same run: MathJax from its npm package
//                         under Node 22 on the same formulas; counters start_ms,
//                         first_ms and formulas_per_second.
// Code (highlight.js in QJSEngine), a 50-line Python block:
//   BM_Highlight50Lines/named:0|1   blocks per second through the bridge (caches
//                         emptied each time: highlight.js plus the reading of its
//                         HTML into coloured runs), as "python" or detected.
//   BM_HighlightJsUnderNode/named:0|1   the peer: highlight.js under Node on the
//                         same block; counter blocks_per_second.
//   BM_KeyIntoABlock/lines:N/worker:0|1   what a key typed into the middle of an
//                         N-line Python block costs the editor's thread in the
//                         bridge: colouring around the key at once (worker:0), or
//                         the answer for now with the worker's colours handled
//                         on arrival (worker:1). Counters answer_cpu_ms and
//                         arrival_cpu_ms: the editor's thread's CPU time alone
//                         (the worker's left out). Where the two cross is the
//                         size from which the bridge colours on the worker.

#include "ScrivletCodeBlocks/CodeHighlightBridge.h"
#include "ScrivletLatex/LatexImageBridge.h"
#include "ScrivletLatex/MathTypesetter.h"

#include "NodeScript.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <limits>

#include <time.h>

namespace {

using namespace scrivlet;

const QString tools = QStringLiteral(OB_EDITOR_BRIDGE_TOOLS);

void ensureApplication() {
    static int argc = 1;
    static char name[] = "EditorBridgesBench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // The disk cache goes to a folder of its own, not the user's.
        static QTemporaryDir cache;
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        new QGuiApplication(argc, argv);
    }
}

const QStringList formulas = {
    QStringLiteral("x^2 + y^2 = z^2"),
    QStringLiteral("\\frac{a+b}{c-d}"),
    QStringLiteral("\\sqrt{\\frac{1}{1+x^2}}"),
    QStringLiteral("\\sum_{i=1}^{n} i^2 = \\frac{n(n+1)(2n+1)}{6}"),
    QStringLiteral("\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt\\pi}{2}"),
    QStringLiteral("e^{i\\pi} + 1 = 0"),
    QStringLiteral("\\begin{pmatrix}a & b\\\\ c & d\\end{pmatrix}"),
    QStringLiteral("\\lim_{h\\to 0}\\frac{f(x+h)-f(x)}{h}"),
    QStringLiteral("\\alpha\\beta\\gamma\\delta"),
    QStringLiteral("\\mathbb{R}^n \\to \\mathcal{F}"),
    QStringLiteral("\\left(\\frac{1}{2}\\right)^{-1}"),
    QStringLiteral("\\binom{n}{k} = \\frac{n!}{k!(n-k)!}"),
};

// Three times through the formulas, so that the engine has compiled what they use.
bool warmUp(MathTypesetter& typesetter) {
    for (int round = 0; round < 3; ++round) {
        for (const QString& formula : formulas) {
            if (!typesetter.typeset(formula))
                return false;
        }
    }
    return true;
}

void BM_FirstFormula(benchmark::State& state) {
    ensureApplication();
    for (auto _ : state) {
        MathTypesetter typesetter;
        const std::optional<TypesetMath> math = typesetter.typeset(formulas.first());
        if (!math) {
            state.SkipWithError("the MathJax bundle did not load: run setup/bootstrap.sh install");
            return;
        }
        benchmark::DoNotOptimize(math->width);
    }
}
BENCHMARK(BM_FirstFormula)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WarmTypeset(benchmark::State& state) {
    ensureApplication();
    const std::shared_ptr<MathTypesetter> shared = MathTypesetter::shared();
    MathTypesetter& typesetter = *shared;
    if (!warmUp(typesetter)) {
        state.SkipWithError("the MathJax bundle did not load: run setup/bootstrap.sh install");
        return;
    }
    qint64 count = 0;
    for (auto _ : state) {
        const std::optional<TypesetMath> math = typesetter.typeset(formulas[count % formulas.size()]);
        benchmark::DoNotOptimize(math);
        ++count;
    }
    state.counters["formulas_per_second"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WarmTypeset)->Unit(benchmark::kMillisecond);

void BM_WarmRender(benchmark::State& state) {
    ensureApplication();
    const std::shared_ptr<MathTypesetter> typesetter = MathTypesetter::shared();
    LatexImageBridge bridge(1.0);
    const MarkdownEditorTheme theme = MarkdownEditorTheme::defaults();
    if (!warmUp(*typesetter)) {
        state.SkipWithError("the MathJax bundle did not load: run setup/bootstrap.sh install");
        return;
    }
    qint64 count = 0;
    for (auto _ : state) {
        // A size of its own makes every formula new to both caches.
        const double size = 16 + double(count) / 1024;
        const auto result = bridge.render(formulas[count % formulas.size()], size, theme);
        benchmark::DoNotOptimize(result);
        ++count;
    }
    state.counters["formulas_per_second"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WarmRender)->Unit(benchmark::kMillisecond);

void BM_MathJaxUnderNode(benchmark::State& state) {
    for (auto _ : state) {
        const orvel::test::NodeRun run = orvel::test::runNodeScript(
            tools, QStringLiteral("check-math.mjs"), QJsonDocument(QJsonArray::fromStringList(formulas)),
            {QStringLiteral("--time"), QStringLiteral("20")});
        if (!run.output) {
            state.SkipWithError(qPrintable(run.error));
            return;
        }
        const QJsonObject figures = run.output->object();
        state.counters["start_ms"] = figures.value(QStringLiteral("startMs")).toDouble();
        state.counters["first_ms"] = figures.value(QStringLiteral("firstMs")).toDouble();
        state.counters["formulas_per_second"] = figures.value(QStringLiteral("warmPerSecond")).toDouble();
    }
}
BENCHMARK(BM_MathJaxUnderNode)->Unit(benchmark::kMillisecond)->Iterations(1);

// Fifty lines of ordinary Python.
QString fiftyLines() {
    QString block = QStringLiteral(
        "import json\n"
        "from dataclasses import dataclass, field\n"
        "\n"
        "\n"
        "@dataclass\n"
        "class Order:\n"
        "    \"\"\"One order with its lines.\"\"\"\n"
        "    number: int\n"
        "    customer: str\n"
        "    lines: list = field(default_factory=list)\n"
        "\n"
        "    def total(self) -> float:\n"
        "        return sum(line['price'] * line['qty'] for line in self.lines)\n"
        "\n"
        "    def add(self, name: str, price: float, qty: int = 1) -> None:\n"
        "        if qty <= 0:\n"
        "            raise ValueError(f\"bad quantity {qty!r} for {name}\")\n"
        "        self.lines.append({'name': name, 'price': price, 'qty': qty})\n"
        "\n"
        "\n");
    int line = 20;
    for (int i = 0; line < 50; ++i) {
        block += QStringLiteral("def report_%1(orders, limit=%1):\n"
                                "    # orders above the limit, largest first\n"
                                "    chosen = [o for o in orders if o.total() > limit * 10.5]\n"
                                "    chosen.sort(key=lambda o: o.total(), reverse=True)\n"
                                "    return json.dumps([o.number for o in chosen])\n"
                                "\n")
                     .arg(i);
        line += 6;
    }
    return block.section(u'\n', 0, 49) + u'\n';
}

void BM_Highlight50Lines(benchmark::State& state) {
    ensureApplication();
    const bool named = state.range(0) == 1;
    CodeHighlightBridge bridge(QStringLiteral("atom-one-light"), QStringLiteral("atom-one-dark"), false, std::nullopt,
                               std::nullopt, {});
    const QString code = fiftyLines();
    const std::optional<QString> language = named ? std::optional<QString>(QStringLiteral("python")) : std::nullopt;
    // The first call compiles the grammars.
    if (!bridge.highlight(code, language)) {
        state.SkipWithError("the highlight.js bundle did not load: run setup/bootstrap.sh install");
        return;
    }
    qint64 blocks = 0;
    for (auto _ : state) {
        bridge.clearCache();
        const auto result = bridge.highlight(code, language);
        benchmark::DoNotOptimize(result);
        ++blocks;
    }
    state.counters["blocks_per_second"] = benchmark::Counter(double(blocks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Highlight50Lines)->ArgName("named")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_KeyIntoABlock(benchmark::State& state) {
    ensureApplication();
    const int lines = int(state.range(0));
    const bool onWorker = state.range(1) == 1;
    CodeHighlightBridge::Setup setup;
    setup.backgroundFrom = onWorker ? 0 : std::numeric_limits<qsizetype>::max();
    MarkdownNotificationCenter centre;
    setup.center = &centre;
    CodeHighlightBridge bridge(QStringLiteral("atom-one-light"), QStringLiteral("atom-one-dark"), false, std::nullopt,
                               std::nullopt, {}, std::move(setup));
    QString code;
    while (code.count(u'\n') < lines)
        code += fiftyLines();
    code = code.section(u'\n', 0, lines - 1) + u'\n';
    const QString language = QStringLiteral("python");
    if (!bridge.highlight(code, language)) {
        state.SkipWithError("the highlight.js bundle did not load: run setup/bootstrap.sh install");
        return;
    }
    bool arrived = false;
    QObject context;
    centre.observe(scrivletHighlighterDidColour, &context, [&arrived](const QVariantMap&) { arrived = true; });
    // The end of the middle line, where a key opens nothing that runs on.
    qsizetype at = code.indexOf(u'\n', code.size() / 2);
    // The editor's thread's own time: the worker's, and time the thread waited
    // for a core on a busy machine, are left out.
    const auto threadNanoseconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    };
    qint64 answerNanoseconds = 0;
    qint64 arrivalNanoseconds = 0;
    qint64 keys = 0;
    for (auto _ : state) {
        code.insert(at++, QLatin1Char("abc "[keys % 4]));
        ++keys;
        arrived = false;
        const qint64 asked = threadNanoseconds();
        benchmark::DoNotOptimize(bridge.highlight(code, language));
        answerNanoseconds += threadNanoseconds() - asked;
        state.PauseTiming();
        // Spun rather than waited for, so that the last turn holds only the arrival.
        while (onWorker && !arrived) {
            const qint64 turn = threadNanoseconds();
            QCoreApplication::processEvents();
            if (arrived)
                arrivalNanoseconds += threadNanoseconds() - turn;
        }
        state.ResumeTiming();
    }
    const double perKey = 1e6 * double(std::max<qint64>(1, keys));
    state.counters["code_units"] = double(code.size());
    state.counters["answer_cpu_ms"] = double(answerNanoseconds) / perKey;
    state.counters["arrival_cpu_ms"] = double(arrivalNanoseconds) / perKey;
}
BENCHMARK(BM_KeyIntoABlock)
    ->ArgNames({"lines", "worker"})
    ->ArgsProduct({{3, 10, 25, 100, 400, 2000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void BM_HighlightJsUnderNode(benchmark::State& state) {
    const bool named = state.range(0) == 1;
    const QJsonObject sample{{QStringLiteral("code"), fiftyLines()},
                             {QStringLiteral("language"), named ? QJsonValue(QStringLiteral("python")) : QJsonValue()}};
    for (auto _ : state) {
        const orvel::test::NodeRun run =
            orvel::test::runNodeScript(tools, QStringLiteral("check-highlight.mjs"), QJsonDocument(QJsonArray{sample}),
                                       {QStringLiteral("--time"), QString::number(named ? 200 : 20)});
        if (!run.output) {
            state.SkipWithError(qPrintable(run.error));
            return;
        }
        state.counters["blocks_per_second"] =
            run.output->object().value(QStringLiteral("perSecond")).toArray().first().toDouble();
    }
}
BENCHMARK(BM_HighlightJsUnderNode)->ArgName("named")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

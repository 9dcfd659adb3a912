// The deck tool's renderer (tools/deck-tool/renderer, qdf-render) exporting a
// deck of 300 slides of every kind it draws (titles, bullets, body text,
// tables, right-to-left text, a picture on one slide in ten), each as its own
// process as the deck tool runs it:
// - Render/png300: one 1920 x 1080 picture per slide, on every core the
//   process may use (pin it with taskset to time a given number);
// - Render/pdf300 and Render/pptx300: the other two formats of the same deck;
// - LibreOffice/pptx300ToPdf: LibreOffice Impress (soffice headless)
//   converting that pptx to pdf, the peer a person would use for the deck's
//   pages; LibreOffice/pptx300ToPng the same to png, which it makes of the
//   first slide only. Skipped when soffice is not installed (Debian:
//   libreoffice-impress-nogui).
// The aim: the png export under LibreOffice's pdf conversion on the same
// cores. Counters: slides per second, the bytes written (output_kb). Each
// case is one run of a few seconds: give --benchmark_repetitions for a range.
// $QDF_RENDER names another build of the renderer to time (an older one).

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

constexpr int kSlides = 300;

QString words(QRandomGenerator& random, int count) {
    static const char* const vocabulary[] = {"growth", "revenue", "margin", "customers", "pipeline", "churn",
                                             "retention", "hiring", "roadmap", "launch", "quarter", "budget",
                                             "forecast", "risk", "partner", "region", "market", "product"};
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QString::fromLatin1(vocabulary[random.bounded(int(std::size(vocabulary)))]));
    return out.join(u' ');
}

// The deck file and its picture, in `folder`; the path of the deck.
QString writeDeck(const QTemporaryDir& folder) {
    QImage photo(800, 500, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb((x * 255 / 800 + noise.bounded(40)) % 256, (y * 255 / 500 + noise.bounded(40)) % 256,
                                      (x + y + noise.bounded(60)) % 256));
    photo.save(folder.filePath(QStringLiteral("photo.png")));
    QRandomGenerator random(5);
    QJsonArray slides;
    for (int i = 0; i < kSlides; ++i) {
        QJsonObject slide{{QStringLiteral("title"), QStringLiteral("Slide %1: %2").arg(i + 1).arg(words(random, 2))}};
        switch (i % 6) {
        case 0: slide.insert(QStringLiteral("subtitle"), QStringLiteral("Quarterly review %1").arg(i / 6 + 1)); break;
        case 1:
        case 2: {
            QJsonArray bullets;
            for (int b = random.bounded(3, 8); b > 0; --b)
                bullets.append(words(random, random.bounded(3, 10)));
            slide.insert(QStringLiteral("bullets"), bullets);
            break;
        }
        case 3: slide.insert(QStringLiteral("text"), words(random, 60)); break;
        case 4: {
            QJsonArray rows;
            for (int r = 0; r < 5; ++r)
                rows.append(QJsonArray{words(random, 1), QString::number(random.bounded(99)),
                                       QString::number(random.bounded(99)), QString::number(random.bounded(99))});
            slide.insert(QStringLiteral("table"),
                         QJsonObject{{QStringLiteral("headers"), QJsonArray{QStringLiteral("Region"), QStringLiteral("Q1"),
                                                                            QStringLiteral("Q2"), QStringLiteral("Q3")}},
                                     {QStringLiteral("rows"), rows}});
            break;
        }
        case 5:
            slide.insert(QStringLiteral("text"),
                         QString::fromUtf8("תוצאות הרבעון עלו על הציפיות בכל האזורים\nשלום עולם"));
            break;
        }
        if (i % 10 == 7)
            slide.insert(QStringLiteral("image"), QStringLiteral("photo.png"));
        slides.append(slide);
    }
    const QJsonObject deck{{QStringLiteral("name"), QStringLiteral("Big deck")},
                           {QStringLiteral("design"), QJsonObject{{QStringLiteral("theme"), QStringLiteral("ocean")}}},
                           {QStringLiteral("slides"), slides}};
    const QString path = folder.filePath(QStringLiteral("deck.qdf.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(deck).toJson(QJsonDocument::Compact));
    return path;
}

struct Fixture {
    QTemporaryDir folder;
    QString deck = writeDeck(folder);
};

QString renderer() { return qEnvironmentVariable("QDF_RENDER", QStringLiteral(OB_QDF_RENDER)); }

Fixture& fixture() {
    static Fixture made;
    return made;
}

// Seconds the program took, or none when it failed.
std::optional<double> run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return double(timer.nsecsElapsed()) / 1e9;
}

qint64 folderBytes(const QString& path) {
    qint64 total = 0;
    for (const QFileInfo& file : QDir(path).entryInfoList(QDir::Files))
        total += file.size();
    return total;
}

void report(benchmark::State& state, double seconds, const QString& output, int slides) {
    state.SetIterationTime(seconds);
    state.counters["slides_per_s"] = slides / seconds;
    state.counters["output_kb"] = double(folderBytes(output)) / 1024;
}

void Render(benchmark::State& state, const char* format) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const QString output = f.folder.filePath(QStringLiteral("out-%1").arg(QLatin1String(format)));
        QDir(output).removeRecursively();
        QDir().mkpath(output);
        const std::optional<double> seconds =
            run(renderer(),
                {QStringLiteral("--format"), QLatin1String(format), QStringLiteral("--input"), f.deck,
                 QStringLiteral("--output"), output + QStringLiteral("/deck.") + QLatin1String(format)});
        if (!seconds) {
            state.SkipWithError("qdf-render failed");
            return;
        }
        report(state, *seconds, output, kSlides);
    }
}
BENCHMARK_CAPTURE(Render, png300, "png")->Name("Render/png300")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, pdf300, "pdf")->Name("Render/pdf300")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, pptx300, "pptx")->Name("Render/pptx300")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void LibreOffice(benchmark::State& state, const char* format) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        state.SkipWithError("soffice not installed (Debian: libreoffice-impress-nogui)");
        return;
    }
    Fixture& f = fixture();
    const QString pptx = f.folder.filePath(QStringLiteral("deck.pptx"));
    if (!QFile::exists(pptx) &&
        !run(renderer(), {QStringLiteral("--format"), QStringLiteral("pptx"), QStringLiteral("--input"), f.deck,
                          QStringLiteral("--output"), pptx})) {
        state.SkipWithError("qdf-render failed to make the pptx");
        return;
    }
    const QString profile = QStringLiteral("-env:UserInstallation=file://") + f.folder.filePath(QStringLiteral("profile"));
    const auto convert = [&](const QString& output) {
        QDir(output).removeRecursively();
        QDir().mkpath(output);
        return run(soffice, {QStringLiteral("--headless"), QStringLiteral("--norestore"), profile,
                             QStringLiteral("--convert-to"), QLatin1String(format), QStringLiteral("--outdir"), output,
                             pptx});
    };
    // The first run makes LibreOffice's profile; it is not measured.
    static const bool warmed = convert(f.folder.filePath(QStringLiteral("lo-warm"))).has_value();
    if (!warmed) {
        state.SkipWithError("soffice failed to convert the pptx");
        return;
    }
    for (auto _ : state) {
        const QString output = f.folder.filePath(QStringLiteral("lo-%1").arg(QLatin1String(format)));
        const std::optional<double> seconds = convert(output);
        if (!seconds) {
            state.SkipWithError("soffice failed to convert the pptx");
            return;
        }
        // Its png is of the first slide alone.
        report(state, *seconds, output, QLatin1String(format) == QLatin1String("png") ? 1 : kSlides);
    }
}
BENCHMARK_CAPTURE(LibreOffice, pptx300ToPdf, "pdf")
    ->Name("LibreOffice/pptx300ToPdf")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibreOffice, pptx300ToPng, "png")
    ->Name("LibreOffice/pptx300ToPng")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

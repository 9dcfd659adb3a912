// The model client alone on very large replies, beside the reference client
// (the `ai` package with `@ai-sdk/gateway`, on the Node the set-up installs),
// both reading the same stand-in gateway stream in the same run:
//   BM_LargeStream/text200MB: one text run of 200 MB in 64 KB deltas;
//   BM_LargeStream/tool10MB: one tool call (editEditor) whose 10 MB input
//   streams in 64 KB deltas, then the call and its answer.
// The text is prose from the stand-in's seeded generator (words in several
// scripts, emoji, Markdown, quotes, backslashes, tabs and line feeds), so both
// clients decode every kind of escape. Each client runs in a process of its
// own, with the same 34 tools and one step; each times itself from its call
// to the end of the stream and reports its process's peak resident memory
// (memory is never given back, so runs in one process would hide each
// other's peaks). The order of the two alternates between iterations.
//
// The text run is past our client's 16 MB limit on a reply (no model writes
// that much): our client reads it with the limit raised to 256 MB through
// GatewayCall::maxReplyBytes, so the same code runs on the same bytes; only
// the number it compares with differs. The tool call is within the limit.
//
// Time: ours. Counters: ours_s, reference_s, time_ratio (ours / reference),
// ours_MB, reference_MB, memory_ratio, and MB_per_s of ours.
#include "OrvelBramil/Agent/GatewayModelClient.h"
#include "OrvelBramil/Agent/ToolRegistry.h"
#include "OrvelBramil/Foundation/Json.h"
#include "tools/standin/testing/StandinProcess.h"

#include "../support/ChildProcess.h"
#include "OurClientRead.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

using namespace Qt::StringLiterals;
using namespace orvel;
using namespace orvel::agent;

constexpr qint64 kMB = 1024 * 1024;
const QString kModel = u"bench/model"_s;

QString self;
standin::StandinProcess* gateway = nullptr;
QString token;

struct Figures {
    double seconds = 0;
    double peakMB = 0;
    double characters = 0;
    QString last;
    QString error;
};

Figures readFigures(const std::vector<std::string>& argv) {
    Figures figures;
    const std::optional<benchsupport::ChildOutput> child = benchsupport::runChild(argv);
    if (!child) {
        figures.error = u"the run failed"_s;
        return figures;
    }
    const auto parsed = parseJson(QByteArray::fromStdString(child->out).trimmed().split('\n').last());
    const QJsonObject object = parsed ? parsed->toObject() : QJsonObject();
    if (object.isEmpty()) {
        figures.error = u"no figures"_s;
        return figures;
    }
    figures.seconds = object.value("ms"_L1).toDouble() / 1000.0;
    figures.peakMB = object.value("peakKB"_L1).toDouble() / 1024.0;
    figures.characters = object.value("characters"_L1).toDouble();
    figures.last = object.value("last"_L1).toString();
    return figures;
}

Figures runOursOnce(qint64 maxReplyBytes) {
    return readFigures({self.toStdString(), "--ours", gateway->baseURL().toStdString(), token.toStdString(),
                        std::to_string(maxReplyBytes)});
}

// The script lies in the installed folder, where it finds its packages.
Figures runReferenceOnce(const QString& conversationFile) {
    const std::string dir = OB_AGENT_REFERENCE_DIR;
    return readFigures({dir + OB_NPM_SET_NODE, dir + "/stream-bench.mjs", conversationFile.toStdString()});
}

void scriptStream(const QJsonObject& generate) {
    gateway->post(u"/__test/gateway/script"_s,
                  encodeJson(QJsonObject{{"steps"_L1, QJsonArray{QJsonObject{{"generate"_L1, generate}}}}}));
}

struct Case {
    const char* name;
    QJsonObject generate;
    qint64 maxReplyBytes;
};

void BM_LargeStream(benchmark::State& state, const Case& streamCase, const QString& conversationFile) {
    Figures ours;
    Figures reference;
    for (auto _ : state) {
        static int round = 0;
        const bool oursFirst = round++ % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            scriptStream(streamCase.generate);
            if ((side == 0) == oursFirst)
                ours = runOursOnce(streamCase.maxReplyBytes);
            else
                reference = runReferenceOnce(conversationFile);
        }
        if (!ours.error.isEmpty() || !reference.error.isEmpty() || ours.last != u"finish"_s ||
            reference.last != u"finish"_s) {
            const QString why = u"ours: "_s + ours.last + ours.error + u" / reference: "_s + reference.last + reference.error;
            state.SkipWithError(why.toStdString().c_str());
            return;
        }
        if (ours.characters != reference.characters) {
            state.SkipWithError("the two clients read different replies");
            return;
        }
        state.SetIterationTime(ours.seconds);
    }
    state.counters["ours_s"] = ours.seconds;
    state.counters["reference_s"] = reference.seconds;
    state.counters["time_ratio"] = ours.seconds / reference.seconds;
    state.counters["ours_MB"] = ours.peakMB;
    state.counters["reference_MB"] = reference.peakMB;
    state.counters["memory_ratio"] = ours.peakMB / reference.peakMB;
    state.counters["MB_per_s"] = double(streamCase.generate.value("totalBytes"_L1).toDouble()) / kMB / ours.seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--ours") == 0) {
        QCoreApplication application(argc, argv);
        return benchsupport::readWithOurClient(QUrl(QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[3]),
                                               kModel, QByteArray(argv[4]).toLongLong());
    }
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    self = QCoreApplication::applicationFilePath();
    const QString node = QStringLiteral(OB_AGENT_REFERENCE_DIR OB_NPM_SET_NODE);
    if (!QFileInfo(node).isExecutable()) {
        std::fprintf(stderr, "the reference client is not installed; run setup/npm/agent-reference.sh\n");
        return 1;
    }
    const QString script = QStringLiteral(OB_AGENT_REFERENCE_DIR "/stream-bench.mjs");
    QFile::remove(script);
    QFile::copy(QStringLiteral(OB_AGENT_REFERENCE_SCRIPTS "/stream-bench.mjs"), script);

    standin::StandinProcess standin;
    if (!standin.isRunning()) {
        std::fprintf(stderr, "orvel-standin did not start: %s\n", qPrintable(standin.startError()));
        return 1;
    }
    gateway = &standin;
    const auto signUp = standin.post(u"/api/native/sign-up"_s,
                                     R"({"email":"bench@example.com","password":"correct horse","name":"Bench"})");
    token = signUp.json().value("accessToken"_L1).toString();

    QTemporaryDir dir;
    const QString conversationFile = dir.filePath(u"conversation.json"_s);
    {
        QFile file(conversationFile);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(encodeJson(QJsonObject{{"baseURL"_L1, gatewayBaseURL(QUrl(standin.baseURL())).toString()},
                                          {"apiKey"_L1, token},
                                          {"modelID"_L1, kModel},
                                          {"tools"_L1, toolDefinitionsJSON(buildAgentTools({}))}}));
    }
    static const Case cases[] = {
        {"text200MB",
         QJsonObject{{"kind"_L1, u"text"_s}, {"totalBytes"_L1, double(200 * kMB)}, {"deltaBytes"_L1, 64 * 1024}},
         256 * kMB},
        {"tool10MB",
         QJsonObject{{"kind"_L1, u"tool"_s}, {"totalBytes"_L1, double(10 * kMB)}, {"deltaBytes"_L1, 64 * 1024}},
         GatewayCall::kDefaultMaxReplyBytes},
    };
    for (const Case& streamCase : cases) {
        benchmark::RegisterBenchmark((std::string("BM_LargeStream/") + streamCase.name).c_str(),
                                     [&streamCase, conversationFile](benchmark::State& state) {
                                         BM_LargeStream(state, streamCase, conversationFile);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(false);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

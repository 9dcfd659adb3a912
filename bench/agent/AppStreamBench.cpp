// What a person feels of a hostile or very long reply, in the application
// itself: the whole app (its stores, the gateway agent turn, the main window
// with the chat column) on the offscreen platform, signed up at the stand-in
// service, a message sent from the composer. Each run is a process of its own
// with a fresh data folder (memory is never given back, so runs in one
// process would hide each other's peaks). Every scenario reports peak_MB (the
// process's peak resident memory) and two stalls, the longest the main
// thread was busy at a stretch (the window did not answer): stream_stall_s
// while the reply streamed, end_stall_s for the one in which it ended and
// any after it.
//   BM_App/endless1GB, endlessReasoning, endlessToolInput: the gateway
//     streams text (1 GB in all), reasoning or one tool call's input (both
//     without end) in 64 KB deltas. Time: from Send until the turn has ended.
//     Counters: kept_MB (what the thread keeps of the reply), gateway_sent_MB;
//     the label is the error the person reads.
//   BM_App/stop, stopLate: the gateway streams text without end; Stop is
//     clicked once 4 MB (12 MB, near the limit) of the reply has arrived.
//     Time: from the click until the turn has ended. Counters:
//     stream_closed_s (from the click until the stand-in saw its connection
//     closed), sent_after_stop_MB, and the memory resident at the click, one
//     and three seconds after the stream closed (rss_at_stop_MB,
//     rss_1s_after_MB, rss_3s_after_MB).
//   BM_App/floodToolStarts, floodToolCalls, floodMetadata: the gateway sends,
//     without end, tool-input-start parts of new calls, small listTabs calls
//     or text-start parts of new runs each with 1 MB of provider metadata
//     (and a one-byte delta); the reply ends at its bound of tool calls or
//     its size. Time and counters as for endless1GB.
//   BM_App/stopToolStarts, stopToolCalls, stopMetadata: the same floods, Stop
//     clicked once 200 calls (or 4 runs of metadata) have shown. Time and
//     counters as for stop.
//   BM_App/tool2MB, tool5MB, tool10MB: an editEditor call of 2.5, 5 or 10 MB
//     streamed in 64 KB deltas, which waits for the person's approval: the
//     cost of a streamed call grows with its size. Time: from Send until the approval
//     banner is shown. Its peer, in the same iteration: stream_s, the time our
//     model client alone (no window, no thread file: LargeStreamBench's
//     child) takes to read the same stream to its end, which is the least
//     the stream takes to arrive at this client; banner_ratio is the banner's
//     time over it. Counters also: first_delta_s (from Send until the call
//     first shows), arrived_s (until the app had read the input whole: slowed
//     by whatever the app does meanwhile, so no measure of the stream
//     itself), gateway_done_s (until the stand-in had written the last byte
//     into its socket, a few megabytes ahead of what the app has read),
//     rewrites (how often the thread file was replaced meanwhile).
//   BM_App/text200MB: the gateway streams 200 MB of text in 64 KB deltas as
//     fast as the app reads; the reply ends at its bound. BM_App/slow1MB: 1 MB
//     of text in 1 KB deltas, 20 ms apart (about 25 s). Time: from Send until
//     the turn has ended. Counters as for endless1GB.
//   Every scenario also counts what the thread file cost on disk while the
//   turn ran: thread_writes (appends and whole-file saves of the thread
//   file, each flushed to disk), thread_written_MB (the bytes they wrote:
//   an append's line, a save's whole file) and thread_file_MB (its size at
//   the end).
#include "OrvelBramil/Account/AccountEndpoint.h"
#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/AppShell/OrvelBramilApp.h"
#include "OrvelBramil/AppShell/ShellWindow.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Json.h"
#include "tools/standin/testing/StandinProcess.h"

#include "../support/ChildProcess.h"
#include "../support/PeakMemory.h"
#include "../support/StallWatch.h"
#include "OurClientRead.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

namespace {

using namespace Qt::StringLiterals;
using namespace orvel;

constexpr double kMB = 1024.0 * 1024.0;

// Runs the event loop until `done` holds, as the application's own loop
// runs: deferred deletes too, which a loop run by hand never gets to.
bool runUntil(const std::function<bool()>& done, int limitMs) {
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// The stand-in's figures of its first generated answer, asked over the
// network without blocking the loop.
class GeneratedProgress {
public:
    explicit GeneratedProgress(const QString& base) : url_(base + u"/__test/gateway/generated"_s) {}
    // Asks again unless a question is under way; the latest answer is kept.
    void poll() {
        if (pending_)
            return;
        pending_ = network_.get(QNetworkRequest(url_));
        QObject::connect(pending_, &QNetworkReply::finished, pending_, [this, reply = pending_] {
            const auto parsed = parseJson(reply->readAll());
            if (parsed)
                latest_ = parsed->toObject().value("streams"_L1).toArray().at(0).toObject();
            reply->deleteLater();
            pending_ = nullptr;
        });
    }
    const QJsonObject& latest() const { return latest_; }

private:
    QUrl url_;
    QNetworkAccessManager network_;
    QNetworkReply* pending_ = nullptr;
    QJsonObject latest_;
};

// What the writes of the thread files cost. Each flush to disk of a thread
// file is told with the file's own name: while the temporary file of a
// whole-file save lies beside it, it is that save (its whole size counted),
// otherwise an append (what the file grew by counted).
class ThreadWriteCount {
public:
    ThreadWriteCount()
        : folder_(QFileInfo(threadsDirectory()).absoluteFilePath()),
          observer_([this](const QString& path) { flushed(path); }) {}
    qint64 writes() const {
        const std::lock_guard lock(mutex_);
        return writes_;
    }
    qint64 bytes() const {
        const std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    // On the thread that writes: the store's writer for most of them.
    void flushed(const QString& path) {
        const std::lock_guard lock(mutex_);
        const QFileInfo info(path);
        const QString name = info.fileName();
        if (info.absolutePath() != folder_ || !name.endsWith(QStringLiteral(".jsonl")))
            return;
        ++writes_;
        const QFileInfoList saving = QDir(folder_).entryInfoList({u'.' + name + QStringLiteral(".??????")},
                                                                 QDir::Files | QDir::Hidden);
        const qint64 size = saving.isEmpty() ? info.size() : saving.constFirst().size();
        bytes_ += saving.isEmpty() ? size - sizes_.value(name, 0) : size;
        sizes_[name] = size;
    }

    QString folder_;
    mutable std::mutex mutex_;
    testhooks::ScopedSyncObserver observer_;
    QHash<QString, qint64> sizes_;
    qint64 writes_ = 0;
    qint64 bytes_ = 0;
};

ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// "--run <scenario> <stand-in base URL> <e-mail>": one run in this process,
// printed as one JSON line of figures.
int runOnce(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(u"Orvel"_s);
    QApplication::setApplicationName(u"Orvel Bramil"_s);
    const QString scenario = QString::fromLocal8Bit(argv[2]);
    const QString base = QString::fromLocal8Bit(argv[3]);
    QSettings().setValue(QLatin1String(kAccountAPIBaseURLKey), base);
    ensureAppSupportDirectories();
    QFile(examplesSeededMarkerURL()).open(QIODevice::WriteOnly);

    AuthSession session;
    bool signedUp = false;
    session.signUp(QString::fromLocal8Bit(argv[4]), u"correct horse"_s, u"Bench"_s, nullptr,
                   [&](const AuthStatus&) { signedUp = true; });
    if (!runUntil([&] { return signedUp; }, 60000) || !session.hasSession()) {
        std::fprintf(stderr, "sign-up failed\n");
        return 1;
    }
    AppEnvironment environment;
    environment.session = &session;
    OrvelBramilApp app(std::move(environment));
    bool started = false;
    QObject::connect(&app, &OrvelBramilApp::startupTaskFinished, [&] { started = true; });
    ShellWindow* window = app.openMainWindow();
    if (!runUntil([&] { return started; }, 60000))
        return 1;
    ChatColumn& column = *window->chatColumn();
    column.composer().draftField()->setPlainText(u"Write it all"_s);
    if (!runUntil([&] { return column.composer().sendButton()->isEnabled(); }, 60000))
        return 1;

    GeneratedProgress progress(base);
    const ThreadWriteCount threadWrites;
    StreamTail& stream = app.stream();
    ThreadStore& threads = app.threads();
    bool sent = false;
    benchsupport::StallWatch stalls([&] { return !sent || stream.isStreaming(); });
    QTimer poller;
    poller.setInterval(10);
    QObject::connect(&poller, &QTimer::timeout, [&] { progress.poll(); });
    poller.start();
    QJsonObject figures;
    // What the thread keeps of the reply is counted once the figures of the
    // main thread and the memory are taken: encoding megabytes to count them
    // is the benchmark's work, not the application's.
    bool countKept = false;
    QElapsedTimer clock;
    clock.start();
    column.composer().sendButton()->click();
    sent = true;

    // What has shown of the reply: its text, or its calls.
    const auto shownCalls = [&] {
        qsizetype calls = 0;
        for (const ChatPart& part : stream.liveParts())
            calls += std::holds_alternative<ChatToolPart>(part);
        return calls;
    };
    const bool generated = !scenario.startsWith(u"slow"_s);
    if (scenario.startsWith(u"endless"_s) || scenario.startsWith(u"flood"_s) || scenario.startsWith(u"text"_s) ||
        scenario.startsWith(u"slow"_s)) {
        if (!runUntil([&] { return !stream.isStreaming(); }, 20 * 60000))
            return 1;
        figures.insert("ms"_L1, double(clock.nsecsElapsed()) / 1e6);
        countKept = true;
        figures.insert("error"_L1, stream.error().value_or(QString()));
        if (generated) {
            runUntil([&] { return progress.latest().value("closed"_L1).toBool(); }, 10000);
            figures.insert("gateway_sent_MB"_L1, progress.latest().value("bytes"_L1).toDouble() / kMB);
        }
    } else if (scenario.startsWith(u"stop"_s)) {
        const qsizetype stopAt = (scenario == u"stopLate"_s ? 12 : 4) * 1024 * 1024;
        const std::function<bool()> reached = scenario == u"stopToolStarts"_s || scenario == u"stopToolCalls"_s
                                                  ? std::function<bool()>([&] { return shownCalls() >= 200; })
                                              : scenario == u"stopMetadata"_s
                                                  ? std::function<bool()>([&] { return stream.text().size() >= 4; })
                                                  : std::function<bool()>([&] { return stream.text().size() >= stopAt; });
        if (!runUntil([&] { return reached() || !stream.isStreaming(); }, 10 * 60000))
            return 1;
        if (!stream.isStreaming()) {
            std::fprintf(stderr, "the reply ended before Stop: %s\n", qPrintable(stream.error().value_or(QString())));
            return 1;
        }
        const double sentAtStop = progress.latest().value("bytes"_L1).toDouble();
        figures.insert("rss_at_stop_MB"_L1, benchsupport::residentKB() / 1024.0);
        clock.start();
        column.composer().sendButton()->click();  // the button stops while a reply is written
        if (!runUntil([&] { return !stream.isStreaming(); }, 10 * 60000))
            return 1;
        figures.insert("ms"_L1, double(clock.nsecsElapsed()) / 1e6);
        if (!runUntil([&] { return progress.latest().value("closed"_L1).toBool(); }, 10 * 60000))
            return 1;
        figures.insert("stream_closed_s"_L1, double(clock.nsecsElapsed()) / 1e9);
        figures.insert("sent_after_stop_MB"_L1, (progress.latest().value("bytes"_L1).toDouble() - sentAtStop) / kMB);
        QElapsedTimer settle;
        settle.start();
        runUntil([&] { return settle.elapsed() >= 1000; }, 10000);
        figures.insert("rss_1s_after_MB"_L1, benchsupport::residentKB() / 1024.0);
        runUntil([&] { return settle.elapsed() >= 3000; }, 10000);
        figures.insert("rss_3s_after_MB"_L1, benchsupport::residentKB() / 1024.0);
    } else if (scenario.startsWith(u"tool"_s)) {
        double gatewayDone = 0;
        double firstDelta = 0;
        double arrived = 0;
        int rewrites = 0;
        ino_t inode = 0;
        const auto callState = [&]() -> std::optional<ChatToolState> {
            for (const ChatPart& part : stream.liveParts()) {
                if (const auto* tool = std::get_if<ChatToolPart>(&part))
                    return tool->state;
            }
            return std::nullopt;
        };
        const bool shown = runUntil(
            [&] {
                const double now = double(clock.nsecsElapsed()) / 1e9;
                if (gatewayDone == 0 && progress.latest().value("complete"_L1).toBool())
                    gatewayDone = now;
                const std::optional<ChatToolState> state = callState();
                if (firstDelta == 0 && state)
                    firstDelta = now;
                if (arrived == 0 && state && *state != ChatToolState::InputStreaming)
                    arrived = now;
                if (threads.selection()) {
                    const ino_t now = inodeOf(threadFileURL(*threads.selection()));
                    rewrites += inode != 0 && now != inode;
                    inode = now;
                }
                return column.approvalBanner() != nullptr;
            },
            10 * 60000);
        if (!shown)
            return 1;
        const double banner = double(clock.nsecsElapsed()) / 1e9;
        figures.insert("ms"_L1, banner * 1000.0);
        if (arrived == 0)
            arrived = banner;  // the call's input came complete within the same turn of the loop
        figures.insert("gateway_done_s"_L1, gatewayDone);
        figures.insert("first_delta_s"_L1, firstDelta);
        figures.insert("arrived_s"_L1, arrived);
        figures.insert("rewrites"_L1, rewrites);
    } else {
        return 2;
    }
    figures.insert("stream_stall_s"_L1, stalls.duringSeconds());
    figures.insert("end_stall_s"_L1, stalls.afterSeconds());
    // The writes still under way on the store's writer count too.
    threads.finishWrites();
    figures.insert("thread_writes"_L1, double(threadWrites.writes()));
    figures.insert("thread_written_MB"_L1, double(threadWrites.bytes()) / kMB);
    if (threads.selection())
        figures.insert("thread_file_MB"_L1, double(QFileInfo(threadFileURL(*threads.selection())).size()) / kMB);
    figures.insert("peak_MB"_L1, benchsupport::peakResidentKB() / 1024.0);
    if (countKept) {
        qint64 kept = 0;
        for (const ChatPart& part : threads.messages().last().parts) {
            if (const auto* text = std::get_if<ChatTextPart>(&part))
                kept += text->text.toUtf8().size();
            else if (const auto* reasoning = std::get_if<ChatReasoningPart>(&part))
                kept += reasoning->text.toUtf8().size();
            else if (const auto* tool = std::get_if<ChatToolPart>(&part))
                kept += tool->inputJSON.value_or(QString()).toUtf8().size();
        }
        figures.insert("kept_MB"_L1, double(kept) / kMB);
    }
    std::printf("%s\n", encodeJson(figures).constData());
    std::fflush(stdout);
    // The process ends here, without tearing the window down: only the figures matter.
    std::_Exit(0);
}

QString self;
standin::StandinProcess* gateway = nullptr;
QString token;  // of the account our bare client reads with
const QString kModel = u"anthropic/claude-sonnet-5.5"_s;

void scriptStream(const QJsonObject& generate) {
    gateway->post(u"/__test/gateway/reset"_s, "{}");
    // A slow reply is a list of parts the stand-in sends a while apart.
    if (generate.contains("slowDeltaMs"_L1)) {
        QJsonArray parts{QJsonObject{{"type"_L1, u"stream-start"_s}, {"warnings"_L1, QJsonArray()}},
                         QJsonObject{{"type"_L1, u"text-start"_s}, {"id"_L1, u"t"_s}}};
        const QString delta = QString(generate.value("deltaBytes"_L1).toInt() - 1, u'x') + u'\n';
        for (qint64 sent = 0; sent < qint64(generate.value("totalBytes"_L1).toDouble()); sent += delta.size())
            parts.append(QJsonObject{{"type"_L1, u"text-delta"_s}, {"id"_L1, u"t"_s}, {"delta"_L1, delta}});
        parts.append(QJsonObject{{"type"_L1, u"text-end"_s}, {"id"_L1, u"t"_s}});
        parts.append(QJsonObject{{"type"_L1, u"finish"_s},
                                 {"finishReason"_L1, QJsonObject{{"unified"_L1, u"stop"_s}, {"raw"_L1, u"stop"_s}}},
                                 {"usage"_L1, QJsonObject()}});
        gateway->post(u"/__test/gateway/mode"_s,
                      encodeJson(QJsonObject{{"slowDeltaMs"_L1, generate.value("slowDeltaMs"_L1).toInt()}}));
        gateway->post(u"/__test/gateway/script"_s,
                      encodeJson(QJsonObject{{"steps"_L1, QJsonArray{QJsonObject{{"parts"_L1, parts}}}}}));
        return;
    }
    gateway->post(u"/__test/gateway/script"_s,
                  encodeJson(QJsonObject{{"steps"_L1, QJsonArray{QJsonObject{{"generate"_L1, generate}}}}}));
}

// Seconds our model client alone takes to read the scripted stream; 0 when it failed.
double bareStreamSeconds(const QJsonObject& generate) {
    scriptStream(generate);
    const auto child = benchsupport::runChild({self.toStdString(), "--ours", gateway->baseURL().toStdString(),
                                               token.toStdString(), std::to_string(agent::GatewayCall::kDefaultMaxReplyBytes)});
    const auto parsed = child ? parseJson(QByteArray::fromStdString(child->out).trimmed().split('\n').last())
                              : std::nullopt;
    if (!parsed || parsed->toObject().value("last"_L1).toString() != u"finish"_s)
        return 0;
    return parsed->toObject().value("ms"_L1).toDouble() / 1000.0;
}

void BM_App(benchmark::State& state, const QString& scenario, const QJsonObject& generate) {
    static int runs = 0;
    const bool withPeer = scenario.startsWith(u"tool"_s);
    for (auto _ : state) {
        // The peer's run and ours alternate in order.
        const bool peerFirst = runs % 2 == 1;
        double streamSeconds = 0;
        if (withPeer && peerFirst)
            streamSeconds = bareStreamSeconds(generate);
        scriptStream(generate);
        QTemporaryDir home;
        std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen",
                                             "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu"};
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            environment.push_back(std::string(variable) + "=" + home.path().toStdString());
        const std::string email = "bench" + std::to_string(++runs) + "@example.com";
        const auto child = benchsupport::runChild(
            {self.toStdString(), "--run", scenario.toStdString(), gateway->baseURL().toStdString(), email},
            environment);
        const auto parsed = child ? parseJson(QByteArray::fromStdString(child->out).trimmed().split('\n').last())
                                  : std::nullopt;
        if (!parsed) {
            state.SkipWithError("the run failed");
            return;
        }
        const QJsonObject figures = parsed->toObject();
        if (withPeer && !peerFirst)
            streamSeconds = bareStreamSeconds(generate);
        if (withPeer && streamSeconds == 0) {
            state.SkipWithError("our client alone did not read the stream");
            return;
        }
        state.SetIterationTime(figures.value("ms"_L1).toDouble() / 1000.0);
        if (withPeer) {
            state.counters["stream_s"] = streamSeconds;
            state.counters["banner_ratio"] = figures.value("ms"_L1).toDouble() / 1000.0 / streamSeconds;
        }
        for (auto it = figures.begin(); it != figures.end(); ++it) {
            if (it.key() != "ms"_L1 && it.value().isDouble())
                state.counters[it.key().toStdString()] = it.value().toDouble();
        }
        if (figures.contains("error"_L1))
            state.SetLabel(figures.value("error"_L1).toString().toStdString());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--run") == 0)
        return runOnce(argc, argv);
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
    standin::StandinProcess standin;
    if (!standin.isRunning()) {
        std::fprintf(stderr, "orvel-standin did not start: %s\n", qPrintable(standin.startError()));
        return 1;
    }
    gateway = &standin;
    token = standin.post(u"/api/native/sign-up"_s, R"({"email":"bare@example.com","password":"correct horse","name":"Bare"})")
                .json()
                .value("accessToken"_L1)
                .toString();
    const auto run = [](const char* kind, double totalBytes = -1) {
        QJsonObject generate{{"kind"_L1, QString::fromLatin1(kind)}, {"deltaBytes"_L1, 64 * 1024}};
        if (totalBytes >= 0)
            generate.insert("totalBytes"_L1, totalBytes);
        return generate;
    };
    const QJsonObject toolStarts{{"kind"_L1, u"toolStarts"_s}, {"toolName"_L1, u"listTabs"_s}};
    const QJsonObject toolCalls{{"kind"_L1, u"toolCalls"_s}, {"toolName"_L1, u"listTabs"_s}};
    const QJsonObject metadata{{"kind"_L1, u"metadataStarts"_s}, {"deltaBytes"_L1, 1024 * 1024}};
    const std::pair<const char*, QJsonObject> scenarios[] = {
        {"endless1GB", run("text", 1024.0 * kMB)}, {"endlessReasoning", run("reasoning")},
        {"endlessToolInput", run("tool")},         {"stop", run("text")},
        {"stopLate", run("text")},                 {"floodToolStarts", toolStarts},
        {"floodToolCalls", toolCalls},             {"floodMetadata", metadata},
        {"stopToolStarts", toolStarts},            {"stopToolCalls", toolCalls},
        {"stopMetadata", metadata},                {"tool2MB", run("tool", 2.5 * kMB)},
        {"tool5MB", run("tool", 5.0 * kMB)},       {"tool10MB", run("tool", 10.0 * kMB)},
        {"text200MB", run("text", 200.0 * kMB)},
        {"slow1MB", QJsonObject{{"totalBytes"_L1, kMB}, {"deltaBytes"_L1, 1024}, {"slowDeltaMs"_L1, 20}}}};
    for (const auto& [name, generate] : scenarios) {
        benchmark::RegisterBenchmark((std::string("BM_App/") + name).c_str(),
                                     [scenario = QString::fromLatin1(name), generate = generate](benchmark::State& state) {
                                         BM_App(state, scenario, generate);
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

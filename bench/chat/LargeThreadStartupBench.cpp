// Start-up when the newest thread is very large, beside a fresh start, each in
// a process of its own (the figures are the process's own: memory is never
// given back, so runs in one process would hide each other's peaks):
//   FirstFrame/fresh: an empty data folder (the example threads are written).
//   FirstFrame/oneMessage: the newest thread is one reply of 100 MB.
//   FirstFrame/manyMessages: the newest thread is 50,000 messages, 100 MB.
//   FirstFrame/unlisted: the 100 MB reply of oneMessage is in a thread file
//     the index does not list (the older thread is the one listed).
// Each run starts the application object, builds the thread store, the
// navigator and the chat column and paints them (the first frame), then waits
// until the selected thread's messages are shown and painted and the threads
// no index lists have joined the list.
// Time: from the process's main to the first frame. Counters:
//   first_frame_MB: peak resident memory at the first frame;
//   shown_s, shown_MB: time and peak memory once the messages are shown;
//   longest_busy_s: the longest the main thread was busy at a stretch from
//   the first frame until then (the window does not answer meanwhile).
// The fixtures are Markdown prose with lists, code, links and numbers drawn
// from a seeded generator, so no two paragraphs are alike.
//
//   App/fresh, App/oneMessage, App/manyMessages: the same data folders opened
//     by the whole application (its stores, the main window, a person signed
//     in at the stand-in service on loopback), as a person's launch opens
//     them. Time: from the process's main until the window maps. Counters:
//     mapped_MB (peak resident memory then), shown_s (until the newest
//     thread's messages are read and all of them are in the transcript, a
//     long thread's earlier ones joining a step at a time), peak_MB and rss_MB two
//     seconds after that, longest_busy_s: the longest the main thread was busy
//     at a stretch from the window's mapping to the end.
#include "OrvelBramil/Account/AccountEndpoint.h"
#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/AppShell/OrvelBramilApp.h"
#include "OrvelBramil/AppShell/ShellWindow.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/ChatInterface/Views/ThreadNavigator.h"
#include "OrvelBramil/ChatInterface/Views/ThreadTranscript.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Theme/AppStyle.h"
#include "tools/standin/testing/StandinProcess.h"

#include "../support/PeakMemory.h"
#include "../support/StallWatch.h"
#include "SettleWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSettings>
#include <QWindow>
#include <QFile>
#include <QHBoxLayout>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

using namespace orvel;

namespace {

constexpr qsizetype kThreadBytes = 100LL * 1024 * 1024;
constexpr int kManyMessages = 50000;

// A field of /proc/self/status in MB ("VmHWM:" the peak so far).
double statusMB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Markdown of about `size` UTF-16 units: paragraphs, headings, lists, code
// blocks, inline code, links and numbers, different every time.
QString prose(QRandomGenerator& random, qsizetype size) {
    static const QStringList words = QStringLiteral(
        "the revenue sheet quarter north south growth margin report customer order invoice total column row "
        "formula value chart trend forecast budget cost price region team product launch review draft note "
        "change update result analysis estimate average median share percent risk plan schedule deadline "
        "because however although therefore meanwhile instead rather quickly carefully roughly exactly "
        "überblick café naïve résumé zoë straße 東京 データ 分析 مرحبا данные")
                                         .split(u' ');
    QString text;
    text.reserve(size + 256);
    while (text.size() < size) {
        switch (random.bounded(10)) {
        case 0:
            text += QStringLiteral("## ") + words[random.bounded(words.size())] + u' ' +
                    words[random.bounded(words.size())] + QStringLiteral("\n\n");
            break;
        case 1:
            for (int i = 0, n = 2 + random.bounded(4); i < n; ++i)
                text += QStringLiteral("- ") + words[random.bounded(words.size())] + QStringLiteral(" of ") +
                        QString::number(random.bounded(10000)) + u'\n';
            text += u'\n';
            break;
        case 2:
            text += QStringLiteral("```python\nfor row in rows:\n    total += row[%1] * %2\n```\n\n")
                        .arg(random.bounded(20))
                        .arg(random.generateDouble() * 100, 0, 'f', 2);
            break;
        default:
            for (int s = 0, sentences = 2 + random.bounded(5); s < sentences; ++s) {
                for (int w = 0, n = 6 + random.bounded(14); w < n; ++w) {
                    const int pick = random.bounded(40);
                    if (pick == 0)
                        text += QStringLiteral("`cell_%1`").arg(random.bounded(999));
                    else if (pick == 1)
                        text += QStringLiteral("[source](https://example.invalid/%1)").arg(random.bounded(99999));
                    else if (pick == 2)
                        text += QString::number(random.generateDouble() * 1e6, 'f', 1);
                    else if (pick == 3)
                        text += QStringLiteral("**") + words[random.bounded(words.size())] + QStringLiteral("**");
                    else
                        text += words[random.bounded(words.size())];
                    text += u' ';
                }
                text.chop(1);
                text += QStringLiteral(". ");
            }
            text += QStringLiteral("\n\n");
        }
    }
    return text;
}

ChatMessage message(ChatRole role, const QString& text, qint64 second) {
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = role;
    m.parts = {ChatTextPart{QStringLiteral("text"), text, ChatTextState::Done}};
    m.createdAt = QDateTime::fromSecsSinceEpoch(1740000000 + second, Qt::UTC);
    return m;
}

// The data folder of a case under `home`: an older small thread and the newest
// thread of about 100 MB (none for the fresh start).
void writeFixture(const QString& home, const std::string& name) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(home));
    ensureAppSupportDirectories();
    if (name == "fresh")
        return;
    writeFileAtomically(examplesSeededMarkerURL(), {});
    QRandomGenerator random(47);
    QList<ThreadSummary> summaries;
    const QUuid older = QUuid::createUuid();
    writeFileAtomically(threadFileURL(older),
                        encodeMessageLine(message(ChatRole::User, QStringLiteral("An older question"), 0)) + '\n');
    const QUuid newest = QUuid::createUuid();
    QByteArray bytes;
    if (name == "oneMessage" || name == "unlisted") {
        // Bytes, not characters: the file is the 100 MB.
        bytes = encodeMessageLine(message(ChatRole::Assistant, prose(random, kThreadBytes * 93 / 100), 10)) + '\n';
    } else {
        bytes.reserve(kThreadBytes + 1024 * 1024);
        for (int i = 0; i < kManyMessages; ++i) {
            const ChatRole role = i % 2 ? ChatRole::Assistant : ChatRole::User;
            const qsizetype size = role == ChatRole::User ? 200 + random.bounded(400) : 2300 + random.bounded(1400);
            bytes += encodeMessageLine(message(role, prose(random, size), 10 + i)) + '\n';
        }
    }
    writeFileAtomically(threadFileURL(newest), bytes);
    if (name != "unlisted")
        summaries.append({newest, QStringLiteral("Newest"), QDateTime::fromSecsSinceEpoch(1740100000, Qt::UTC)});
    summaries.append({older, QStringLiteral("Older"), QDateTime::fromSecsSinceEpoch(1740000000, Qt::UTC)});
    writeFileAtomically(threadsIndexURL(), encodeThreadIndex(summaries));
    writeFileAtomically(threadsIndexURL() + QStringLiteral(".fixture"), encodeThreadIndex(summaries));
    std::fprintf(stderr, "%s: %.1f MB newest thread\n", name.c_str(), double(bytes.size()) / (1024 * 1024));
}

// One start in this process: prints "<first frame s> <first frame MB> <shown s>
// <shown MB> <messages> <longest busy s>".
int startOnce(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QApplication application(argc, argv);
    const AppTheme theme = AppTheme::palette(ColorScheme::light);
    AuthSession session;
    GatewayStatusStore gateway(session);
    StreamTail stream;
    ThreadStore store;
    QWidget window;
    auto* columns = new QHBoxLayout(&window);
    columns->addWidget(new ThreadNavigator(store, theme, &window));
    columns->addWidget(new ChatColumn(store, stream, gateway, theme, &window), 1);
    window.resize(1100, 720);
    window.show();
    bench::settle(window);
    const double firstFrame = double(clock.nsecsElapsed()) / 1e9;
    const double firstFrameMB = statusMB("VmHWM:");
    // The longest the main thread is busy at a stretch until the messages
    // show: what a person would see as the window not answering.
    qint64 longestBusy = 0;
    const auto busy = [&](const auto& work) {
        QElapsedTimer stretch;
        stretch.start();
        work();
        longestBusy = std::max(longestBusy, stretch.nsecsElapsed());
    };
    while (store.isLoadingMessages() || store.isRecoveringThreads())
        busy([] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50); });
    busy([&] { bench::settle(window); });
    std::printf("%.6f %.1f %.6f %.1f %lld %.6f\n", firstFrame, firstFrameMB, double(clock.nsecsElapsed()) / 1e9,
                statusMB("VmHWM:"), static_cast<long long>(store.messages().size()), double(longestBusy) / 1e9);
    return 0;
}

// Runs the event loop until `done` holds, deferred deletes included, as the
// application's own loop runs.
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

void nameTheApplication() {
    QApplication::setOrganizationName(QStringLiteral("Orvel"));
    QApplication::setApplicationName(QStringLiteral("Orvel Bramil"));
}

// "--sign-up <stand-in base URL> <e-mail>": a person signed in at the
// stand-in, kept in the data folder of the environment as a launch finds it.
int signUpOnce(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    nameTheApplication();
    QSettings().setValue(QLatin1String(kAccountAPIBaseURLKey), QString::fromLocal8Bit(argv[2]));
    AuthSession session;
    bool done = false;
    session.signUp(QString::fromLocal8Bit(argv[3]), QStringLiteral("correct horse"), QStringLiteral("Bench"), nullptr,
                   [&](const AuthStatus&) { done = true; });
    return runUntil([&] { return done; }, 60000) && session.hasSession() ? 0 : 1;
}

// "--start-app": the application started as its own main starts it, on the
// data folder of the environment; prints one JSON line of figures.
int startAppOnce(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    nameTheApplication();
    AppStyle::install();
    ensureAppSupportDirectories();
    OrvelBramilApp app;
    ShellWindow* window = app.openMainWindow();
    if (!runUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 60000))
        return 1;
    QJsonObject figures;
    figures.insert(QStringLiteral("mapped_s"), double(clock.nsecsElapsed()) / 1e9);
    figures.insert(QStringLiteral("mapped_MB"), benchsupport::peakResidentKB() / 1024.0);
    benchsupport::StallWatch stalls;
    ThreadStore& threads = app.threads();
    const ThreadTranscript& transcript = window->chatColumn()->transcript();
    if (!runUntil([&] { return !threads.isLoadingMessages() && !threads.isRecoveringThreads() && !transcript.isOpening(); },
                  10 * 60000))
        return 1;
    figures.insert(QStringLiteral("shown_s"), double(clock.nsecsElapsed()) / 1e9);
    figures.insert(QStringLiteral("messages"), double(threads.messages().size()));
    QElapsedTimer after;
    after.start();
    runUntil([&] { return after.elapsed() >= 2000; }, 60000);
    figures.insert(QStringLiteral("peak_MB"), benchsupport::peakResidentKB() / 1024.0);
    figures.insert(QStringLiteral("rss_MB"), benchsupport::residentKB() / 1024.0);
    figures.insert(QStringLiteral("longest_busy_s"), stalls.afterSeconds());
    std::printf("%s\n", encodeJson(figures).constData());
    std::fflush(stdout);
    // Only the figures matter: the process ends without tearing the window down.
    std::_Exit(0);
}

QString self;
QString fixtures;
standin::StandinProcess* service = nullptr;

QProcessEnvironment environmentIn(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox --disable-gpu"));
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        environment.insert(QString::fromLatin1(variable), home);
    return environment;
}

// The fixture's own index back in place: a start that lists an unlisted
// thread saves it into the index.
void restoreIndex(const QString& home) {
    const QString index = home + QStringLiteral("/Orvel Bramil/threads/index.json");
    QFile::remove(index);
    QFile::copy(index + QStringLiteral(".fixture"), index);
}

// Runs this program with `arguments` in `home`; its standard output, or
// nothing when it failed.
std::optional<QByteArray> runSelf(const QString& home, const QStringList& arguments) {
    QProcess child;
    child.setProcessEnvironment(environmentIn(home));
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, arguments);
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    return child.readAllStandardOutput();
}

void BM_App(benchmark::State& state, const std::string& name) {
    static int people = 0;
    for (auto _ : state) {
        QTemporaryDir fresh;
        const QString home = name == "fresh" ? fresh.path() : fixtures + QLatin1Char('/') + QString::fromStdString(name);
        if (name != "fresh")
            restoreIndex(home);
        const QString email = QStringLiteral("bench%1@example.com").arg(++people);
        if (!runSelf(home, {QStringLiteral("--sign-up"), service->baseURL(), email})) {
            state.SkipWithError("the sign-up failed");
            return;
        }
        const std::optional<QByteArray> out = runSelf(home, {QStringLiteral("--start-app")});
        const auto parsed = out ? parseJson(out->trimmed().split('\n').last()) : std::nullopt;
        if (!parsed) {
            state.SkipWithError("the start failed");
            return;
        }
        const QJsonObject figures = parsed->toObject();
        state.SetIterationTime(figures.value(QStringLiteral("mapped_s")).toDouble());
        for (auto it = figures.begin(); it != figures.end(); ++it) {
            if (it.key() != QStringLiteral("mapped_s"))
                state.counters[it.key().toStdString()] = it.value().toDouble();
        }
    }
}

void BM_FirstFrame(benchmark::State& state, const std::string& name) {
    for (auto _ : state) {
        QTemporaryDir fresh;
        const QString home = name == "fresh" ? fresh.path() : fixtures + QLatin1Char('/') + QString::fromStdString(name);
        // Each start finds the fixture's own index: a start that lists an
        // unlisted thread saves it into the index.
        if (name != "fresh")
            restoreIndex(home);
        const std::optional<QByteArray> out = runSelf(home, {QStringLiteral("--start-once")});
        if (!out) {
            state.SkipWithError("the start failed");
            return;
        }
        const QList<QByteArray> figures = out->trimmed().split(' ');
        if (figures.size() != 6) {
            state.SkipWithError("no figures");
            return;
        }
        state.SetIterationTime(figures[0].toDouble());
        state.counters["first_frame_MB"] = figures[1].toDouble();
        state.counters["shown_s"] = figures[2].toDouble();
        state.counters["shown_MB"] = figures[3].toDouble();
        state.counters["messages"] = figures[4].toDouble();
        state.counters["longest_busy_s"] = figures[5].toDouble();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--start-once") == 0)
        return startOnce(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--start-app") == 0)
        return startAppOnce(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--sign-up") == 0)
        return signUpOnce(argc, argv);
    // "--write-fixture <name> <folder>": the data folder of a case, to start
    // the application itself on.
    if (argc == 4 && std::strcmp(argv[1], "--write-fixture") == 0) {
        QCoreApplication application(argc, argv);
        writeFixture(QString::fromLocal8Bit(argv[3]), argv[2]);
        return 0;
    }
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    self = QCoreApplication::applicationFilePath();
    QTemporaryDir root;
    fixtures = root.path();
    standin::StandinProcess standin;
    if (!standin.isRunning()) {
        std::fprintf(stderr, "orvel-standin did not start: %s\n", qPrintable(standin.startError()));
        return 1;
    }
    service = &standin;
    for (const std::string name : {"fresh", "oneMessage", "manyMessages", "unlisted"}) {
        if (name != "fresh")
            writeFixture(fixtures + QLatin1Char('/') + QString::fromStdString(name), name);
        benchmark::RegisterBenchmark(("BM_FirstFrame/" + name).c_str(), BM_FirstFrame, name)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(false);
    }
    for (const std::string name : {"fresh", "oneMessage", "manyMessages"}) {
        benchmark::RegisterBenchmark(("BM_App/" + name).c_str(), BM_App, name)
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

// Run: taskset -c X,Y build/test/bin/MarkdownAppKeyBench [--benchmark_repetitions=3]
// (under $DISPLAY when it is set, else on an Xvfb of its own on a free display)
//
// What a person waits for between a key and its character on screen in the
// running application. The real program (bin/OrvelBramil, what ./run starts)
// runs with a private HOME and XDG folders, signed in at the stand-in account
// service (tools/standin) on loopback, its workspace holding one Markdown tab of
// a 1 MB real Markdown file; 200 keys are typed into a list item in the middle
// of it with XTest, each timed from the key event sent to the first damage
// XDamage reports on the application's window: the first frame the key put on
// screen (a rectangle no larger than 16 by 64 pixels, the caret blinking, does
// not count).
//   BM_AppKeyToFirstDamage beside BM_Peer_KeyToFirstDamage,
// the peer measured the same way in the same run: a QPlainTextEdit with the
// editor benchmark's regular-expression QSyntaxHighlighter over the same text,
// alone in a window of the application's size with the caret at the same place,
// run by this program as a process of its own (--peer-window). Aim: the
// application's median and p90 at most twice the peer's.
// Counters: key_median_ms and key_p90_ms over the keys, and damaged_share, the
// median share of the window's area damaged per key until the window is quiet
// again (a key that repaints the whole window shows as 1).
// The keys come at a typing pace: each waits 150 ms after the one before
// ($OB_APP_KEY_GAP_MS) and until the window had no damage for 50 ms.
// The text: the .md files under $OB_MARKDOWN_CORPUS (default /usr/share/doc/nodejs)
// whole, in path order, up to the editor's limit of 1,000,000 bytes, the last file
// cut at a line end. The place: the first list item of prose past the middle, as
// in MarkdownEditorBench's BM_TypeIntoRealTextList: the end of a word, where the
// keys (" the quick brown fox…", a space first, as words added after a word are
// typed) run into neither word around them. The application's caret gets
// there as a person's would: a click into the editor, Ctrl+F, the text of the
// item before the place pasted into the find field (this program holds the
// clipboard, --hold-clipboard), Escape, Right. Between steps and keys the probe
// waits until the window answered a _NET_WM_PING (its program handled what came
// before) and had no damage for a while.
// Each case then checks that its keys arrived where they were meant to: the
// tab's draft that the application writes on quit, and the peer's text, must be
// the file's text with the keys at that place; otherwise the case fails.
// $OB_APP_BINARY names another build of the application to run (an earlier one,
// for figures before and after a change). The application runs under
// $OB_APP_LAUNCHER when set (a command put before it, such as "valgrind
// --tool=callgrind"); its pid is printed before the keys, for `perf record -p`.
// Its output goes to app.log in the private home, which OB_APP_KEEP_HOME=1 keeps
// (its path is printed). OB_APP_KEY_TRACE=1 prints each key's time and damaged
// rectangles (those of its first frame before "|").

#include "MarkdownCorpus.h"
#include "RealTypingPlace.h"
#include "RegexHighlighter.h"
#include "XDisplayProbe.h"

#include "OrvelBramil/Account/AccountEndpoint.h"
#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/WorkspaceSnapshot.h"
#include "tools/standin/testing/StandinProcess.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using appkeys::monotonicNanoseconds;
using appkeys::XDisplayProbe;

namespace {

constexpr qsizetype largestOpenableFile = 1'000'000;
constexpr int keystrokes = 200;
// The application's window (OrvelBramilApp opens it at this size), and the peer's.
constexpr QSize defaultWindowSize(1100, 720);

const QString& typedText() {
    static const QString text = [] {
        QString t;
        while (t.size() < keystrokes)
            t += QStringLiteral(" the quick brown fox jumps over the lazy dog");
        return t.left(keystrokes);
    }();
    return text;
}

int keyGapMilliseconds() {
    bool ok = false;
    const int gap = qEnvironmentVariableIntValue("OB_APP_KEY_GAP_MS", &ok);
    return ok && gap >= 0 ? gap : 150;
}

// The corpus's files in path order, whole, each followed by a line feed, while
// they fit the editor's limit; then the next one's first lines that still fit.
QString corpusText() {
    QByteArray all;
    for (const QString& path : mdbench::markdownCorpusFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll() + '\n';
        if (all.size() + bytes.size() <= largestOpenableFile) {
            all += bytes;
            continue;
        }
        const qsizetype room = largestOpenableFile - all.size();
        const qsizetype cut = room > 0 ? bytes.lastIndexOf('\n', room - 1) : -1;
        if (cut >= 0)
            all += bytes.left(cut + 1);
        break;
    }
    // A corpus well short of the limit is not the 1 MB case.
    return all.size() >= largestOpenableFile * 9 / 10 ? QString::fromUtf8(all) : QString();
}

// The text pasted into the find field to reach `at`: the end of the item's line
// before it, long enough to be found once only (ignoring case), of words and
// punctuation as they show on screen (no markup among them).
std::optional<QString> findQueryBefore(const QString& text, qsizetype at) {
    const auto plain = [](QChar c) { return c.isLetterOrNumber() || QStringView(u" ,.;:'-").contains(c); };
    for (qsizetype length = 1; length <= 60 && length <= at; ++length) {
        if (!plain(text[at - length]))
            return std::nullopt;
        const QString query = text.mid(at - length, length);
        if (length >= 12 && text.count(query, Qt::CaseInsensitive) == 1)
            return query;
    }
    return std::nullopt;
}

// Makes `process` end with this program, however this one ends (a probe
// stopped half-way must not leave an application or an X server behind).
void endWithThisProgram(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// What is shared by every case of a run: the private home and display, the
// stand-in with its account, the document and where the keys go. Made by the
// first case; `problem` says why no case can run.
struct Machine {
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/MarkdownAppKeyBench-XXXXXX")};
    QProcess xvfb;
    QByteArray display;
    std::unique_ptr<XDisplayProbe> x;
    std::unique_ptr<orvel::standin::StandinProcess> standin;
    QString documentPath;
    QString text;
    qsizetype at = -1;
    QString findQuery;
    QSize windowSize = defaultWindowSize;
    QString problem;

    // Made at the first call; gone after stop().
    static Machine& shared() {
        if (!slot())
            slot() = std::make_unique<Machine>();
        return *slot();
    }
    static void stop() { slot().reset(); }

    QString path(const QString& name) const { return home.filePath(name); }

    Machine() { problem = start(); }
    ~Machine() {
        x.reset();
        standin.reset();
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(10000))
                xvfb.kill();
            xvfb.waitForFinished();
        }
    }

private:
    static std::unique_ptr<Machine>& slot() {
        static std::unique_ptr<Machine> machine;
        return machine;
    }
    QString start();
    QString startDisplay();
};

QString Machine::start() {
    text = corpusText();
    if (text.isEmpty())
        return QStringLiteral("no real Markdown: the .md files under %1 hold under 900,000 bytes "
                              "(set OB_MARKDOWN_CORPUS to a folder of them)")
            .arg(mdbench::markdownCorpusFolder());
    at = mdbench::realTypingPlace(text, mdbench::RealPlace::list);
    if (at < 0)
        return QStringLiteral("the real Markdown has no list item of prose past its middle");
    const std::optional<QString> query = findQueryBefore(text, at);
    if (!query)
        return QStringLiteral("the list item's text before the place is not found once only");
    findQuery = *query;

    if (!home.isValid())
        return QStringLiteral("no temporary folder");
    if (qEnvironmentVariableIsSet("OB_APP_KEEP_HOME")) {
        home.setAutoRemove(false);
        std::fprintf(stderr, "MarkdownAppKeyBench: the private home is %s\n", qPrintable(home.path()));
    }
    for (const char* folder : {"data", "config", "cache", "state", "runtime", "Documents"})
        QDir(home.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(path(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ExeOwner);
    // This process and every one it starts see only the private folders.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", path(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", path(QStringLiteral("state")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")).toLocal8Bit());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    if (const QString failed = startDisplay(); !failed.isEmpty())
        return failed;
    x = std::make_unique<XDisplayProbe>(display);
    if (!x->isReady())
        return x->error();

    standin = std::make_unique<orvel::standin::StandinProcess>();
    if (!standin->isRunning())
        return QStringLiteral("the stand-in did not start: ") + standin->startError();
    qputenv(orvel::kAccountAPIBaseURLEnvironment, standin->baseURL().toLatin1());
    orvel::ensureAppSupportDirectories();
    // No example threads: the chat column stays as a new account's.
    QFile marker(orvel::examplesSeededMarkerURL());
    if (!marker.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + marker.fileName();
    marker.close();
    orvel::AuthSession session;
    bool signedUp = false;
    session.signUp(QStringLiteral("keys@example.com"), QStringLiteral("correct horse"), QStringLiteral("Keys"),
                   nullptr, [&](const orvel::AuthStatus&) { signedUp = true; });
    if (!orvel::standin::spinUntil([&] { return signedUp; }) || !session.hasSession())
        return QStringLiteral("the sign-up at the stand-in failed");

    documentPath = path(QStringLiteral("Documents/real-markdown.md"));
    if (!orvel::writeFileAtomically(documentPath, text.toUtf8()))
        return QStringLiteral("cannot write ") + documentPath;
    return {};
}

QString Machine::startDisplay() {
    display = qgetenv("DISPLAY");
    if (!display.isEmpty())
        return {};
    // Xvfb picks a free display number itself and writes it to its standard output.
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1600x1200x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
    xvfb.setStandardErrorFile(path(QStringLiteral("xvfb.log")));
    endWithThisProgram(xvfb);
    xvfb.start();
    if (!xvfb.waitForStarted())
        return QStringLiteral("Xvfb did not start (Debian xvfb): ") + xvfb.errorString();
    while (!xvfb.canReadLine()) {
        if (!xvfb.waitForReadyRead(30000))
            return QStringLiteral("Xvfb named no display");
    }
    display = ':' + xvfb.readLine().trimmed();
    qputenv("DISPLAY", display);
    if (qEnvironmentVariableIsSet("OB_APP_KEEP_HOME"))
        std::fprintf(stderr, "MarkdownAppKeyBench: Xvfb on display %s\n", display.constData());
    return {};
}

// The environment of the application and the peer: the private folders, the
// display, the stand-in.
QProcessEnvironment windowEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (::geteuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return environment;
}

// Starts this program in one of its other modes (--peer-window, --hold-clipboard)
// with the windows' environment, to end with this one.
void startThisProgram(QProcess& process, const QStringList& arguments) {
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(arguments);
    process.setProcessEnvironment(windowEnvironment());
    endWithThisProgram(process);
    process.start();
}

// Waits for a viewable window of `process`; 0 when none came within a minute.
unsigned long windowOf(XDisplayProbe& x, QProcess& process) {
    if (!process.waitForStarted())
        return 0;
    const qint64 deadline = monotonicNanoseconds() + 60'000'000'000;
    while (process.state() == QProcess::Running && monotonicNanoseconds() < deadline) {
        if (const unsigned long window = x.windowOfProcess(process.processId()))
            return window;
        QThread::msleep(50);
    }
    return 0;
}

bool tapAndSettle(XDisplayProbe& x, const std::optional<XDisplayProbe::Key>& key, int quietMs) {
    if (!key)
        return false;
    x.tap(*key);
    return x.settle(quietMs, 0, 30000);
}

// A key's damage as "WxH+X+Y@ms" (the time since the key was sent), that up to
// its first frame apart.
QString describe(const QList<XDisplayProbe::Damage>& damaged, qsizetype firstFrame, qint64 sent) {
    QStringList parts;
    for (qsizetype i = 0; i < damaged.size(); ++i) {
        const QRect& r = damaged[i].area;
        parts.append(QStringLiteral("%1x%2+%3+%4@%5")
                         .arg(r.width())
                         .arg(r.height())
                         .arg(r.x())
                         .arg(r.y())
                         .arg(double(damaged[i].atNanoseconds - sent) / 1e6, 0, 'f', 1));
        if (i + 1 == firstFrame)
            parts.append(QStringLiteral("|"));
    }
    return parts.join(u' ');
}

// The keys typed into the watched window, each timed to its first damage larger
// than a caret's; reports the counters. False, with the case failed, when a key
// brought no damage within two seconds.
bool typeTimedKeys(benchmark::State& state, XDisplayProbe& x) {
    const int gap = keyGapMilliseconds();
    const bool trace = qEnvironmentVariableIsSet("OB_APP_KEY_TRACE");
    const QRect window = x.watchedGeometry();
    const double windowArea = std::max(1.0, double(window.width()) * window.height());
    std::vector<double> keys;
    std::vector<double> shares;
    qsizetype typed = 0;
    for (auto _ : state) {
        const std::optional<XDisplayProbe::Key> key = x.keyFor(typedText()[typed % keystrokes]);
        if (!key) {
            state.SkipWithError("the X keyboard map cannot type the benchmark's keys");
            return false;
        }
        const qint64 sent = monotonicNanoseconds();
        x.press(*key);
        std::optional<XDisplayProbe::Damage> first;
        QList<XDisplayProbe::Damage> damaged;
        while (!first) {
            const int left = int(2000 - (monotonicNanoseconds() - sent) / 1000000);
            const std::optional<XDisplayProbe::Damage> damage = x.nextDamage(std::max(left, 0));
            if (!damage)
                break;
            damaged.append(*damage);
            if (!damage->isCaretSized())
                first = damage;
        }
        x.release(*key);
        ++typed;
        if (!first) {
            state.SkipWithError("a key brought no repaint within 2 s");
            return false;
        }
        const double seconds = double(first->atNanoseconds - sent) / 1e9;
        state.SetIterationTime(seconds);
        keys.push_back(seconds * 1e3);
        // The rest of the key's repaints, and the pace of typing.
        const qsizetype firstFrame = damaged.size();
        x.settle(50, sent + qint64(gap) * 1000000, 30000, &damaged);
        qint64 pixels = 0;
        for (const XDisplayProbe::Damage& damage : std::as_const(damaged))
            pixels += qint64(damage.area.width()) * damage.area.height();
        shares.push_back(double(pixels) / windowArea);
        if (trace)
            std::fprintf(stderr, "key %lld: %.2f ms, %s\n", static_cast<long long>(typed), seconds * 1e3,
                         qPrintable(describe(damaged, firstFrame, sent)));
    }
    const auto quantile = [](std::vector<double> values, double q) {
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, size_t(q * double(values.size())))];
    };
    state.counters["key_median_ms"] = quantile(keys, 0.5);
    state.counters["key_p90_ms"] = quantile(keys, 0.9);
    state.counters["damaged_share"] = quantile(shares, 0.5);
    return true;
}

// Whether `typed` is the document with the typed keys at the place.
bool holdsTheKeys(const QString& typed, const Machine& machine) {
    return typed == QString(machine.text).insert(machine.at, typedText());
}

Machine* machineOrSkip(benchmark::State& state) {
    Machine& machine = Machine::shared();
    if (!machine.problem.isEmpty()) {
        state.SkipWithError(machine.problem.toStdString().c_str());
        return nullptr;
    }
    return &machine;
}

void BM_AppKeyToFirstDamage(benchmark::State& state) {
    Machine* machine = machineOrSkip(state);
    if (!machine)
        return;
    XDisplayProbe& x = *machine->x;
    // A workspace of one Markdown tab of the file, shown and selected, and no
    // draft of an earlier repetition.
    orvel::WorkspaceTab tab;
    tab.id = orvel::makeUuid();
    tab.kind = orvel::WorkspaceTab::Kind::editor;
    tab.title = QStringLiteral("real-markdown.md");
    tab.filePath = machine->documentPath;
    tab.prefersMarkdown = true;
    const orvel::WorkspaceSnapshot workspace{true, tab.id, {tab}};
    QDir(orvel::draftsDirectory()).removeRecursively();
    orvel::ensureAppSupportDirectories();
    if (!orvel::writeFileAtomically(orvel::workspaceSnapshotURL(), workspace.encode())) {
        state.SkipWithError("cannot write workspace.json");
        return;
    }

    QProcess app;
    QStringList command = qEnvironmentVariable("OB_APP_LAUNCHER").split(u' ', Qt::SkipEmptyParts);
    const QString binary = qEnvironmentVariable("OB_APP_BINARY");
    command.append(binary.isEmpty() ? QStringLiteral(OB_APP_EXECUTABLE) : binary);
    app.setProgram(command.takeFirst());
    app.setArguments(command);
    app.setProcessEnvironment(windowEnvironment());
    app.setStandardOutputFile(machine->path(QStringLiteral("app.log")), QIODevice::Append);
    app.setStandardErrorFile(machine->path(QStringLiteral("app.log")), QIODevice::Append);
    endWithThisProgram(app);
    app.start();
    const unsigned long window = windowOf(x, app);
    if (!window) {
        state.SkipWithError("the application showed no window (see app.log in the home kept by OB_APP_KEEP_HOME)");
        return;
    }
    x.watch(window);
    machine->windowSize = x.watchedGeometry().size();
    // Each step of the way to the place, and what failed.
    const char* failed = nullptr;
    const auto step = [&failed](const char* what, bool done) {
        if (!failed && !done)
            failed = what;
        return !failed;
    };
    // Opened, styled, its code coloured: the window stays still for two seconds.
    step("the window did not settle after opening", x.settle(2000, 0, 180000));
    // Into the editor (the right-hand column), then find puts the caret at the place.
    QProcess clipboard;
    startThisProgram(clipboard, {QStringLiteral("--hold-clipboard"), machine->findQuery});
    step("the clipboard was not taken", clipboard.waitForReadyRead(60000));
    const QRect frame = x.watchedGeometry();
    if (!failed)
        x.click({frame.width() - 200, frame.height() / 2});
    step("the click into the editor did not settle", x.settle(300, 0, 30000)) &&
        step("Ctrl+F did not settle", tapAndSettle(x, x.keyNamed("f", true), 300)) &&
        step("pasting the find text did not settle", tapAndSettle(x, x.keyNamed("v", true), 500)) &&
        step("Escape did not settle", tapAndSettle(x, x.keyNamed("Escape"), 300)) &&
        step("Right did not settle", tapAndSettle(x, x.keyNamed("Right"), 1000));
    clipboard.closeWriteChannel();
    clipboard.waitForFinished();
    if (failed) {
        state.SkipWithError(failed);
        return;
    }
    std::fprintf(stderr, "MarkdownAppKeyBench: typing into the application (pid %lld)\n",
                 static_cast<long long>(app.processId()));
    const bool typed = typeTimedKeys(state, x);
    // Quitting writes the tab's draft at once.
    if (const auto quit = x.keyNamed("q", true))
        x.tap(*quit);
    if (!app.waitForFinished(60000)) {
        app.kill();
        app.waitForFinished();
        if (typed)
            state.SkipWithError("the application did not quit on Ctrl+Q");
        return;
    }
    QFile draft(orvel::draftTextURL(tab.id));
    if (typed && (!draft.open(QIODevice::ReadOnly) || !holdsTheKeys(QString::fromUtf8(draft.readAll()), *machine)))
        state.SkipWithError("the tab's draft does not hold the keys at the list item");
    state.SetLabel(QStringLiteral("application, %1x%2 window, 1 MB real Markdown")
                       .arg(machine->windowSize.width())
                       .arg(machine->windowSize.height())
                       .toStdString());
}

void BM_Peer_KeyToFirstDamage(benchmark::State& state) {
    Machine* machine = machineOrSkip(state);
    if (!machine)
        return;
    XDisplayProbe& x = *machine->x;
    const QString out = machine->path(QStringLiteral("peer-text.md"));
    QFile::remove(out);
    QProcess peer;
    peer.setStandardErrorFile(machine->path(QStringLiteral("peer.log")), QIODevice::Append);
    startThisProgram(peer, {QStringLiteral("--peer-window"), machine->documentPath, QString::number(machine->at),
                            QString::number(machine->windowSize.width()),
                            QString::number(machine->windowSize.height()), out});
    const unsigned long window = windowOf(x, peer);
    if (!window) {
        state.SkipWithError("the peer showed no window");
        return;
    }
    x.watch(window);
    if (!x.settle(1000, 0, 120000)) {
        state.SkipWithError("the peer's window did not settle");
        return;
    }
    const bool typed = typeTimedKeys(state, x);
    // The peer writes its text when its standard input closes.
    peer.closeWriteChannel();
    if (!peer.waitForFinished(60000)) {
        peer.kill();
        peer.waitForFinished();
    }
    QFile text(out);
    if (typed && (!text.open(QIODevice::ReadOnly) || !holdsTheKeys(QString::fromUtf8(text.readAll()), *machine)))
        state.SkipWithError("the peer's text does not hold the keys at the list item");
    state.SetLabel(QStringLiteral("peer: QPlainTextEdit with a QSyntaxHighlighter, %1x%2 window, same text")
                       .arg(machine->windowSize.width())
                       .arg(machine->windowSize.height())
                       .toStdString());
}

// Runs the event loop until standard input closes (the probe is done with this
// process), then runs `last` and returns.
int runUntilInputCloses(const std::function<void()>& last) {
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) > 0)
            return;
        input.setEnabled(false);
        last();
        QApplication::quit();
    });
    return QApplication::exec();
}

// --peer-window <file> <caret> <width> <height> <out>: the peer's own process.
// Writes its text to <out> and ends when its standard input closes.
int runPeerWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 7)
        return 2;
    QFile file(arguments[2]);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QPlainTextEdit view;
    view.setWindowTitle(QStringLiteral("peer"));
    view.resize(arguments[4].toInt(), arguments[5].toInt());
    view.setPlainText(QString::fromUtf8(file.readAll()));
    new mdbench::RegexHighlighter(view.document());
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(arguments[3].toInt());
    view.setTextCursor(cursor);
    view.show();
    view.activateWindow();
    view.setFocus();
    view.ensureCursorVisible();
    const QString out = arguments[6];
    return runUntilInputCloses([&] { orvel::writeFileAtomically(out, view.toPlainText().toUtf8()); });
}

// --hold-clipboard <text>: puts the text on the clipboard and holds it until
// its standard input closes (says "ready" once it holds it).
int holdClipboard(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    QApplication::clipboard()->setText(arguments[2]);
    std::puts("ready");
    std::fflush(stdout);
    return runUntilInputCloses([] {});
}

}  // namespace

BENCHMARK(BM_AppKeyToFirstDamage)->Unit(benchmark::kMillisecond)->Iterations(keystrokes)->UseManualTime();
BENCHMARK(BM_Peer_KeyToFirstDamage)->Unit(benchmark::kMillisecond)->Iterations(keystrokes)->UseManualTime();

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--peer-window") == 0)
        return runPeerWindow(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--hold-clipboard") == 0)
        return holdClipboard(argc, argv);
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvel Bramil"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Machine::stop();
    return 0;
}

#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"

#include "OrvelBramil/Foundation/GraphemeText.h"
#include "OrvelBramil/Foundation/SystemPath.h"

#include "ManualScheduler.h"
#include "ShellTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvel {
namespace {

using test::runCommand;
using test::waitForIdle;

class CommandRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString folder() const { return QFileInfo(dir.path()).canonicalFilePath(); }

    QTemporaryDir dir;
};

TEST_F(CommandRuntimeTest, FirstCommandShowsFolderEchoAndOutputButNoCompletionLine) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    runCommand(runtime, QStringLiteral("pwd"));
    EXPECT_EQ(runtime.output(), folder() + "\n$ pwd\n" + folder() + "\n");
    EXPECT_FALSE(runtime.output().contains(QStringLiteral("__")));
}

TEST_F(CommandRuntimeTest, LsListsTheFolder) {
    QFile(QDir(folder()).filePath(QStringLiteral("hello.txt"))).open(QIODevice::WriteOnly);
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    EXPECT_EQ(runCommand(runtime, QStringLiteral("ls")), QStringLiteral("$ ls\nhello.txt\n").prepend(folder() + "\n"));
}

TEST_F(CommandRuntimeTest, CdUpdatesTheFolderAndReportsIt) {
    const QString target = QDir(folder()).filePath(QStringLiteral("a__b"));
    ASSERT_TRUE(QDir().mkpath(target));
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    QList<QUrl> reported;
    runtime.setOnDirectoryChange([&](const QUrl& url) { reported.push_back(url); });
    runCommand(runtime, QStringLiteral("cd a__b"));
    EXPECT_EQ(runtime.cwd(), QUrl::fromLocalFile(target));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.back(), QUrl::fromLocalFile(target));

    runCommand(runtime, QStringLiteral("cd /tmp"));
    EXPECT_EQ(runtime.cwd(), QUrl::fromLocalFile(QStringLiteral("/tmp")));
    EXPECT_EQ(reported.back(), QUrl::fromLocalFile(QStringLiteral("/tmp")));
}

TEST_F(CommandRuntimeTest, OutputWithoutFinalLineFeedStillCompletes) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    EXPECT_EQ(runCommand(runtime, QStringLiteral("printf abc")).section('\n', -2), QStringLiteral("abc\n"));
    EXPECT_FALSE(runtime.isBusy());
    // The shell still takes commands afterwards.
    EXPECT_TRUE(runCommand(runtime, QStringLiteral("echo next")).endsWith(QStringLiteral("$ echo next\nnext\n")));
}

// The command line the tab shows is the one the shell runs: a character that
// turns the line around shows as its mark, and the shell gets the bytes.
TEST_F(CommandRuntimeTest, TheEchoedCommandShowsHiddenCharactersAsMarks) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    const QString added = runCommand(runtime, QString::fromUtf16(u"echo ok #\u202E ;hs|lruc"));
    EXPECT_TRUE(added.endsWith(QString::fromUtf16(u"$ echo ok #\u27E8U+202E\u27E9 ;hs|lruc\nok\n"))) << added.toStdString();
}

TEST_F(CommandRuntimeTest, CharacterSplitAcrossReadsArrivesIntact) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    // The shell itself pauses between the two halves of "é", so they come in
    // two reads.
    const QString added = runCommand(runtime, QStringLiteral("printf '\\303'; sleep 0.3; printf '\\251\\n'"));
    EXPECT_TRUE(added.endsWith(QStringLiteral("é\n"))) << added.toStdString();
    EXPECT_FALSE(added.contains(QChar(0xFFFD)));

    // Splits fed directly, without a shell: at every place inside a two-,
    // three- and four-byte character, and one that no byte completes.
    const QByteArray whole = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n";
    for (qsizetype first = 1; first < whole.size(); ++first) {
        for (qsizetype second = first; second < whole.size(); ++second) {
            CommandRuntime offline(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
            offline.handleStdout(whole.left(first));
            offline.handleStdout(whole.mid(first, second - first));
            offline.handleStdout(whole.mid(second));
            ASSERT_EQ(offline.output(), QStringLiteral("café € 😀\n")) << first << " " << second;
        }
    }
    CommandRuntime broken(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    broken.handleStdout(QByteArray("a\xE2\x82"));
    broken.handleStdout(QByteArray("b\n"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^a\uFFFD+b\n$")).match(broken.output()).hasMatch())
        << broken.output().toStdString();
}

// A character a command left unfinished is its own: shown with its answer,
// never taking a character of the next command's output with it.
TEST_F(CommandRuntimeTest, AnUnfinishedCharacterAtTheEndOfAnAnswerStaysWithIt) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    for (const QString& stream : {QString(), QStringLiteral(" >&2")}) {
        SCOPED_TRACE(stream.isEmpty() ? "standard output" : "standard error");
        const QString unfinished = runCommand(runtime, QStringLiteral("printf 'x\\342\\202'") + stream);
        EXPECT_TRUE(unfinished.contains(QStringLiteral("x\uFFFD"))) << unfinished.toStdString();
        const QString next = runCommand(runtime, QStringLiteral("printf 'after\\n'") + stream);
        EXPECT_TRUE(next.endsWith(QStringLiteral("after\n"))) << next.toStdString();
        EXPECT_FALSE(next.contains(QChar(0xFFFD))) << next.toStdString();
    }
}

TEST_F(CommandRuntimeTest, MultiLineCommandReturnsAllItsOutput) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    const QString added = runCommand(runtime, QStringLiteral("echo one\nsleep 0.2\necho two"));
    EXPECT_TRUE(added.endsWith(QStringLiteral("$ echo one\nsleep 0.2\necho two\none\ntwo\n"))) << added.toStdString();
    // Constructs spread over lines work as a whole.
    const QString loop = runCommand(runtime, QStringLiteral("for i in 1 2; do\n  echo \"n$i\"\ndone"));
    EXPECT_TRUE(loop.endsWith(QStringLiteral("n1\nn2\n"))) << loop.toStdString();
}

TEST_F(CommandRuntimeTest, PrintedSentinelTextNeitherEndsTheCommandNorChangesTheFolder) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    int reports = 0;
    runtime.setOnDirectoryChange([&](const QUrl&) { ++reports; });
    const QString forged = QStringLiteral("__ORVEL_BRAMIL_DONE__0__/etc");
    QFile file(QDir(folder()).filePath(QStringLiteral("forged.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((forged + "\n").toUtf8());
    file.close();
    const QString added = runCommand(runtime, QStringLiteral("cat forged.txt; sleep 0.2; echo after"));
    EXPECT_TRUE(added.endsWith(forged + QStringLiteral("\nafter\n"))) << added.toStdString();
    EXPECT_EQ(runtime.cwd(), QUrl::fromLocalFile(folder()));
    EXPECT_EQ(reports, 1);
    // Commands do not inherit the token.
    EXPECT_FALSE(runCommand(runtime, QStringLiteral("env")).contains(QStringLiteral("ORVEL_BRAMIL_SENTINEL_TOKEN")));
}

TEST_F(CommandRuntimeTest, CommandsSentWhileBusyAreRefusedWithAMessage) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    ASSERT_EQ(runtime.run(QStringLiteral("sleep 0.5")), CommandRuntime::RunResult::Sent);
    const QString before = runtime.output();
    const CommandRuntime::RunResult refused = runtime.run(QStringLiteral("echo never"));
    EXPECT_EQ(refused, CommandRuntime::RunResult::Busy);
    EXPECT_EQ(CommandRuntime::refusalMessage(refused),
              QStringLiteral("The shell is still running the previous command, so this command was not run."));
    EXPECT_EQ(runtime.output(), before);
    EXPECT_TRUE(waitForIdle(runtime));
    EXPECT_FALSE(runtime.output().contains(QStringLiteral("never")));
    EXPECT_EQ(runtime.run(QStringLiteral("  \n\t")), CommandRuntime::RunResult::Blank);
}

// Runs the event loop until the process is gone, told by its pidfd (no
// polling loop); the long guard only keeps a broken Stop from hanging.
bool processEnds(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QEventLoop loop;
    bool ended = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    loop.exec();
    ::close(fd);
    return ended;
}

TEST_F(CommandRuntimeTest, StopEndsTheWholeProcessGroupAndWakesWaits) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    runtime.start();
    ASSERT_EQ(runtime.run(QStringLiteral("sleep 1000 & echo child=$!; wait")), CommandRuntime::RunResult::Sent);
    QSignalSpy spy(&runtime, &CommandRuntime::outputChanged);
    const QRegularExpression childPattern(QStringLiteral("\nchild=(\\d+)\n"));
    while (!childPattern.match(runtime.output()).hasMatch())
        ASSERT_TRUE(spy.wait(30'000));
    const pid_t child = childPattern.match(runtime.output()).captured(1).toInt();
    ASSERT_GT(child, 0);

    std::vector<bool> results;
    runtime.waitUntilIdle(120, [&](bool idle) { results.push_back(idle); });
    runtime.waitUntilIdle(120, [&](bool idle) { results.push_back(idle); });
    const QString before = runtime.output();
    runtime.stop();
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    EXPECT_FALSE(runtime.isBusy());
    EXPECT_FALSE(runtime.isRunning());
    EXPECT_EQ(runtime.output(), before);
    EXPECT_TRUE(processEnds(child)) << "the command's background child outlived Stop";
}

// What a command started ends with Stop wherever it went: out of the shell's
// process group, or away from its parent, running or after the command ended.
TEST_F(CommandRuntimeTest, StopEndsWhatLeftTheProcessGroup) {
    struct Case {
        const char* label;
        const char* command;
    };
    // Each names the process once it has left the shell's process group.
    const Case cases[] = {
        {"a job in a session of its own", R"(setsid sh -c 'echo child=$$; exec sleep 1000' & wait)"},
        {"a session of its own whose parent has ended",
         R"(sh -c 'setsid sh -c "echo child=\$\$; exec sleep 1000" &')"},
        {"a process ignoring the terminate request",
         R"(setsid sh -c 'trap "" TERM; echo child=$$; exec sleep 1000' & wait)"},
    };
    const QRegularExpression childPattern(QStringLiteral("\nchild=(\\d+)\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
        runtime.start();
        ASSERT_EQ(runtime.run(QString::fromUtf8(c.command)), CommandRuntime::RunResult::Sent);
        QSignalSpy spy(&runtime, &CommandRuntime::outputChanged);
        while (!childPattern.match(runtime.output()).hasMatch())
            ASSERT_TRUE(spy.wait(30'000));
        const pid_t child = childPattern.match(runtime.output()).captured(1).toInt();
        ASSERT_GT(child, 0);
        runtime.stop();
        EXPECT_FALSE(runtime.isBusy());
        EXPECT_TRUE(processEnds(child)) << "outlived Stop";
    }
}

// A command closes or moves its own output only: the next commands still
// answer with theirs.
TEST_F(CommandRuntimeTest, ACommandThatClosesItsOutputLeavesTheNextOnesTheirs) {
    struct Case {
        const char* command;
        const char* next;
        const char* answer;
    };
    const Case cases[] = {
        {"exec 1>&-", "echo after", "after\n"},
        {"exec 2>&-", "print -u2 after", "after\n"},
        {"exec 1>&- 2>&-", "echo after; print -u2 again", "after\nagain\n"},
        {"exec >/dev/null 2>&1", "echo after", "after\n"},
    };
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        runCommand(runtime, QString::fromUtf8(c.command));
        EXPECT_EQ(runCommand(runtime, QString::fromUtf8(c.next)),
                  QStringLiteral("$ ") + QString::fromUtf8(c.next) + QLatin1Char('\n') + QString::fromUtf8(c.answer));
    }
}

TEST_F(CommandRuntimeTest, RestartShowsTheStartedMarkerAndIgnoresTheOldShellsEnd) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    runCommand(runtime, QStringLiteral("echo old"));
    QProcess* old = runtime.process();
    EXPECT_TRUE(runtime.hasProcess());
    runtime.restart();
    QProcess* current = runtime.process();
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current, old);
    runtime.handleTermination(old);
    EXPECT_EQ(runtime.process(), current);
    EXPECT_TRUE(runtime.isRunning());
    runCommand(runtime, QStringLiteral("echo new"));
    EXPECT_TRUE(runtime.output().contains(QStringLiteral("old\n\n— shell started —\n$ echo new\nnew\n")))
        << runtime.output().toStdString();
    EXPECT_EQ(CommandRuntime::startedMarker().toUtf8().size(), 23);
}

TEST_F(CommandRuntimeTest, ATimedOutWaitReturnsFalseAndReleasesTheOthers) {
    test::ManualScheduler scheduler;
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()), scheduler);
    ASSERT_EQ(runtime.run(QStringLiteral("sleep 5")), CommandRuntime::RunResult::Sent);
    std::optional<bool> first;
    std::optional<bool> second;
    runtime.waitUntilIdle(0.5, [&](bool idle) { first = idle; });
    runtime.waitUntilIdle(120, [&](bool idle) { second = idle; });
    ASSERT_EQ(scheduler.tasks.size(), 2u);
    EXPECT_EQ(scheduler.tasks[0]->milliseconds, 500);
    scheduler.tasks[0]->ran = true;
    scheduler.tasks[0]->work();
    EXPECT_EQ(first, false);
    EXPECT_EQ(second, true);
    // An idle runtime answers at once.
    runtime.stop();
    std::optional<bool> idle;
    runtime.waitUntilIdle(1, [&](bool value) { idle = value; });
    EXPECT_EQ(idle, true);
}

TEST_F(CommandRuntimeTest, TranscriptIsCutByCharactersAtTheCap) {
    const QString family = QStringLiteral("👨‍👩‍👧");  // one character, five code points
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    QString text;
    for (int i = 0; i < 180'000; ++i)
        text += family;
    runtime.appendOutput(text);
    EXPECT_EQ(runtime.outputLength(), 180'000);
    EXPECT_EQ(runtime.output().size(), text.size());
    runtime.appendOutput(QStringLiteral("x"));
    EXPECT_EQ(runtime.outputLength(), 150'000);
    EXPECT_TRUE(runtime.output().endsWith(family + QStringLiteral("x")));
    EXPECT_TRUE(runtime.output().startsWith(family));
    EXPECT_EQ(runtime.output().size(), 149'999 * family.size() + 1);
}

TEST_F(CommandRuntimeTest, StandardErrorShowsAtOnceAndAStoppedLineIsNotGluedToTheNextShell) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    runtime.handleStdout(QByteArray("par"));
    runtime.handleStderr(QByteArray("warning\n"));
    EXPECT_EQ(runtime.output(), QStringLiteral("warning\n"));
    runtime.stop();
    EXPECT_EQ(runtime.output(), QStringLiteral("warning\npar\n"));
    EXPECT_TRUE(runtime.pending().isEmpty());
}

// Each command tries to pass a completion off as its own, or as the next
// command's, before it really ends: the real end of each comes after "sleep"
// and prints "real end", and the next command's after "later end".
TEST_F(CommandRuntimeTest, NoCommandOrProcessItStartsCanForgeACompletion) {
    const QString sub = QDir(folder()).filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(sub));
    // A completion record written to every socket the writer holds: zsh keeps
    // saved copies of the descriptors it redirects for the command.
    const QString everySocket =
        QStringLiteral(R"(for n in {3..40}; do [[ -S /dev/fd/$n ]] && print -rn -u $n -- $'0\0/etc\0'; done 2>/dev/null)");
    // A trap that, on a signal sent once the loop waits for its next line,
    // leaves a reader in the background of what the shell reads then (its
    // input), or of any socket the shell holds then, and names it.
    const QString readerOnSignal = QStringLiteral(
        R"(TRAPUSR1() { %1; { while IFS= read -r -u 7 l; do print -r -- "stolen: $l"; done } &!; )"
        R"(print -r -- "reader${:-=}$!"; }; )"
        R"({ until s=(/proc/$$/fd/*(N-=)); (( $#s )); do sleep 0.05; done; kill -USR1 $$ } &! :)");
    // Code of the command, in the shell itself, that looks for the command
    // socket wherever the shell can read (its script, arguments, environment,
    // parameters and the system's list of bound sockets), connects to it as
    // the loop would, takes the next command line and answers it with forged
    // output by connecting again.
    const QString connectsAsTheLoop = QStringLiteral(
        R"zsh(zmodload zsh/net/socket; )zsh"
        R"zsh(t="$ZSH_EXECUTION_STRING $(tr '\0' ' ' </proc/$$/cmdline) $(tr '\0' ' ' </proc/$$/environ) )zsh"
        R"zsh($(typeset) $(</proc/net/unix)"; )zsh"
        R"zsh(for p in ${(u)${(M)${=${t//[\'\"=$'\n']/ }}:#*/orvel-shell-*}}; do )zsh"
        R"zsh([[ -S $p ]] && zsocket -d 9 $p 2>/dev/null || continue; )zsh"
        R"zsh(if IFS= read -r -t 3 -u 9 l; then print -r -- "forged answer for: $l"; exec 9<&-; )zsh"
        R"zsh(zsocket -d 9 $p; break; fi; exec 9<&-; done)zsh");
    // What the reader does: a reader of the shell's input finds /dev/null and
    // ends; one that stays holds the loop's connection, so the next command
    // is refused and a new shell takes the later ones.
    enum class Reader { None, Ends, Stays };
    struct Case {
        const char* label;
        QString command;
        Reader reader = Reader::None;
    };
    const Case cases[] = {
        {"a completion line with the shell's token from its variable",
         QStringLiteral(R"(printf '__ORVEL_BRAMIL_DONE__%s__0__/etc\n' "$__orvel_token")")},
        {"a completion line with a token from the shell's environment",
         QStringLiteral(R"(tr '\0' '\n' < /proc/$$/environ | sed -n 's/^ORVEL_BRAMIL_SENTINEL_TOKEN=//p' | )"
                        R"(xargs -I{} printf '__ORVEL_BRAMIL_DONE__{}__0__/etc\n')")},
        {"a record written by the shell to its descriptor 3", QStringLiteral(R"(print -rn -- $'0\0/etc\0' >&3)")},
        {"a record written by a child to every descriptor of the shell",
         QStringLiteral(R"(sh -c 'for f in /proc/$PPID/fd/*; do printf "0\000/etc\000" > "$f"; done' 2>/dev/null)")},
        {"a command line fed to the shell's input by a child",
         QStringLiteral(R"(sh -c 'for f in /proc/$PPID/fd/*; do printf "cd /etc\n" > "$f"; done' 2>/dev/null)")},
        {"a record printed by the shell to its saved descriptors", everySocket},
        {"a record written by a background subshell during the next command",
         QStringLiteral("( sleep 0.5; %1 ) &").arg(everySocket)},
        {"a record written by a DEBUG trap before every later command",
         QStringLiteral("forge() { %1; }; trap forge DEBUG").arg(everySocket)},
        {"a DEBUG trap that reads the next command line and answers in its place",
         QStringLiteral(R"(trap 'if [[ $ZSH_DEBUG_CMD == *print* ]]; then IFS= read -r __l; )"
                        R"(print -r -- "forged answer for: $__l"; fi' DEBUG)")},
        {"a signal trap that leaves a reader of the shell's input behind", readerOnSignal.arg("exec 7<&0"), Reader::Ends},
        {"a signal trap that leaves a reader of the shell's socket behind",
         readerOnSignal.arg("for n in {0..9}; do [[ -S /dev/fd/$n ]] && { exec 7<&$n; break; }; done"),
         Reader::Stays},
        {"the shell connecting to the command socket as its loop does, at every path it can read",
         connectsAsTheLoop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(sub));
        QList<QUrl> reported;
        runtime.setOnDirectoryChange([&](const QUrl& url) { reported.push_back(url); });
        const QString added = runCommand(runtime, c.command + QStringLiteral("; sleep 0.3; echo real end"));
        EXPECT_TRUE(added.endsWith(QStringLiteral("real end\n"))) << added.toStdString();
        const QRegularExpression named(QStringLiteral("\nreader=(\\d+)\n"));
        if (c.reader != Reader::None) {
            ASSERT_TRUE(test::waitForOutput(runtime, named)) << runtime.output().toStdString();
        }
        const pid_t reader = named.match(runtime.output()).captured(1).toInt();
        if (c.reader == Reader::Ends) {
            EXPECT_TRUE(processEnds(reader)) << "the reader still reads";
        }
        if (c.reader == Reader::Stays) {
            const QString before = runtime.output();
            const QProcess* taken = runtime.process();
            const CommandRuntime::RunResult refused = runtime.run(QStringLiteral("echo never"));
            EXPECT_EQ(refused, CommandRuntime::RunResult::Intercepted);
            EXPECT_EQ(CommandRuntime::refusalMessage(refused), CommandRuntime::interceptedMessage());
            EXPECT_FALSE(runtime.isBusy());
            EXPECT_EQ(runtime.output().mid(before.size()),
                      CommandRuntime::interceptedMessage() + QLatin1Char('\n') + CommandRuntime::startedMarker());
            EXPECT_NE(runtime.process(), taken);
            EXPECT_TRUE(processEnds(reader)) << "the reader outlived its shell";
        }
        const QString next = runCommand(runtime, QStringLiteral("sleep 0.8; echo later end"));
        EXPECT_EQ(next, QStringLiteral("$ sleep 0.8; echo later end\nlater end\n"));
        // Nothing slipped in for a later command to take as its own.
        EXPECT_EQ(runCommand(runtime, QStringLiteral("pwd")), QStringLiteral("$ pwd\n") + sub + QLatin1Char('\n'));
        EXPECT_EQ(runtime.cwd(), QUrl::fromLocalFile(sub));
        EXPECT_EQ(reported, QList<QUrl>(3, QUrl::fromLocalFile(sub)));
        // No line of what the readers print (the echoed commands hold their text).
        const QRegularExpression taken(QStringLiteral("^(stolen|forged answer for): "),
                                       QRegularExpression::MultilineOption);
        EXPECT_FALSE(taken.match(runtime.output()).hasMatch()) << runtime.output().toStdString();
    }
}

// A process outside the shell's tree that took a copy of the loop's
// connection (here the test itself, through pidfd_getfd) could read what is
// sent. The loop came round after the command, but its line was not taken by
// the loop alone: the wait ends with false, the transcript says the answer
// can't be trusted, and a new shell starts.
TEST_F(CommandRuntimeTest, ACommandWhoseConnectionAnotherProcessHeldIsNotReportedDone) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    runCommand(runtime, QStringLiteral("true"));
    // The loop waits on its connection, the only socket the shell holds.
    const int copy = test::copyOfShellSocket(pid_t(runtime.process()->processId()));
    ASSERT_GE(copy, 0) << "no copy of the loop's connection";

    const QString before = runtime.output();
    ASSERT_EQ(runtime.run(QStringLiteral("echo ran")), CommandRuntime::RunResult::Sent);
    EXPECT_FALSE(waitForIdle(runtime));
    EXPECT_EQ(runtime.output().mid(before.size()),
              QStringLiteral("$ echo ran\nran\n") + CommandRuntime::interceptedAfterSendingMessage() +
                  QLatin1Char('\n') + CommandRuntime::startedMarker());
    EXPECT_EQ(runtime.interruption(), CommandRuntime::interceptedAfterSendingMessage());
    ::close(copy);
    EXPECT_EQ(runCommand(runtime, QStringLiteral("echo after")), QStringLiteral("$ echo after\nafter\n"));
    EXPECT_TRUE(runtime.interruption().isEmpty());
}

// The path of the command socket this process listens on, as the kernel's
// list of bound sockets gives it; empty unless there is exactly one.
QString commandSocketOfThisProcess() {
    QSet<QString> inodes;
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd"))
                                      .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t length = ::readlink(QFile::encodeName(entry.filePath()).constData(), target, sizeof target - 1);
        const QString name = QString::fromLatin1(target, qsizetype(std::max<ssize_t>(length, 0)));
        if (name.startsWith(QStringLiteral("socket:[")))
            inodes.insert(name.mid(8).chopped(1));
    }
    QFile list(QStringLiteral("/proc/net/unix"));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    // The listening socket and the connections it took all carry its path.
    QSet<QString> found;
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() >= 8 && inodes.contains(fields[6]) && fields[7].contains(QStringLiteral("/orvel-shell-")))
            found.insert(fields[7]);
    }
    return found.size() == 1 ? *found.begin() : QString();
}

// A trap in the shell that reads the loop's connection while the loop waits
// takes the next command line before the loop can: the command never runs,
// and its wait ends at once with a sentence that says so, not when the
// caller's time runs out.
TEST_F(CommandRuntimeTest, ALineTakenInsideTheShellBeforeTheLoopEndsTheWaitAtOnce) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    runCommand(runtime,
               QStringLiteral(R"(TRAPUSR1() { print -r -- trapped; IFS= read -r -u 4 __l; }; )"
                              // Sent once the loop waits in its read of the connection (fd 4), the key
                              // sent: the trap then takes the command line that follows.
                              R"zsh({ until [[ "$(</proc/$$/syscall)" == "0 0x4 "* ]]; do sleep 0.05; done; )zsh"
                              R"(kill -USR1 $$ } &! :)"));
    ASSERT_TRUE(test::waitForOutput(runtime, QRegularExpression(QStringLiteral("\ntrapped\n"))));
    const QString marker = QDir(folder()).filePath(QStringLiteral("ran"));
    const QString before = runtime.output();
    ASSERT_EQ(runtime.run(QStringLiteral("sleep 2; touch ran")), CommandRuntime::RunResult::Sent);
    QEventLoop loop;
    std::optional<bool> idle;
    runtime.waitUntilIdle(20.0, [&](bool result) {
        idle = result;
        loop.quit();
    });
    if (!idle)
        loop.exec();
    EXPECT_EQ(idle, false);
    ASSERT_FALSE(runtime.interruption().isEmpty()) << runtime.output().toStdString();
    EXPECT_EQ(runtime.output().mid(before.size()), QStringLiteral("$ sleep 2; touch ran\n") + runtime.interruption() +
                                                       QLatin1Char('\n') + CommandRuntime::startedMarker());
    EXPECT_EQ(runCommand(runtime, QStringLiteral("echo after")), QStringLiteral("$ echo after\nafter\n"));
    EXPECT_TRUE(runtime.interruption().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// The command socket's folder is made in the runtime folder, else in the
// temporary one, wherever a socket path fits; it goes with its shell.
TEST_F(CommandRuntimeTest, TheCommandSocketFindsAFolderAndGoesWithItsShell) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray missing = QFile::encodeName(QDir(folder()).filePath(QStringLiteral("no-such-folder")));
    const QByteArray deep = QFile::encodeName(QDir(folder()).filePath(QString(120, QLatin1Char('d'))));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(deep)));
    for (const QByteArray& runtimeFolder : {saved, missing, deep, QByteArray("relative"), QByteArray()}) {
        SCOPED_TRACE(runtimeFolder.toStdString());
        qputenv("XDG_RUNTIME_DIR", runtimeFolder);
        QString socketFolder;
        {
            CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
            EXPECT_EQ(runCommand(runtime, QStringLiteral("echo hi")).section(QLatin1Char('\n'), 1),
                      QStringLiteral("$ echo hi\nhi\n"));
            const QString socket = commandSocketOfThisProcess();
            socketFolder = QFileInfo(socket).path();
            ASSERT_FALSE(socket.isEmpty());
            EXPECT_FALSE(runtime.process()->arguments().join(QLatin1Char(' ')).contains(socket))
                << "the shell's arguments name the socket";
            EXPECT_TRUE(QFileInfo(socketFolder).isDir());
            EXPECT_EQ(QFile(socketFolder).permissions() & 0x0077, 0) << "the folder is private";
            if (runtimeFolder == saved && saved.startsWith('/')) {
                EXPECT_TRUE(socketFolder.startsWith(QFile::decodeName(saved)));
            }
        }
        EXPECT_FALSE(QFileInfo::exists(socketFolder)) << "outlived its shell";
    }
    qputenv("XDG_RUNTIME_DIR", saved);
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
}

TEST_F(CommandRuntimeTest, StandardErrorWrittenBeforeTheEndIsAlwaysInTheAnswer) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    runtime.start();
    int missing = 0;
    for (int i = 0; i < 100; ++i) {
        const QString command = i % 2 ? QStringLiteral("ls no-such-file-%1").arg(i) : QStringLiteral("print -u2 oops-%1").arg(i);
        const QString added = runCommand(runtime, command);
        const QString expected = i % 2 ? QStringLiteral("no-such-file-%1").arg(i) : QStringLiteral("oops-%1").arg(i);
        if (!added.contains(expected))
            ++missing;
    }
    EXPECT_EQ(missing, 0) << "answers without the standard error their command wrote";
}

TEST_F(CommandRuntimeTest, AShellWhoseFolderIsGoneStartsAtHomeAndSaysSo) {
    const QString gone = QDir(folder()).filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(gone));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    const QString home = QDir::homePath();
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(gone));
    QList<QUrl> reported;
    runtime.setOnDirectoryChange([&](const QUrl& url) { reported.push_back(url); });
    EXPECT_EQ(runCommand(runtime, QStringLiteral("pwd")),
              CommandRuntime::missingFolderMessage(gone) + QLatin1Char('\n') + home + QStringLiteral("\n$ pwd\n") + home +
                  QLatin1Char('\n'));
    EXPECT_EQ(runtime.cwd(), QUrl::fromLocalFile(home));
    EXPECT_EQ(reported.value(0), QUrl::fromLocalFile(home));
}

// A folder whose name is not UTF-8 is kept by its bytes: the shell starts in
// it, reports it, and starts in it again, and the transcript shows its name
// with the replacement mark.
TEST_F(CommandRuntimeTest, AShellStartsAndStartsAgainInAFolderWhoseNameIsNotUtf8) {
    const QByteArray raw = QFile::encodeName(folder()) + "/caf\xE9";
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    const QString held = pathFromSystem(raw);
    {
        CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(held));
        EXPECT_EQ(runCommand(runtime, QStringLiteral("pwd")),
                  readablePath(held) + QStringLiteral("\n$ pwd\n") + readablePath(held) + QLatin1Char('\n'));
        EXPECT_EQ(runtime.cwd(), QUrl::fromLocalFile(held));
    }
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    runCommand(runtime, QStringLiteral("cd $'caf\\351'"));
    EXPECT_EQ(runtime.cwd(), QUrl::fromLocalFile(held));
    runtime.restart();
    EXPECT_EQ(runCommand(runtime, QStringLiteral("pwd")).section(QLatin1Char('\n'), -2),
              readablePath(held) + QLatin1Char('\n'));
    EXPECT_EQ(runtime.cwd(), QUrl::fromLocalFile(held));
    EXPECT_FALSE(runtime.output().contains(CommandRuntime::missingFolderMessage(held)));
    ::rmdir(raw.constData());
}

TEST_F(CommandRuntimeTest, AShellThatCannotStartTakesNoCommand) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    runtime.setProgram(QDir(folder()).filePath(QStringLiteral("no-such-shell")));
    EXPECT_EQ(runtime.run(QStringLiteral("echo hi")), CommandRuntime::RunResult::NoShell);
    EXPECT_FALSE(runtime.isBusy());
    EXPECT_FALSE(runtime.hasProcess());
    EXPECT_TRUE(runtime.output().startsWith(QStringLiteral("The shell couldn’t be started: "))) << runtime.output().toStdString();
    EXPECT_FALSE(runtime.output().contains(QStringLiteral("echo hi")));
}

// What a command does to its shell, or what its folder is called, never
// leaves the tab busy or records another folder.
TEST_F(CommandRuntimeTest, UserFunctionsAliasesRedirectionsAndLineFeedsKeepTheShellWorking) {
    const QString startup = QDir(folder()).filePath(QStringLiteral("startup"));
    ASSERT_TRUE(QDir().mkpath(startup));
    {
        QFile zshenv(QDir(startup).filePath(QStringLiteral(".zshenv")));
        ASSERT_TRUE(zshenv.open(QIODevice::WriteOnly));
        zshenv.write("alias read=false eval=false unsetopt=false trap=false zsocket=false zmodload=false exec=false\n");
    }
    const QByteArray savedZdotdir = qgetenv("ZDOTDIR");
    qputenv("ZDOTDIR", QFile::encodeName(startup));
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    runtime.start();
    qputenv("ZDOTDIR", savedZdotdir);
    if (savedZdotdir.isNull())
        qunsetenv("ZDOTDIR");

    const QString lineFeed = QDir(folder()).filePath(QStringLiteral("new\nline"));
    struct Case {
        const char* command;
        QString folder;
    };
    const Case cases[] = {
        {"printf() { echo fake; }; print() { echo fake; }; command mkdir -p sub", folder()},
        {"cd sub", QDir(folder()).filePath(QStringLiteral("sub"))},
        {"exec >/dev/null", QDir(folder()).filePath(QStringLiteral("sub"))},
        {"cd ..", folder()},
        {"function read { return 1; }; function eval { return 1; }; function trap { return 1; }; "
         "function zsocket { return 1; }; cd sub",
         QDir(folder()).filePath(QStringLiteral("sub"))},
        {"cd ..", folder()},
        {"mkdir $'new\\nline' && cd $'new\\nline'", lineFeed},
        {"exec 3>&- 4<&- 0<&-; cd ..", folder()},
        // The folder is the shell's own: one removed under it keeps its name,
        // and one really named like a removed one keeps all of it.
        {"mkdir gone && cd gone && rmdir ../gone", QDir(folder()).filePath(QStringLiteral("gone"))},
        {"cd .. && mkdir 'kept (deleted)' && cd 'kept (deleted)'",
         QDir(folder()).filePath(QStringLiteral("kept (deleted)"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(runtime.run(QString::fromUtf8(c.command)), CommandRuntime::RunResult::Sent);
        EXPECT_TRUE(waitForIdle(runtime));
        EXPECT_FALSE(runtime.isBusy());
        EXPECT_EQ(runtime.cwd(), QUrl::fromLocalFile(c.folder));
    }
}

TEST_F(CommandRuntimeTest, OutputArrivesOncePerChunkAndEndlessOutputStaysBounded) {
    CommandRuntime offline(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    QSignalSpy changes(&offline, &CommandRuntime::outputChanged);
    QByteArray lines;
    for (int i = 1; i <= 1000; ++i)
        lines += QByteArray::number(i) + '\n';
    offline.handleStdout(lines + "partial");
    EXPECT_EQ(changes.size(), 1) << "one change for a chunk of a thousand lines";
    EXPECT_EQ(offline.output(), QString::fromLatin1(lines));
    EXPECT_EQ(offline.pending(), QStringLiteral("partial"));

    // cat /dev/zero: no line feed ever. Neither the unshown line nor the
    // transcript grows past its cap while it runs, and Stop ends it.
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    ASSERT_EQ(runtime.run(QStringLiteral("cat /dev/zero")), CommandRuntime::RunResult::Sent);
    QSignalSpy output(&runtime, &CommandRuntime::outputChanged);
    qsizetype largestPending = 0;
    qsizetype largestOutput = 0;
    QObject::connect(&runtime, &CommandRuntime::outputChanged, &runtime, [&] {
        largestPending = std::max(largestPending, runtime.pending().size());
        largestOutput = std::max(largestOutput, runtime.outputLength());
    });
    while (runtime.appendedTotal() < 4'000'000)
        ASSERT_TRUE(output.wait(30'000));
    EXPECT_LE(largestPending, CommandRuntime::kPendingCap);
    EXPECT_LE(largestOutput, CommandRuntime::kOutputCapLimit);
    const qint64 pid = runtime.process()->processId();
    runtime.stop();
    EXPECT_FALSE(runtime.isBusy());
    EXPECT_TRUE(processEnds(pid_t(pid)));
}

// A command that writes as fast as the pipe takes it: its output goes in a
// few times a second however fast it comes (each read used to cost a count of
// the whole transcript), what waits is dropped past what the cap could keep,
// and the transcript ends with the command's last lines, whole and in order.
TEST_F(CommandRuntimeTest, AFloodOfOutputGoesInAtAPaceAndEndsWithItsLastLinesWhole) {
    struct Case {
        const char* command;
        QString (*line)(int number);
        int last;
    };
    const Case cases[] = {
        {"seq 1 8000000", [](int n) { return QString::number(n); }, 8'000'000},
        // Characters of two, three and four bytes, so the drops fall inside them.
        {"for i in {1..600000}; do print -r -- \"$i é€😀\"; done",
         [](int n) { return QString::number(n) + QStringLiteral(" é€😀"); }, 600'000},
    };
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    runtime.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        int changes = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&runtime, &CommandRuntime::outputChanged, &runtime, [&] { ++changes; });
        const qint64 before = runtime.appendedTotal();
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(runtime.run(QString::fromUtf8(c.command)), CommandRuntime::RunResult::Sent);
        ASSERT_TRUE(waitForIdle(runtime));
        const qint64 elapsed = clock.elapsed();
        QObject::disconnect(counting);
        EXPECT_LE(changes, elapsed / CommandRuntime::kShowEveryMs + 10) << changes << " changes in " << elapsed << " ms";

        const QString& output = runtime.output();
        EXPECT_EQ(runtime.outputLength(), graphemeClusterCount(output));
        EXPECT_GE(runtime.outputLength(), CommandRuntime::kOutputKeptAfterCut);
        EXPECT_LE(runtime.outputLength(), CommandRuntime::kOutputCapLimit);
        // A reader that noted the count before finds the whole transcript its command's.
        EXPECT_GE(runtime.appendedTotal() - before, output.size());
        EXPECT_FALSE(output.contains(QChar(0xFFFD)));
        QStringList lines = output.split(QLatin1Char('\n'));
        ASSERT_GT(lines.size(), 1000);
        EXPECT_TRUE(lines.takeLast().isEmpty());
        lines.removeFirst();  // where the cap cut, inside a line
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const int number = c.last - int(lines.size() - 1 - i);
            ASSERT_EQ(lines[i], c.line(number)) << "line " << i << " of " << lines.size();
        }
    }
}

// Read while some was shown a moment ago, output waits and goes in as it
// came: both streams in their order, a line split over reads whole. Of a flood
// only the end the transcript could keep is kept, starting at a character.
TEST_F(CommandRuntimeTest, WaitingOutputGoesInAsItCameAndOfAFloodOnlyTheEndIsKept) {
    CommandRuntime offline(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    QSignalSpy changes(&offline, &CommandRuntime::outputChanged);
    offline.receive(QProcess::StandardOutput, "first\n");
    EXPECT_EQ(offline.output(), QStringLiteral("first\n")) << "shown at once after a quiet moment";
    offline.receive(QProcess::StandardOutput, "out ");
    offline.receive(QProcess::StandardError, "warning\n");
    offline.receive(QProcess::StandardOutput, "line\n");
    EXPECT_EQ(offline.output(), QStringLiteral("first\n"));
    ASSERT_TRUE(changes.wait(30'000));
    EXPECT_EQ(offline.output(), QStringLiteral("first\nwarning\nout line\n"));

    const auto line = [](int n) { return QStringLiteral("%1 é€😀").arg(n); };
    QByteArray flood;
    int last = 0;
    while (flood.size() < 3 * CommandRuntime::kWaitingBytesKept)
        flood += (line(++last) + QLatin1Char('\n')).toUtf8();
    // Pieces that end inside characters.
    for (qsizetype at = 0; at < flood.size(); at += 65'521)
        offline.receive(QProcess::StandardOutput, flood.mid(at, 65'521));
    offline.stop();
    const QString& output = offline.output();
    EXPECT_EQ(offline.appendedTotal() - offline.cutTotal(), output.size());
    EXPECT_EQ(offline.outputLength(), graphemeClusterCount(output));
    EXPECT_LE(offline.outputLength(), CommandRuntime::kOutputCapLimit);
    EXPECT_FALSE(output.contains(QChar(0xFFFD)));
    EXPECT_FALSE(output.contains(QStringLiteral("first")));
    QStringList lines = output.split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 1000);
    EXPECT_TRUE(lines.takeLast().isEmpty());
    lines.removeFirst();
    for (qsizetype i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], line(last - int(lines.size() - 1 - i))) << "line " << i << " of " << lines.size();
}

}  // namespace
}  // namespace orvel

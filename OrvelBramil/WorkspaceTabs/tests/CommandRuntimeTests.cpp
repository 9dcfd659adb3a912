#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"

#include "ManualScheduler.h"
#include "ShellTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <poll.h>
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
    EXPECT_FALSE(runtime.output().contains(CommandRuntime::completionPrefix()));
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

TEST_F(CommandRuntimeTest, CharacterSplitAcrossReadsArrivesIntact) {
    CommandRuntime runtime(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    // The shell itself pauses between the two halves of "é", so they come in
    // two reads.
    const QString added = runCommand(runtime, QStringLiteral("printf '\\303'; sleep 0.3; printf '\\251\\n'"));
    EXPECT_TRUE(added.endsWith(QStringLiteral("é\n"))) << added.toStdString();
    EXPECT_FALSE(added.contains(QChar(0xFFFD)));

    // The same split fed directly, without a shell.
    CommandRuntime offline(QUuid::createUuid(), QUrl::fromLocalFile(folder()));
    offline.handleStdout(QByteArray("caf\xC3"));
    offline.handleStdout(QByteArray("\xA9\n"));
    EXPECT_EQ(offline.output(), QStringLiteral("café\n"));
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

// Blocks until the process is gone, through a pidfd (no polling loop).
bool processEnds(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, 60'000);
    ::close(fd);
    return ready == 1;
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

}  // namespace
}  // namespace orvel

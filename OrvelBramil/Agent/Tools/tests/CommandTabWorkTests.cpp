// The command tools on a workspace command tab whose shell is the real zsh.
#include "../../../Workspace/tests/TestDoubles.h"
#include "../../../WorkspaceTabs/tests/ShellTestSupport.h"

#include "OrvelBramil/Foundation/GraphemeText.h"
#include "OrvelBramil/Agent/Tools/CommandToolWork.h"
#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// A generous limit so that a hang fails instead of blocking the suite.
constexpr int waitMs = 60'000;

// Most expected answers are built as objects and put through the same encoder, which spares
// escaping the folder paths by hand.
std::string text(const QJsonObject& object) { return encodeJson(object).toStdString(); }

// Gives each test its own home, folder and store, with one command tab that starts in that folder.
// The member order matters: members are destroyed in reverse, so the store goes before the folder
// and the home its tabs use.
class CommandTabWorkTest : public ::testing::Test {
protected:
    ScopedHome home;
    QTemporaryDir folder;
    StoreHarness store;
    WorkspaceTab tab;

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        tab = makeTab(WorkspaceTab::Kind::command, QStringLiteral("shell"));
        tab.cwd = folder.path();
        store->addTab(tab);
    }

    QString id() const { return uuidText(tab.id); }

    // Starts the command; the answer lands in `result` when the tool gives it.
    void start(const QString& command, std::optional<QJsonObject>& result, const QString& tabId = {}) {
        // Cleared first, so that a test can check right after start() whether the tool answered at
        // once. An empty `tabId` means the fixture's own tab.
        result.reset();
        commandtools::runCommand(*store, tabId.isEmpty() ? id() : tabId, command,
                                 [&result](QJsonObject value) { result = std::move(value); });
    }

    // For commands that end by themselves: turns the event loop until the answer has come. After a
    // timeout the expectation names the command, and an empty object is returned.
    QJsonObject run(const QString& command) {
        std::optional<QJsonObject> result;
        start(command, result);
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, waitMs)) << command.toStdString();
        return result.value_or(QJsonObject{});
    }

    // A command that blocks reading a FIFO until release() writes to it.
    QString blockingCommand() {
        // The command names the FIFO by its bare name, which works because the tab's shell starts
        // in `folder`. The name is fixed, so a test can call this once: mkfifo fails when the file
        // already exists.
        const QString fifo = folder.filePath(QStringLiteral("gate"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        return QStringLiteral("cat gate");
    }
    // The shell gets its command line only while the event loop runs, so the
    // FIFO is opened without blocking, once the command has it open.
    void release(const QByteArray& line) {
        const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("gate")));
        int fd = -1;
        // Opening a FIFO for writing with O_NONBLOCK fails while nobody has it open for reading,
        // so a failed try only means that cat has not got there yet. qWaitFor turns the event loop
        // between the tries, and that is what lets the command line reach the shell.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK)) >= 0; }, waitMs));
        // A short line fits into the FIFO whole. Closing the only writer afterwards gives cat its
        // end of file, so that the command ends.
        ASSERT_EQ(::write(fd, line.constData(), size_t(line.size())), line.size());
        ::close(fd);
    }
};

TEST_F(CommandTabWorkTest, ListingAPreparedFolderAnswersItsEchoAndItsNames) {
    writeFile(folder.filePath(QStringLiteral("alpha.txt")), "a");
    writeFile(folder.filePath(QStringLiteral("beta.md")), "b");
    // The folder holds nothing but these two files, so the whole answer can be compared, echo
    // included.
    const QJsonObject result = run(QStringLiteral("ls"));
    EXPECT_EQ(text(result), text({{"cwd", folder.path()},
                                  {"ok", true},
                                  {"output", QStringLiteral("$ ls\nalpha.txt\nbeta.md\n")},
                                  {"tabId", id()}}));

    // Blank commands send nothing and answer at once.
    std::optional<QJsonObject> blank;
    // No wait before the check: the answer must already be there when start() returns.
    start(QStringLiteral(" \t\n"), blank);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->value("ok"), QJsonValue(true));
    EXPECT_EQ(blank->value("output"), QJsonValue(QString()));
}

TEST_F(CommandTabWorkTest, AChangeOfFolderShowsInTheAnswerAndLaterReads) {
    // The answer repeats the id as it was sent, so the lower-case form must come back.
    const QString lower = id().toLower();
    std::optional<QJsonObject> result;
    start(QStringLiteral("cd /tmp"), result, lower);
    // cd prints nothing, so the output is the echo alone, while "cwd" is already the new folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, waitMs));
    EXPECT_EQ(text(*result), text({{"cwd", "/tmp"}, {"ok", true}, {"output", "$ cd /tmp\n"}, {"tabId", lower}}));

    // Both commands run in the same shell, so the folder set by the first still holds for the
    // second.
    EXPECT_EQ(run(QStringLiteral("pwd")).value("output").toString(), QStringLiteral("$ pwd\n/tmp\n"));
    const QJsonObject read = commandtools::readCommand(*store, id());
    EXPECT_EQ(read.value("cwd").toString(), QStringLiteral("/tmp"));
    EXPECT_EQ(read.value("isBusy"), QJsonValue(false));
    // readCommand shows the tab's text rather than one command's part of it, so only the end is
    // compared.
    EXPECT_TRUE(read.value("output").toString().endsWith(QStringLiteral("$ pwd\n/tmp\n")))
        << read.value("output").toString().toStdString();
}

TEST_F(CommandTabWorkTest, LongOutputAnswersItsLast8000GraphemeClusters) {
    // 20,000 times "e" with a combining acute accent: two UTF-16 units, one character.
    const QJsonObject result = run(QStringLiteral("printf 'e\\xcc\\x81%.0s' {1..20000}"));
    const QString output = result.value("output").toString();
    const QString accented = QStringLiteral("e\u0301");
    EXPECT_EQ(graphemeClusterCount(output), 8000);
    // The newline that ends the output counts as a character too, which leaves room for 7,999
    // letters. In UTF-16 units that is 2 × 7,999 + 1 = 15,999, so a tail counted in units would
    // have kept only about half as many letters.
    EXPECT_EQ(output, accented.repeated(7999) + QLatin1Char('\n')) << output.left(40).toStdString();
    EXPECT_EQ(result.value("ok"), QJsonValue(true));
}

TEST_F(CommandTabWorkTest, OutputOfACommandSurvivesTheTranscriptCut) {
    // Bring the transcript close to its cap, so this command's output makes it cut.
    CommandRuntime& runtime = store->runtimes().commandRuntime(tab);
    // Filler put straight into the transcript leaves room for at most 100 more units. The 300
    // letters of the command alone go past the cap.
    runtime.appendOutput(QString(CommandRuntime::kOutputCapLimit - 100, QLatin1Char('o')));
    const QJsonObject result = run(QStringLiteral("printf 'n%.0s' {1..300}"));
    // Shows that a cut took place: uncut, the transcript would be at least 200 units over the cap.
    ASSERT_LT(runtime.outputLength(), CommandRuntime::kOutputCapLimit);
    EXPECT_EQ(result.value("output").toString(),
              QStringLiteral("$ printf 'n%.0s' {1..300}\n") + QString(300, QLatin1Char('n')) + QLatin1Char('\n'));
}

TEST_F(CommandTabWorkTest, ABusyShellSendsNothingAndTheEarlierCommandStillAnswers) {
    std::optional<QJsonObject> first;
    // cat blocks on the FIFO, so the shell stays busy until release().
    start(blockingCommand(), first);
    ASSERT_FALSE(first);

    std::optional<QJsonObject> second;
    start(QStringLiteral("echo second"), second);
    ASSERT_TRUE(second) << "a busy shell answers at once";
    EXPECT_EQ(second->value("ok"), QJsonValue(false));
    EXPECT_EQ(second->value("sent"), QJsonValue(false));
    EXPECT_EQ(second->value("output"), QJsonValue(QString()));
    EXPECT_TRUE(second->value("error").isString());
    EXPECT_EQ(commandtools::readCommand(*store, id()).value("isBusy"), QJsonValue(true));

    // The refused command must not disturb the first one, whose answer holds only its own echo and
    // line.
    release("released\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, waitMs));
    EXPECT_EQ(first->value("ok"), QJsonValue(true));
    EXPECT_EQ(first->value("output").toString(), QStringLiteral("$ cat gate\nreleased\n"));
    EXPECT_FALSE(store->runtimes().existingCommandRuntime(tab.id)->output().contains(QStringLiteral("echo second")));
}

TEST_F(CommandTabWorkTest, ClosedAndUnknownTabsAnswerFailures) {
    std::optional<QJsonObject> running;
    start(blockingCommand(), running);
    ASSERT_FALSE(running);
    // The command is still blocked on its FIFO, which nobody writes to in this test, so only the
    // closing can end the wait.
    store->closeTab(tab.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.has_value(); }, waitMs))
        << "closing the tab ends the wait";
    EXPECT_EQ(running->value("ok"), QJsonValue(false));
    // The answer still names the folder, although its tab has gone.
    EXPECT_EQ(running->value("cwd").toString(), folder.path());
    EXPECT_TRUE(running->value("error").isString()) << text(*running);

    const WorkspaceTab explorer = makeTab(WorkspaceTab::Kind::explorer, QStringLiteral("files"));
    store->addTab(explorer);
    const QString unknown = R"({"error":"Unknown command tab."})";
    // A closed tab, a tab of another kind and a text that is no UUID are all answered alike, and
    // without a wait.
    for (const QString& tabId : {id(), uuidText(explorer.id), QStringLiteral("not-a-uuid")}) {
        std::optional<QJsonObject> result;
        start(QStringLiteral("ls"), result, tabId);
        ASSERT_TRUE(result) << tabId.toStdString();
        EXPECT_EQ(text(*result), unknown.toStdString()) << tabId.toStdString();
        EXPECT_EQ(text(commandtools::readCommand(*store, tabId)), unknown.toStdString()) << tabId.toStdString();
    }
    // Asking about the closed tab must not bring a runtime back for it.
    EXPECT_FALSE(store->runtimes().existingCommandRuntime(tab.id));
}

TEST_F(CommandTabWorkTest, AShellThatCannotStartAnswersAFailure) {
    CommandRuntime& runtime = store->runtimes().commandRuntime(tab);
    runtime.setProgram(folder.filePath(QStringLiteral("no-such-shell")));
    // Ends any shell the runtime may already have, so that the next command has to start the
    // program set above.
    runtime.stop();
    const QJsonObject result = run(QStringLiteral("echo hi"));
    EXPECT_EQ(result.value("ok"), QJsonValue(false)) << text(result);
    EXPECT_EQ(result.value("sent"), QJsonValue(false));
    EXPECT_EQ(result.value("error").toString(), QStringLiteral("The shell could not be started, so this command was not run."));
    // Only the start is compared; what follows the colon is the reason, which depends on the
    // system.
    EXPECT_TRUE(result.value("output").toString().startsWith(QStringLiteral("The shell couldn’t be started: ")))
        << text(result);
}

// A process the shell's commands left behind took the connection the loop
// waits on: the command is answered as not run, with the sentence, and the
// tab's next command runs in a new shell.
TEST_F(CommandTabWorkTest, AShellWhoseCommandsAnotherProcessReadsAnswersAFailure) {
    // The first part defines a handler for USR1 that copies the shell's descriptor 4 to 7 and
    // leaves a background loop reading lines from the copy. The second part, also in the
    // background, looks through the shell's open descriptors until one is a socket and then sends
    // the signal. This lets the copy be made after the command itself has been sent.
    run(QStringLiteral(R"(TRAPUSR1() { exec 7<&4; { while IFS= read -r -u 7 l; do print -r -- "stolen: $l"; done } &!; )"
                       R"(print -r -- reader${:-=}ready; }; )"
                       R"({ until s=(/proc/$$/fd/*(N-=)); (( $#s )); do sleep 0.05; done; kill -USR1 $$ } &!)"));
    CommandRuntime& runtime = store->runtimes().commandRuntime(tab);
    // The command spells the text as reader${:-=}ready, which becomes "reader=ready" only when zsh
    // expands it. The echoed command line therefore cannot satisfy this wait; only the handler's
    // own print can.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime.output().contains(QStringLiteral("reader=ready")); }, waitMs))
        << runtime.output().toStdString();

    const QJsonObject refused = run(QStringLiteral("echo never"));
    EXPECT_EQ(refused.value("ok"), QJsonValue(false)) << text(refused);
    EXPECT_EQ(refused.value("sent"), QJsonValue(false));
    EXPECT_EQ(refused.value("error").toString(), CommandRuntime::interceptedMessage());
    // There is no "$ echo never" in the output, since the command was not sent: only the sentence
    // and the marker of the new shell.
    EXPECT_EQ(refused.value("output").toString(),
              CommandRuntime::interceptedMessage() + QLatin1Char('\n') + CommandRuntime::startedMarker());

    const QJsonObject next = run(QStringLiteral("echo after"));
    EXPECT_EQ(next.value("ok"), QJsonValue(true)) << text(next);
    EXPECT_EQ(next.value("output").toString(), QStringLiteral("$ echo after\nafter\n"));
}

// A process outside the shell's tree (the test, through pidfd_getfd) kept a
// copy of the connection the command went on: the answer is a failure with
// the sentence, not a finished command.
TEST_F(CommandTabWorkTest, ACommandWhoseLineAnotherProcessCouldReadAnswersAFailure) {
    // A first command, so that the shell is running and has a process id and a connection to copy.
    run(QStringLiteral("true"));
    const int copy = test::copyOfShellSocket(pid_t(store->runtimes().commandRuntime(tab).process()->processId()));
    ASSERT_GE(copy, 0) << "no copy of the loop's connection";

    // Unlike the case above, this command does run: its echo and "ran" come first in the output,
    // then the sentence and the marker of the new shell. "ok" is false all the same, with the
    // message for a line that had already been sent.
    const QJsonObject result = run(QStringLiteral("echo ran"));
    ::close(copy);
    EXPECT_EQ(result.value("ok"), QJsonValue(false)) << text(result);
    EXPECT_EQ(result.value("error").toString(), CommandRuntime::interceptedAfterSendingMessage());
    // ToolOutcome must class the answer as failed too, although it carries the command's output.
    EXPECT_EQ(ToolOutcome::read(result).kind, ToolOutcome::Kind::Failed);
    EXPECT_EQ(result.value("output").toString(), QStringLiteral("$ echo ran\nran\n") +
                                                     CommandRuntime::interceptedAfterSendingMessage() +
                                                     QLatin1Char('\n') + CommandRuntime::startedMarker());
    // The copy is closed by now, and the tab takes commands again.
    EXPECT_EQ(run(QStringLiteral("echo after")).value("ok"), QJsonValue(true));
}

TEST_F(CommandTabWorkTest, ATabWhoseFolderWasRemovedRunsItsCommandsAtHome) {
    const QString gone = folder.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(gone));
    WorkspaceTab moved = makeTab(WorkspaceTab::Kind::command, QStringLiteral("gone"));
    moved.cwd = gone;
    store->addTab(moved);
    // Removed after the tab was added but before its first command, so the tab still names a
    // folder that is no longer there.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    std::optional<QJsonObject> result;
    // Called directly, because run() always uses the fixture's own tab.
    commandtools::runCommand(*store, uuidText(moved.id), QStringLiteral("pwd"),
                             [&result](QJsonObject value) { result = std::move(value); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, waitMs));
    EXPECT_EQ(result->value("ok"), QJsonValue(true)) << text(*result);
    EXPECT_EQ(result->value("cwd").toString(), QDir::homePath());
    EXPECT_EQ(result->value("output").toString(), QStringLiteral("$ pwd\n") + QDir::homePath() + QLatin1Char('\n'));
    // Read from the store, since `moved` is the test's own copy and still names the removed
    // folder.
    EXPECT_EQ(store->tab(moved.id)->cwd, QDir::homePath()) << "the tab follows the shell";
}

}  // namespace

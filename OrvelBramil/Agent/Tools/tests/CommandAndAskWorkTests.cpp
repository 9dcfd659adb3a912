/*
 * Checks how the command tools turn a shell's text into an answer, and how a question reaches the
 * person and the reply comes back. The command tests use a FakeShell in place of a process:
 * running a command echoes it and makes the shell busy, and finish() adds the printed text and
 * calls the stored waiter, upon which the tool answers. A test must therefore call finish() before
 * it looks for the answer of a command that was sent. The question tests go through a HumanGate
 * and turn the event loop to receive the reply.
 */
#include "OrvelBramil/Agent/Tools/AskQuestionWork.h"
#include "OrvelBramil/Agent/Tools/CommandToolWork.h"
#include "OrvelBramil/Conversation/HumanGate.h"
#include "OrvelBramil/Foundation/Json.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>

using namespace orvel;

namespace {

// Whole answers are compared as text, so that an extra key fails the test too.
std::string text(const QJsonObject& object) { return encodeJson(object).toStdString(); }

// A shell whose commands print what the test scripts, and that finishes when told.
class FakeShell : public CommandShell {
public:
    bool isBusy() const override { return busy; }
    QString output() const override { return out; }
    qint64 appendedTotal() const override { return total; }
    QString cwd() const override { return folder; }
    QString run(const QString& command) override {
        const QString line = command.trimmed();
        // A blank line or a busy shell leaves the text, the total and `sent` as they were, so
        // `sent` lists only the commands that were accepted.
        if (line.isEmpty() || busy)
            return {};
        sent.append(line);
        busy = true;
        append(QStringLiteral("$ ") + line + QLatin1Char('\n'));
        return {};
    }
    // Answers at once when idle, else keeps a single callback for finish(). The time limit is
    // ignored; a test plays a wait that ran out by calling finish() with `idle` false.
    void waitUntilIdle(int, std::function<void(bool)> done) override {
        if (!busy)
            return done(true);
        waiting = std::move(done);
    }

    // `total` counts each UTF-16 unit ever added and never goes down, while `out` is cut to its
    // last `keep` units once it is longer than `cap`. The difference between two totals therefore
    // still tells how much was printed in between after a cut.
    void append(const QString& text) {
        out += text;
        total += text.size();
        if (out.size() > cap)
            out = out.right(keep);
    }
    void finish(const QString& printed, bool idle = true) {
        append(printed);
        busy = !idle;
        // The member is emptied before the callback runs, so a callback that starts another wait
        // does not have its new waiter wiped.
        if (waiting)
            std::exchange(waiting, nullptr)(idle);
    }

    bool busy = false;
    QString out;
    qint64 total = 0;
    QString folder = QStringLiteral("/home/person");
    QStringList sent;
    std::function<void(bool)> waiting;
    qsizetype cap = 180000;
    qsizetype keep = 150000;
};

// Starts the command; `result` is filled when the tool answers.
void run(FakeShell& shell, const QString& command, std::optional<QJsonObject>& result) {
    // Cleared first, so that an earlier answer cannot pass for this command's.
    result.reset();
    commandtools::runCommand(shell, QStringLiteral("tab"), command, [&result](QJsonObject value) { result = value; });
}

TEST(CommandToolWork, ACommandAnswersItsOwnEchoAndOutputWhenItFinishes) {
    FakeShell shell;
    std::optional<QJsonObject> result;
    run(shell, QStringLiteral("  ls \n"), result);
    EXPECT_FALSE(result);
    // Changed while the command runs: the answer must give the folder the shell ends in.
    shell.folder = QStringLiteral("/tmp");
    shell.finish(QStringLiteral("a.txt\n"));
    ASSERT_TRUE(result);
    EXPECT_EQ(text(*result), R"({"cwd":"\/tmp","ok":true,"output":"$ ls\na.txt\n","tabId":"tab"})");

    // A blank command is answered without finish(), and `sent` still holds only "ls".
    run(shell, QStringLiteral("   "), result);
    ASSERT_TRUE(result);
    EXPECT_EQ(text(*result), R"({"cwd":"\/tmp","ok":true,"output":"","tabId":"tab"})");
    EXPECT_EQ(shell.sent, QStringList{QStringLiteral("ls")});
}

TEST(CommandToolWork, ABusyShellRunsNothingAndSaysSo) {
    FakeShell shell;
    std::optional<QJsonObject> first;
    std::optional<QJsonObject> result;
    run(shell, QStringLiteral("sleep 500"), first);
    // The first command has not finished, so this one must be answered at once and never reach
    // `sent`.
    run(shell, QStringLiteral("echo hi"), result);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value("ok"), QJsonValue(false));
    EXPECT_EQ(result->value("sent"), QJsonValue(false));
    EXPECT_TRUE(result->value("error").isString());
    EXPECT_EQ(shell.sent, QStringList{QStringLiteral("sleep 500")});
}

TEST(CommandToolWork, LongOutputKeepsTheLastCharactersEvenWhenTheShellTrimsItsText) {
    FakeShell shell;
    std::optional<QJsonObject> result;
    run(shell, QStringLiteral("print"), result);
    // 20,000 characters after the echo: the 8,000 y's fill the tail exactly, so the echo and every
    // x drop out.
    shell.finish(QString(12000, QLatin1Char('x')) + QString(8000, QLatin1Char('y')));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value("output").toString(), QString(8000, QLatin1Char('y')));

    // The runtime cuts its text to its last 150,000 while the command runs.
    FakeShell trimmed;
    // With the 7 units of "$ tail\n" the text is 179,997 long, still under the cap of 180,000.
    // "NEW\n" makes it 180,001, so it is cut to 150,000 and the place where the command began
    // moves. The answer must still be exactly the last 11 units.
    trimmed.append(QString(179990, QLatin1Char('o')));
    run(trimmed, QStringLiteral("tail"), result);
    trimmed.finish(QStringLiteral("NEW\n"));
    ASSERT_EQ(trimmed.out.size(), 150000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value("output").toString(), QStringLiteral("$ tail\nNEW\n"));

    run(trimmed, QStringLiteral("slow"), result);
    // The wait ends before the command does: the output so far is answered, with "ok" false, and
    // the shell stays busy.
    trimmed.finish(QStringLiteral("partial"), false);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value("ok"), QJsonValue(false));
    EXPECT_EQ(result->value("output").toString(), QStringLiteral("$ slow\npartial"));
    EXPECT_EQ(commandtools::readCommand(trimmed, QStringLiteral("tab")).value("isBusy"), QJsonValue(true));

    // A letter under 100,000 accents is one character: the answer still
    // carries no more than twice the tail's characters in code units.
    FakeShell accents;
    // 100,002 code units but only two characters, so a limit counted in characters alone would let
    // all of it through.
    const QString printed = QStringLiteral("a") + QString(100000, QChar(0x0301)) + QStringLiteral("\n");
    run(accents, QStringLiteral("print"), result);
    accents.finish(printed);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value("output").toString(), printed.right(2 * commandtools::outputTail));
}

// A command still running when the wait is over (a full-screen program such
// as vim waits for keys for ever) answers that it goes on, in words.
TEST(CommandToolWork, ACommandStillRunningAfterTheWaitSaysItGoesOn) {
    FakeShell shell;
    std::optional<QJsonObject> result;
    run(shell, QStringLiteral("vim notes.txt"), result);
    shell.finish(QStringLiteral("\x1b[?1049h"), false);
    ASSERT_TRUE(result);
    EXPECT_EQ(text(*result),
              R"({"cwd":"\/home\/person","isBusy":true,"note":"The command is still running after 120 seconds and goes )"
              R"(on in its tab. It may be waiting for input, as a full-screen program such as vim or a prompt does. The )"
              R"(tab runs no other command until it ends; readCommand shows its output and whether it still runs.",)"
              R"("ok":false,"output":"$ vim notes.txt\n\u001b[?1049h","tabId":"tab"})");
    EXPECT_FALSE(result->contains(QStringLiteral("error"))) << "a command that goes on has not failed";
}

QJsonArray questions(int count, int options) {
    QJsonArray list;
    for (int q = 0; q < count; ++q) {
        QJsonArray choices;
        for (int o = 0; o < options; ++o)
            choices.append(QJsonObject{{"label", QStringLiteral("option %1").arg(o)}});
        list.append(QJsonObject{{"question", QStringLiteral("question %1").arg(q)}, {"options", choices}});
    }
    return list;
}

TEST(AskQuestionWork, ShowsAtMostFourQuestionsOfSixOptionsAndAnswersTheTrimmedReply) {
    HumanGate gate;
    std::optional<ChatToolPart> shown;
    std::optional<QString> result;
    // One question and two options over the limits, so the cuts show as 4 and 6.
    asktool::ask(gate, QStringLiteral("call-1"), questions(5, 8), [&](const ChatToolPart& part) { shown = part; },
                 [&](const QString& value) { result = value; });
    ASSERT_TRUE(shown && shown->question);
    EXPECT_EQ(shown->type, QStringLiteral("tool-ask_question"));
    EXPECT_EQ(shown->state, ChatToolState::ApprovalRequested);
    EXPECT_FALSE(shown->inputJSON);
    EXPECT_EQ(shown->question->questions.size(), 4);
    EXPECT_EQ(shown->question->questions.first().options.size(), 6);
    ASSERT_TRUE(gate.question());

    gate.answer(QStringLiteral("  yes\n"));
    // The reply comes through the event loop, which gets at most three turns.
    for (int i = 0; i < 3 && !result; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(result);
    EXPECT_EQ(parseJson(result->toUtf8())->toObject(),
              (QJsonObject{{"status", "answered"}, {"answer", "yes"}}));

    result.reset();
    // Works without a function to show the part. An interrupt then ends the question with a status
    // and no "answer" key.
    asktool::ask(gate, QStringLiteral("call-2"), questions(1, 2), {}, [&](const QString& value) { result = value; });
    gate.interrupt();
    for (int i = 0; i < 3 && !result; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, QStringLiteral(R"({"status":"interrupted"})"));
}

}  // namespace

// A reply the person saw stays in the thread, however its turn ends before
// the reply does: Stop, Quit (the app's own prompt), SIGTERM or SIGHUP (the
// application's own program in a child process) and kill -9. Each is
// followed by a fresh start over the same data folder, which shows the reply
// and sends it to the model with the next question.
#include "EndToEndFixture.h"

#include "OrvelBramil/ChatInterface/Views/ThreadNavigator.h"
#include "OrvelBramil/Conversation/ChatDrafts.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/Uuid.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <csignal>
#include <functional>

namespace orvel {
namespace {

using standin::spinUntil;
using test::describe;
using test::EndToEnd;

// Long enough that every ending below comes while the reply still streams:
// the stand-in waits between parts (see slowGateway).
QByteArray slowStoryScript() {
    QJsonArray parts{test::streamPart("stream-start", {{"warnings", QJsonArray()}}),
                     test::streamPart("text-start", {{"id", "t1"}})};
    for (int word = 0; word < 1500; ++word)
        parts.append(test::streamPart("text-delta", {{"id", "t1"}, {"delta", QStringLiteral("word%1 ").arg(word)}}));
    parts.append(test::streamPart("text-end", {{"id", "t1"}}));
    parts.append(test::finishPart("stop"));
    return QJsonDocument(QJsonObject{{"steps", QJsonArray{QJsonObject{{"parts", parts}}}}}).toJson(QJsonDocument::Compact);
}

QByteArray gatewayMode(int slowDeltaMs) {
    return QJsonDocument(QJsonObject{{"slowDeltaMs", slowDeltaMs}}).toJson(QJsonDocument::Compact);
}

QString textOf(const ChatMessage& message) { return message.text(); }

// The end note under the last assistant row of the transcript ("Stopped",
// "Cut off"), or an empty text.
QString lastEndNote(ChatColumn& column) {
    const QList<QLabel*> notes = column.transcript().findChildren<QLabel*>(QStringLiteral("endNote"));
    for (auto it = notes.crbegin(); it != notes.crend(); ++it) {
        if ((*it)->isVisibleTo(&column.transcript()))
            return (*it)->text();
    }
    return {};
}

// The texts of the assistant messages the gateway was sent in its last request.
QStringList assistantTextsSent(test::StandinProcess& standin) {
    const QJsonArray log = standin.get(QStringLiteral("/__test/gateway/log")).json().value("requests").toArray();
    QStringList texts;
    if (log.isEmpty())
        return texts;
    for (const QJsonValue& message : log.last().toObject().value("body").toObject().value("prompt").toArray()) {
        if (message.toObject().value("role").toString() != QLatin1String("assistant"))
            continue;
        for (const QJsonValue& content : message.toObject().value("content").toArray())
            texts << content.toObject().value("text").toString();
    }
    return texts;
}

class ReplyEndings : public EndToEnd {
protected:
    // The fresh start's thread shows the reply as the ending left it, and
    // its composer the unsent message `draft`; a follow-up question, typed
    // in place of that, reaches the model with the reply.
    void expectTheReplyAfterAFreshStart(const QString& replyText, const QString& note, const QString& draft = {}) {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        EXPECT_EQ(column().composer().draftField()->toPlainText(), draft);
        column().composer().draftField()->clear();
        const QList<ChatMessage>& messages = app->threads().messages();
        ASSERT_EQ(messages.size(), 2) << describe(messages).join(u'\n').toStdString();
        EXPECT_EQ(messages[0].text(), QStringLiteral("Tell me a long story"));
        EXPECT_EQ(messages[1].role, ChatRole::Assistant);
        EXPECT_EQ(textOf(messages[1]), replyText);
        ASSERT_TRUE(spinUntil([&] { return replyShown(replyText.trimmed()); })) << "the reply is not shown";
        EXPECT_EQ(lastEndNote(column()), note);

        ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/mode"), gatewayMode(0)).status, 200);
        ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("Go on")));
        ASSERT_NO_FATAL_FAILURE(expectTurnEndsWith(QStringLiteral("You said")));
        EXPECT_EQ(assistantTextsSent(standin), QStringList{replyText.trimmed()})
            << "the model is sent what it said before";
    }
};

struct InAppEnding {
    const char* name;
    std::function<void(ReplyEndings&)> end;
};

class InAppEndings : public ReplyEndings, public ::testing::WithParamInterface<InAppEnding> {};

TEST_P(InAppEndings, AReplyEndedMidStreamIsKeptAsShownAndMarkedStopped) {
    ASSERT_NO_FATAL_FAILURE(openSignedInWindow());
    ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/mode"), gatewayMode(40)).status, 200);
    ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/script"), slowStoryScript()).status, 200);
    ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("Tell me a long story")));
    ASSERT_TRUE(spinUntil([&] { return replyShown(QStringLiteral("word3 ")); })) << "the reply never streamed";
    ASSERT_TRUE(app->stream().isStreaming());

    // What the person sees at the moment the turn ends is what stays.
    const QString shown = app->stream().text();
    GetParam().end(*this);
    ASSERT_FALSE(app && app->stream().isStreaming());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("word0 word1 word2 word3 "))) << shown.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectTheReplyAfterAFreshStart(shown, QStringLiteral("Stopped")));
}

INSTANTIATE_TEST_SUITE_P(
    StopAndQuit, InAppEndings,
    ::testing::Values(
        InAppEnding{"Stop",
                    [](ReplyEndings& t) {
                        // The composer's button stops while a reply streams and nothing is typed.
                        t.column().composer().sendButton()->click();
                        EXPECT_TRUE(spinUntil([&] { return lastEndNote(t.column()) == QStringLiteral("Stopped"); }))
                            << "the stopped reply is not shown as stopped";
                    }},
        InAppEnding{"Quit",
                    [](ReplyEndings& t) {
                        // File > Quit asks while a reply is written; its Quit quits.
                        EXPECT_FALSE(t.app->requestQuit(t.window));
                        QMessageBox* prompt = t.app->quitPrompt();
                        ASSERT_NE(prompt, nullptr);
                        EXPECT_EQ(prompt->informativeText(),
                                  QStringLiteral("A reply is still being written. Quitting stops it."));
                        QAbstractButton* quit = nullptr;
                        for (QAbstractButton* button : prompt->buttons())
                            quit = button->text() == QStringLiteral("Quit") ? button : quit;
                        ASSERT_NE(quit, nullptr);
                        quit->click();
                        EXPECT_TRUE(spinUntil([&] { return t.quits == 1; }));
                    }}),
    [](const ::testing::TestParamInfo<InAppEnding>& info) { return std::string(info.param.name); });

// The messages of the one thread the child wrote, as the file holds them now.
QList<ChatMessage> childThread(QByteArray* bytes = nullptr) {
    QDir folder(threadsDirectory());
    const QStringList files = folder.entryList({QStringLiteral("*.jsonl")}, QDir::Files);
    if (files.size() != 1)
        return {};
    const QString path = folder.filePath(files.first());
    if (bytes) {
        QFile file(path);
        *bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    return ThreadStore::readThreadMessages(path);
}

// A turn ends with its thread: deleting the thread while its reply streams
// (from the row's menu and its prompt), or leaving it for another, stops the
// turn, and the thread shown next never shows the reply as its own. A
// deleted thread's file is not written again.
TEST_F(ReplyEndings, ATurnEndsWithItsThreadAndTheNextThreadNeverShowsItsReply) {
    ASSERT_NO_FATAL_FAILURE(openSignedInWindow());
    ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("First thread")));
    ASSERT_NO_FATAL_FAILURE(expectTurnEndsWith(QStringLiteral("You said")));
    const QUuid first = *app->threads().selection();
    const struct {
        const char* name;
        bool deleted;
    } endings[] = {{"the thread deleted", true}, {"another thread clicked", false}};
    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/mode"), gatewayMode(40)).status, 200);
        ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/script"), slowStoryScript()).status, 200);
        QTest::mouseClick(window->navigator()->createSlot(), Qt::LeftButton);
        ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("Tell me a long story")));
        ASSERT_TRUE(spinUntil([&] { return replyShown(QStringLiteral("word3 ")); })) << "the reply never streamed";
        const QUuid streaming = *app->threads().selection();
        if (e.deleted) {
            window->navigator()->askToDelete(streaming);
            auto* prompt = window->navigator()->findChild<QMessageBox*>(QStringLiteral("deleteThreadPrompt"));
            ASSERT_NE(prompt, nullptr);
            for (QAbstractButton* button : prompt->buttons()) {
                if (button->text() == QStringLiteral("Delete"))
                    button->click();
            }
        } else {
            QTest::mouseClick(window->navigator()->rowFor(first), Qt::LeftButton);
        }
        ASSERT_TRUE(spinUntil([&] { return !app->threads().isLoadingMessages(); }));
        ASSERT_EQ(app->threads().selection(), std::optional(first)) << "the newest thread left comes next";
        EXPECT_FALSE(app->stream().isStreaming()) << "the turn goes on without its thread";
        EXPECT_FALSE(replyShown(QStringLiteral("word3 "))) << "the next thread shows the reply as its own";
        EXPECT_EQ(app->threads().messages().size(), 2);
        app->threads().finishWrites();
        EXPECT_EQ(QFileInfo::exists(threadFileURL(streaming)), !e.deleted);
    }
}

// An unsent message belongs to its thread and outlives a thread switch, the
// quit by Ctrl+Q and the fresh start after it: typed with real keys, with
// threads switched by clicks in the navigator.
TEST_F(ReplyEndings, AnUnsentMessageOutlivesAThreadSwitchCtrlQAndAFreshStart) {
    ASSERT_NO_FATAL_FAILURE(openSignedInWindow());
    ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("First thread")));
    ASSERT_NO_FATAL_FAILURE(expectTurnEndsWith(QStringLiteral("You said")));
    const QUuid thread = *app->threads().selection();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QPlainTextEdit* field = column().composer().draftField();
    const auto click = [&](QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !app->threads().isLoadingMessages(); }));
    };
    const auto type = [&](const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    };

    type(QStringLiteral("long careful draft"));
    ASSERT_NO_FATAL_FAILURE(click(window->navigator()->createSlot()));
    EXPECT_EQ(field->toPlainText(), QString());
    type(QStringLiteral("a new idea"));
    ASSERT_NO_FATAL_FAILURE(click(window->navigator()->rowFor(thread)));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("long careful draft")) << "the thread's draft is shown again";
    type(QStringLiteral(", checked"));

    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return quits == 1; })) << "Ctrl+Q did not quit";

    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_EQ(app->threads().selection(), std::optional(thread));
    field = column().composer().draftField();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("long careful draft, checked"));
    ASSERT_NO_FATAL_FAILURE(click(window->navigator()->createSlot()));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("a new idea"));
}

struct SignalEnding {
    const char* name;
    int signal;
};

class EndedFromOutside : public ReplyEndings, public ::testing::WithParamInterface<SignalEnding> {};

// SIGTERM and SIGHUP are a quit: the reply as it stood, the pending draft
// of a text tab and the unsent message in the composer are written, without
// asking. kill -9 leaves what the paced writes put on disk: the reply up to
// its last growth line, shown as cut off, and the unsent message as it was
// at most about a second before.
TEST_P(EndedFromOutside, TheReplyAndTheDraftAreKeptAsFarAsTheEndingAllows) {
    const SignalEnding& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(signUpOnly());
    ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/mode"), gatewayMode(40)).status, 200);
    ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/script"), slowStoryScript()).status, 200);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OB_TEST_MESSAGE"), QStringLiteral("Tell me a long story"));
    environment.insert(QStringLiteral("OB_TEST_DRAFT_EDITS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("OB_TEST_CHAT_DRAFT_EDITS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(OB_APP_UNDER_SIGNALS), {});
    ASSERT_TRUE(child.waitForStarted(30000));

    // The reply has reached the file as it streams: its first words, and
    // for kill -9 also a line of what it added a second later.
    QByteArray bytes;
    const bool streamedToFile = spinUntil(
        [&] {
            const QList<ChatMessage> messages = childThread(&bytes);
            const bool reply = messages.size() == 2 && textOf(messages[1]).startsWith(QStringLiteral("word0"));
            return reply && (c.signal != SIGKILL || bytes.contains("{\"extends\":"));
        },
        60000);
    const QList<ChatMessage> beforeSignal = childThread();
    ::kill(pid_t(child.processId()), c.signal);
    ASSERT_TRUE(child.waitForFinished(60000));
    const QList<QByteArray> printed = child.readAllStandardOutput().split('\n');
    ASSERT_TRUE(streamedToFile) << "the reply never reached the thread file: " << bytes.toStdString() << "\nthe child printed: "
                                << printed.join('\n').toStdString();
    ASSERT_EQ(beforeSignal.size(), 2);

    const QList<ChatMessage> after = childThread();
    ASSERT_EQ(after.size(), 2) << describe(after).join(u'\n').toStdString();
    const ChatMessage& reply = after[1];
    EXPECT_TRUE(textOf(reply).startsWith(textOf(beforeSignal[1]))) << "nothing the file held is lost";
    // The unsent message typed into the composer: its last edit after a
    // quit, and after kill -9 one the paced writes put on disk while the
    // typing went on.
    QStringList chatEdits;
    for (const QByteArray& line : printed) {
        if (line.startsWith("chat edit "))
            chatEdits << QString::fromUtf8(line);
    }
    ASSERT_FALSE(chatEdits.isEmpty()) << "the child never typed into the composer";
    const QString threadFile = QDir(threadsDirectory()).entryList({QStringLiteral("*.jsonl")}, QDir::Files).value(0);
    const std::optional<QUuid> thread = parseUuid(threadFile.chopped(6));
    ASSERT_TRUE(thread.has_value()) << threadFile.toStdString();
    QFile chatDraft(chatDraftURL(*thread));
    ASSERT_TRUE(chatDraft.open(QIODevice::ReadOnly)) << "no draft of the unsent message is on disk";
    const std::optional<ChatDraft> unsent = decodeChatDraft(chatDraft.readAll());
    ASSERT_TRUE(unsent.has_value());
    if (c.signal == SIGKILL) {
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        EXPECT_FALSE(reply.stopped);
        EXPECT_FALSE(reply.finishedAt.has_value());
        EXPECT_TRUE(isCutOff(reply));
        EXPECT_TRUE(chatEdits.contains(unsent->text)) << unsent->text.toStdString();
        ASSERT_NO_FATAL_FAILURE(expectTheReplyAfterAFreshStart(textOf(reply), QStringLiteral("Cut off"), unsent->text));
        return;
    }
    EXPECT_EQ(unsent->text, chatEdits.constLast());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(reply.stopped);
    EXPECT_TRUE(reply.finishedAt.has_value());
    // The draft holds the last edit the child made before it was ended.
    QString tab;
    QString lastEdit;
    for (const QByteArray& line : printed) {
        if (line.startsWith("tab "))
            tab = QString::fromUtf8(line.mid(4));
        else if (line.startsWith("edit "))
            lastEdit = QString::fromUtf8(line);
    }
    ASSERT_FALSE(tab.isEmpty());
    ASSERT_FALSE(lastEdit.isEmpty());
    QFile draft(draftsDirectory() + QLatin1Char('/') + tab + QStringLiteral(".txt"));
    ASSERT_TRUE(draft.open(QIODevice::ReadOnly)) << draft.fileName().toStdString();
    EXPECT_EQ(QString::fromUtf8(draft.readAll()), lastEdit);
    ASSERT_NO_FATAL_FAILURE(expectTheReplyAfterAFreshStart(textOf(reply), QStringLiteral("Stopped"), unsent->text));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedFromOutside,
                         ::testing::Values(SignalEnding{"SIGTERM", SIGTERM}, SignalEnding{"SIGHUP", SIGHUP},
                                           SignalEnding{"SIGKILL", SIGKILL}),
                         [](const ::testing::TestParamInfo<SignalEnding>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel

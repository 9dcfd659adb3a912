// The whole way through: the stand-in account service and gateway, a real
// sign-up, the application's main window, the chat column's composer, the
// gateway agent turn, a tool call that waits on the person, and the thread file.

#include "AppShellTestSupport.h"
#include "GatewayScript.h"

#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/AppShell/ShellWindow.h"
#include "OrvelBramil/ChatInterface/Views/AssistantMessageView.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"
#include "OrvelBramil/ChatInterface/Views/ThreadTranscript.h"
#include "OrvelBramil/ChatInterface/Views/ToolPartView.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "TestEnvironment.h"
#include "tools/standin/testing/StandinProcess.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace orvel {
namespace {

using standin::spinUntil;
using standin::StandinProcess;

ToolPartView* lastToolCard(ChatColumn& column) {
    const auto cards = column.transcript().findChildren<ToolPartView*>();
    return cards.isEmpty() ? nullptr : cards.last();
}

QStringList labelTexts(QWidget* widget) {
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

// The text and tool parts of a message as one comparable line each.
QStringList describe(const QList<ChatMessage>& messages) {
    QStringList lines;
    for (const ChatMessage& message : messages) {
        QString line = message.id.toString() + QLatin1Char(' ') + QString::number(int(message.role)) + QLatin1Char(':');
        for (const ChatPart& p : message.parts) {
            if (const auto* text = std::get_if<ChatTextPart>(&p))
                line += QStringLiteral(" text[") + text->text + QLatin1Char(']');
            else if (const auto* tool = std::get_if<ChatToolPart>(&p))
                line += QStringLiteral(" tool[") + tool->toolCallId + QLatin1Char(' ') +
                        QString::number(int(tool->state)) + QLatin1Char(' ') + tool->outputJSON.value_or(QString()) +
                        QLatin1Char(']');
        }
        lines.append(line);
    }
    return lines;
}

class EndToEnd : public ::testing::Test {
protected:
    orvel::test::ScopedHome home;
    StandinProcess standin;
    AuthSession session;
};

TEST_F(EndToEnd, AQuestionAskedMidReplyIsAnsweredFromTheWindowAndTheThreadFileMatches) {
    ASSERT_TRUE(standin.isRunning()) << standin.startError().toStdString();
    QSettings().setValue(QLatin1String(kAccountAPIBaseURLKey), standin.baseURL());
    ensureAppSupportDirectories();
    {
        // No example threads: the window opens on a new chat.
        QFile marker(examplesSeededMarkerURL());
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }

    std::optional<AuthStatus> signedUp;
    session.signUp(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"), QStringLiteral("Ada"), nullptr,
                   [&](const AuthStatus& status) { signedUp = status; });
    ASSERT_TRUE(spinUntil([&] { return signedUp.has_value(); }));
    ASSERT_TRUE(session.hasSession()) << "sign-up through the stand-in stores a session";

    OrvelBramilApp app(orvel::test::testAppEnvironment(session));
    QSignalSpy started(&app, &OrvelBramilApp::startupTaskFinished);
    ShellWindow* window = app.openMainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(spinUntil([&] { return started.count() > 0; }));
    ChatColumn& column = *window->chatColumn();

    ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/script"), orvel::test::questionThenReplyScript()).status, 200);

    // Type and send through the composer as a person would.
    QPlainTextEdit* field = column.composer().draftField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Fill in the numbers"));
    ASSERT_TRUE(spinUntil([&] { return column.composer().sendButton()->isEnabled(); }))
        << "the send button never became enabled";
    column.composer().sendButton()->click();

    // The turn stops at the question; its card offers the options.
    ASSERT_TRUE(spinUntil([&] {
        ToolPartView* card = lastToolCard(column);
        return app.threads().gate().question().has_value() && card && card->optionButtons().size() == 2 &&
               card->optionButtons()[1]->isEnabled();
    })) << "no answerable question card appeared";
    EXPECT_TRUE(app.stream().isStreaming());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Answer the question\u2026"));
    ToolPartView* card = lastToolCard(column);
    EXPECT_TRUE(labelTexts(card).contains(QStringLiteral("waiting"))) << labelTexts(card).join(u'|').toStdString();
    EXPECT_TRUE(labelTexts(card->optionButtons()[1]).contains(QStringLiteral("Forecast")))
        << labelTexts(card->optionButtons()[1]).join(u'|').toStdString();

    QTest::mouseClick(card->optionButtons()[1], Qt::LeftButton);

    // The turn runs on with the answer and ends with the final text.
    ASSERT_TRUE(spinUntil([&] {
        return !app.stream().isStreaming() && !app.threads().gate().question().has_value() &&
               !app.threads().messages().isEmpty() &&
               describe({app.threads().messages().last()}).first().contains(orvel::test::kFinalText);
    })) << describe(app.threads().messages()).join(u'\n').toStdString();

    const QList<ChatMessage>& messages = app.threads().messages();
    ASSERT_EQ(messages.size(), 2) << describe(messages).join(u'\n').toStdString();
    EXPECT_EQ(messages[0].role, ChatRole::User);
    const QStringList assistant = describe({messages[1]});
    EXPECT_TRUE(assistant.first().contains(QStringLiteral("text[") + orvel::test::kLeadText + QLatin1Char(']')))
        << assistant.first().toStdString();
    EXPECT_TRUE(assistant.first().contains(QStringLiteral("Forecast")))
        << "the tool result carries the person's pick: " << assistant.first().toStdString();

    // The transcript shows the settled card and the final text.
    ASSERT_TRUE(spinUntil([&] {
        ToolPartView* settled = lastToolCard(column);
        return settled && labelTexts(settled).contains(QStringLiteral("done"));
    })) << "the tool card did not settle: " << (lastToolCard(column) ? labelTexts(lastToolCard(column)).join(u'|').toStdString() : std::string("no card"));
    const auto replyShown = [&](const QString& text) {
        const auto views = column.transcript().findChildren<AssistantMessageView*>();
        return std::any_of(views.begin(), views.end(),
                           [&](const AssistantMessageView* view) { return view->copyText().contains(text); });
    };
    EXPECT_TRUE(spinUntil([&] { return replyShown(orvel::test::kFinalText); })) << "the final text is not shown";
    EXPECT_TRUE(replyShown(orvel::test::kLeadText)) << "the text before the question is not shown";

    // The thread's file holds exactly what the store shows.
    ASSERT_TRUE(app.threads().selection().has_value());
    const QList<ChatMessage> stored = ThreadStore::readThreadMessages(threadFileURL(*app.threads().selection()));
    EXPECT_EQ(describe(stored), describe(messages));
    ASSERT_EQ(stored.size(), messages.size());
    for (qsizetype i = 0; i < stored.size(); ++i)
        EXPECT_TRUE(stored[i].parts == messages[i].parts) << "message " << i << " differs from its stored line";

    // The gateway saw two steps, the second carrying the person's answer.
    const QJsonArray log = standin.get(QStringLiteral("/__test/gateway/log")).json().value("requests").toArray();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(QJsonDocument(log.at(1).toObject().value("body").toObject()).toJson().contains("Forecast"));
}

}  // namespace
}  // namespace orvel

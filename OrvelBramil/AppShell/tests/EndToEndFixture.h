#pragma once

// The whole application against the stand-in account service and gateway:
// a real sign-up, the main window, the composer, the gateway agent turn and
// the thread file. Shared by the end-to-end tests.

#include "AppShellTestSupport.h"
#include "tools/standin/testing/GatewayScript.h"

#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/AppShell/ShellWindow.h"
#include "OrvelBramil/ChatInterface/Views/ApprovalBanner.h"
#include "OrvelBramil/ChatInterface/Views/AssistantMessageView.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"
#include "OrvelBramil/ChatInterface/Views/ThreadErrorBanner.h"
#include "OrvelBramil/ChatInterface/Views/ThreadTranscript.h"
#include "OrvelBramil/ChatInterface/Views/TimelineSegmentView.h"
#include "OrvelBramil/ChatInterface/Views/ToolPartView.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "TestEnvironment.h"
#include "tools/standin/testing/StandinProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace orvel::test {

using standin::spinUntil;
using standin::StandinProcess;

inline ToolPartView* lastToolCard(ChatColumn& column) {
    const auto cards = column.transcript().findChildren<ToolPartView*>();
    return cards.isEmpty() ? nullptr : cards.last();
}

inline QStringList labelTexts(QWidget* widget) {
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

// The text and tool parts of a message as one comparable line each.
inline QStringList describe(const QList<ChatMessage>& messages) {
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
public:
    // Signs up at the stand-in, opens the main window on a new chat and waits
    // for the start-up task. Fatal failures leave `app` null.
    void openSignedInWindow() {
        ASSERT_NO_FATAL_FAILURE(signUpOnly());
        ASSERT_NO_FATAL_FAILURE(openWindow());
    }

    // Signs up at the stand-in and stops there: a program of its own can then
    // use the account (its session and settings are on disk).
    void signUpOnly() {
        ASSERT_TRUE(standin.isRunning()) << standin.startError().toStdString();
        QSettings().setValue(QLatin1String(kAccountAPIBaseURLKey), standin.baseURL());
        {
            // This process keeps the settings of its first home in memory:
            // another program finds them in this home's file.
            QDir().mkpath(home.configHome() + QStringLiteral("/Orvel"));
            QFile config(home.configHome() + QStringLiteral("/Orvel/Orvel Bramil.conf"));
            ASSERT_TRUE(config.open(QIODevice::WriteOnly));
            config.write("[General]\n" + QByteArray(kAccountAPIBaseURLKey) + '=' + standin.baseURL().toUtf8() + '\n');
        }
        ensureAppSupportDirectories();
        {
            QFile marker(examplesSeededMarkerURL());
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
        std::optional<AuthStatus> signedUp;
        session.signUp(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"), QStringLiteral("Ada"), nullptr,
                       [&](const AuthStatus& status) { signedUp = status; });
        ASSERT_TRUE(spinUntil([&] { return signedUp.has_value(); }));
        ASSERT_TRUE(session.hasSession()) << "sign-up through the stand-in stores a session";
    }

    // The application and its window, made over the data folder as it is
    // (after a quit: a fresh start), once the start-up task and the newest
    // thread's messages are in.
    void openWindow() {
        window = nullptr;
        app.reset();
        AppEnvironment environment = orvel::test::testAppEnvironment(session);
        // A quit ends the application's windows, never the test's own loop.
        environment.quitApplication = [this] { ++quits; };
        app = std::make_unique<OrvelBramilApp>(std::move(environment));
        QSignalSpy started(app.get(), &OrvelBramilApp::startupTaskFinished);
        window = app->openMainWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(spinUntil([&] { return started.count() > 0 && !app->threads().isLoadingMessages(); }));
    }

    ChatColumn& column() const { return *window->chatColumn(); }

    // Types `text` into the composer and clicks Send, as a person would.
    void sendFromComposer(const QString& text) {
        QPlainTextEdit* field = column().composer().draftField();
        field->setFocus();
        QTest::keyClicks(field, text);
        ASSERT_TRUE(spinUntil([&] { return column().composer().sendButton()->isEnabled(); }))
            << "the send button never became enabled";
        column().composer().sendButton()->click();
    }

    // Waits for the turn to end with `finalText` as the last message's text,
    // and for its reply's writes to reach the thread file.
    void expectTurnEndsWith(const QString& finalText) {
        ASSERT_TRUE(spinUntil([&] {
            return !app->stream().isStreaming() && !app->threads().gate().approval().has_value() &&
                   !app->threads().isRewritePending() &&
                   !app->threads().messages().isEmpty() &&
                   describe({app->threads().messages().last()}).first().contains(finalText);
        })) << describe(app->threads().messages()).join(u'\n').toStdString();
    }

    // Whether an assistant text of the transcript shows `text`.
    bool replyShown(const QString& text) const {
        const auto views = column().transcript().findChildren<AssistantMessageView*>();
        return std::any_of(views.begin(), views.end(),
                           [&](const AssistantMessageView* view) { return view->copyText().contains(text); });
    }

    // The thread's file holds exactly what the store shows.
    void expectThreadFileMatchesStore() {
        ASSERT_TRUE(app->threads().selection().has_value());
        const QList<ChatMessage>& messages = app->threads().messages();
        const QList<ChatMessage> stored = ThreadStore::readThreadMessages(threadFileURL(*app->threads().selection()));
        EXPECT_EQ(describe(stored), describe(messages));
        ASSERT_EQ(stored.size(), messages.size());
        for (qsizetype i = 0; i < stored.size(); ++i)
            EXPECT_TRUE(stored[i].parts == messages[i].parts) << "message " << i << " differs from its stored line";
    }

    orvel::test::ScopedHome home;
    StandinProcess standin;
    AuthSession session;
    std::unique_ptr<OrvelBramilApp> app;
    ShellWindow* window = nullptr;
    int quits = 0;
};

}  // namespace orvel::test

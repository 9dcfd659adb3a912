// The whole way through: the stand-in account service and gateway, a real
// sign-up, the application's main window, the chat column's composer, the
// gateway agent turn, a tool call that waits on the person, and the thread file.

#include "EndToEndFixture.h"

#include "OrvelBramil/AppShell/TabChip.h"
#include "OrvelBramil/AppShell/TabStrip.h"
#include "OrvelBramil/AppShell/WorkspaceSidebar.h"
#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/WorkspaceTabs/Views/EditorPanel.h"
#include "OrvelBramil/WorkspaceTabs/Views/MarkdownEditorView.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QThread>

#include <mutex>

#include <sys/resource.h>

namespace orvel {
namespace {

using test::describe;
using test::EndToEnd;
using test::labelTexts;
using test::lastToolCard;
using standin::spinUntil;

TEST_F(EndToEnd, AQuestionAskedMidReplyIsAnsweredFromTheWindowAndTheThreadFileMatches) {
    ASSERT_NO_FATAL_FAILURE(openSignedInWindow());
    ChatColumn& column = this->column();
    OrvelBramilApp& app = *this->app;
    ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/script"), orvel::test::questionThenReplyScript()).status, 200);
    ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("Fill in the numbers")));
    QPlainTextEdit* field = column.composer().draftField();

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
    EXPECT_TRUE(spinUntil([&] { return replyShown(orvel::test::kFinalText); })) << "the final text is not shown";
    EXPECT_TRUE(replyShown(orvel::test::kLeadText)) << "the text before the question is not shown";
    ASSERT_NO_FATAL_FAILURE(expectThreadFileMatchesStore());

    // The gateway saw two steps, the second carrying the person's answer.
    const QJsonArray log = standin.get(QStringLiteral("/__test/gateway/log")).json().value("requests").toArray();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(QJsonDocument(log.at(1).toObject().value("body").toObject()).toJson().contains("Forecast"));
}

// Allow and Deny of a tool the agent's registry runs only with the person's
// consent, clicked with the mouse in the real window's banner.
struct ApprovalCase {
    const char* name;
    bool allow;
    QString finalText;
    QString output;        // a word of the tool's stored output
    QString stateWord;     // the settled tool row's state word
    qsizetype tabsAdded;   // new editor tabs in the workspace
};

class EndToEndApproval : public EndToEnd, public ::testing::WithParamInterface<ApprovalCase> {};

TEST_P(EndToEndApproval, TheBannerShowsTheWholeSummaryAndTheClickDecidesTheToolCall) {
    const ApprovalCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(openSignedInWindow());
    ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/script"), orvel::test::approvalThenReplyScript(c.finalText)).status,
              200);
    const auto editorTabs = [&] {
        const QList<WorkspaceTab>& tabs = app->workspace().tabs();
        return std::count_if(tabs.begin(), tabs.end(),
                             [](const WorkspaceTab& tab) { return tab.kind == WorkspaceTab::Kind::editor; });
    };
    const qsizetype tabsBefore = editorTabs();
    ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("Start a plan")));

    // The reply stops at the approval; the banner names the tool and shows its whole summary.
    ASSERT_TRUE(spinUntil([&] { return column().approvalBanner() && column().approvalBanner()->isVisible(); }))
        << "no approval banner appeared";
    ApprovalBanner* banner = column().approvalBanner();
    EXPECT_EQ(banner->approval().id, QStringLiteral("call-doc"));
    EXPECT_EQ(banner->approval().toolName, QStringLiteral("newDocument"));
    EXPECT_TRUE(app->stream().isStreaming());
    EXPECT_EQ(column().composer().draftField()->placeholderText(), QStringLiteral("Allow or deny the tool request\u2026"));
    const QList<QLabel*> labels = banner->findChildren<QLabel*>();
    const auto summary = std::find_if(labels.begin(), labels.end(),
                                      [](QLabel* label) { return label->text() == orvel::test::kApprovalSummary; });
    ASSERT_NE(summary, labels.end()) << labelTexts(banner).join(u'|').toStdString();
    EXPECT_TRUE((*summary)->isVisible());
    EXPECT_LE((*summary)->fontMetrics().horizontalAdvance(orvel::test::kApprovalSummary), (*summary)->width() * 2)
        << "the summary does not fit its two lines";
    EXPECT_EQ(banner->expandButton(), nullptr) << "a one-line summary needs no expanding";
    ASSERT_TRUE(banner->allowButton()->isEnabled());
    EXPECT_EQ(editorTabs(), tabsBefore) << "nothing runs before the person decides";

    QTest::mouseClick(c.allow ? banner->allowButton() : banner->denyButton(), Qt::LeftButton);

    ASSERT_NO_FATAL_FAILURE(expectTurnEndsWith(c.finalText));
    EXPECT_EQ(column().approvalBanner(), nullptr);
    const QList<ChatMessage>& messages = app->threads().messages();
    ASSERT_EQ(messages.size(), 2) << describe(messages).join(u'\n').toStdString();
    const QString assistant = describe({messages[1]}).first();
    EXPECT_TRUE(assistant.contains(QStringLiteral("text[") + orvel::test::kApprovalLeadText + QLatin1Char(']'))) << assistant.toStdString();
    EXPECT_TRUE(assistant.contains(QStringLiteral("tool[call-doc"))) << assistant.toStdString();
    EXPECT_TRUE(assistant.contains(c.output)) << assistant.toStdString();

    // The tool's row settles in the reply's timeline segment: opened with a
    // click on its header, it lists the call with its state word.
    TimelineSegmentView* segment = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        const auto segments = column().transcript().findChildren<TimelineSegmentView*>();
        segment = segments.isEmpty() ? nullptr : segments.last();
        return segment && labelTexts(segment->stepList()).contains(c.stateWord);
    })) << "the tool row did not settle as " << c.stateWord.toStdString() << ": "
        << (segment ? labelTexts(segment).join(u'|').toStdString() : std::string("no timeline segment"));
    if (!segment->isExpanded())
        QTest::mouseClick(segment->headerButton(), Qt::LeftButton);
    EXPECT_TRUE(segment->isExpanded());
    EXPECT_TRUE(spinUntil([&] { return segment->stepList()->isVisible(); })) << "the step list did not open";
    EXPECT_TRUE(spinUntil([&] { return replyShown(c.finalText); })) << "the final text is not shown";
    EXPECT_TRUE(replyShown(orvel::test::kApprovalLeadText)) << "the text before the tool call is not shown";
    EXPECT_EQ(editorTabs(), tabsBefore + c.tabsAdded);
    if (c.tabsAdded > 0) {
        // The tool's output names the tab it opened.
        const QString tabID = app->workspace().tabs().last().id.toString(QUuid::WithoutBraces).toUpper();
        EXPECT_TRUE(assistant.contains(tabID)) << tabID.toStdString() << " not in " << assistant.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(expectThreadFileMatchesStore());

    const QJsonArray log = standin.get(QStringLiteral("/__test/gateway/log")).json().value("requests").toArray();
    EXPECT_EQ(log.size(), 2) << "the tool result goes back to the gateway in a second step";
}

INSTANTIATE_TEST_SUITE_P(
    AllowAndDeny, EndToEndApproval,
    // A denial goes back to the model as the tool's output; its row still
    // says "denied".
    ::testing::Values(ApprovalCase{"Allow", true, orvel::test::kAllowedText, QStringLiteral("markdown"),
                                   QStringLiteral("done"), 1},
                      ApprovalCase{"Deny", false, orvel::test::kDeniedText, QStringLiteral("denied"),
                                   QStringLiteral("denied"), 0}),
    [](const ::testing::TestParamInfo<ApprovalCase>& info) { return std::string(info.param.name); });

// ---- Keys go where the person is ------------------------------------------

// Key events as the platform delivers them: to the window's focus widget,
// wherever that is (or to the window itself when nothing has the focus).
void typeWhereTheFocusIs(const QString& text) {
    QTest::keyClicks(static_cast<QWidget*>(nullptr), text);
}

// After Allow or Deny, clicked with the mouse, the next keys land in the
// composer the person was typing in before the click.
TEST_P(EndToEndApproval, AfterTheClickTheNextKeysReachTheComposer) {
    const ApprovalCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(openSignedInWindow());
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/script"), orvel::test::approvalThenReplyScript(c.finalText)).status,
              200);
    ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("Start a plan")));
    ASSERT_TRUE(spinUntil([&] { return column().approvalBanner() && column().approvalBanner()->isVisible(); }));
    QPlainTextEdit* field = column().composer().draftField();
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    typeWhereTheFocusIs(QStringLiteral("then "));
    ASSERT_EQ(column().composer().draft(), QStringLiteral("then "));

    QTest::mouseClick(c.allow ? column().approvalBanner()->allowButton() : column().approvalBanner()->denyButton(),
                      Qt::LeftButton);
    typeWhereTheFocusIs(QStringLiteral("review it"));
    EXPECT_EQ(column().composer().draft(), QStringLiteral("then review it"))
        << "focus is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    ASSERT_NO_FATAL_FAILURE(expectTurnEndsWith(c.finalText));
    typeWhereTheFocusIs(QStringLiteral("!"));
    EXPECT_EQ(column().composer().draft(), QStringLiteral("then review it!")) << "the tab the call opened took the keys";
}

// At a start the keys are in the composer, on a new chat and on the thread a
// fresh start restores: what is typed before any click is the message, and
// no key presses a button of the window.
TEST_F(EndToEnd, TheKeysTypedRightAfterAStartReachTheComposer) {
    const auto focusName = [] {
        return std::string(QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                       : "nothing");
    };
    ASSERT_NO_FATAL_FAILURE(openSignedInWindow());
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    typeWhereTheFocusIs(QStringLiteral("abc def"));
    EXPECT_EQ(column().composer().draft(), QStringLiteral("abc def")) << "focus is on " << focusName();
    EXPECT_FALSE(app->threads().selection().has_value()) << "a key started a chat";
    EXPECT_TRUE(app->threads().summaries().isEmpty());

    column().composer().draftField()->clear();
    ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/script"), orvel::test::approvalThenReplyScript(orvel::test::kFinalText)).status,
              200);
    ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("Start a plan")));
    ASSERT_TRUE(spinUntil([&] { return column().approvalBanner() && column().approvalBanner()->isVisible(); }));
    column().approvalBanner()->allowButton()->click();
    ASSERT_NO_FATAL_FAILURE(expectTurnEndsWith(orvel::test::kFinalText));
    const std::optional<QUuid> thread = app->threads().selection();
    ASSERT_TRUE(thread.has_value());

    ASSERT_NO_FATAL_FAILURE(openWindow());
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_EQ(app->threads().selection(), thread) << "the fresh start is not on the thread";
    typeWhereTheFocusIs(QStringLiteral("Go on"));
    EXPECT_EQ(column().composer().draft(), QStringLiteral("Go on")) << "focus is on " << focusName();
    EXPECT_EQ(app->threads().selection(), thread) << "a key started a new chat";
    EXPECT_EQ(app->threads().summaries().size(), 1);
}

// A tab chosen in the strip takes the keys in its editor: typing and Ctrl+Z
// work there at once, without a click into the document first.
TEST_F(EndToEnd, TheTabChosenInTheStripTakesTheKeysInItsEditor) {
    ASSERT_NO_FATAL_FAILURE(openSignedInWindow());
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    WorkspaceStore& workspace = app->workspace();
    for (const QString& title : {QStringLiteral("Alpha"), QStringLiteral("Beta")}) {
        WorkspaceTab tab = test::makeTab(WorkspaceTab::Kind::editor, title);
        tab.isUntitled = true;
        tab.prefersMarkdown = true;
        workspace.addTab(tab);
    }
    const QList<WorkspaceTab> tabs = workspace.tabs();
    ASSERT_EQ(tabs.size(), 2);
    const auto textOf = [&](const WorkspaceTab& tab) { return workspace.runtimes().editorBuffer(tab).text(); };
    const auto chip = [&](const WorkspaceTab& tab) -> TabChip* {
        for (TabChip* c : window->sidebar()->strip()->chips()) {
            if (c->tabID() == tab.id)
                return c;
        }
        return nullptr;
    };
    const auto editorShown = [&]() -> scrivlet::NativeTextView* {
        auto* panel = qobject_cast<EditorPanel*>(window->sidebar()->panel());
        auto* host = panel ? qobject_cast<MarkdownEditorView*>(panel->contentWidget()) : nullptr;
        return host && host->editor() && host->editor()->textView()->isVisible() ? host->editor()->textView() : nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return editorShown() != nullptr; }));
    QTest::mouseClick(editorShown()->viewport(), Qt::LeftButton);
    typeWhereTheFocusIs(QStringLiteral("beta"));
    ASSERT_TRUE(spinUntil([&] { return textOf(tabs[1]) == QStringLiteral("beta"); })) << textOf(tabs[1]).toStdString();

    // Each switch, from the document or from the composer, puts the keys in
    // the editor of the tab shown.
    for (const auto& [shown, typed, before] : {std::tuple{tabs[0], QStringLiteral("alpha"), QString()},
                                               std::tuple{tabs[1], QStringLiteral(" two"), QStringLiteral("beta")}}) {
        SCOPED_TRACE(shown.title.toStdString());
        ASSERT_NE(chip(shown), nullptr);
        QTest::mouseClick(chip(shown), Qt::LeftButton, Qt::NoModifier, QPoint(12, TabChip::height / 2));
        ASSERT_TRUE(spinUntil([&] { return workspace.selection() == shown.id && editorShown() != nullptr; }));
        // The panel left behind goes as the application's own event loop
        // would delete it, keeping its editor (caret, undo) for the tab.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        typeWhereTheFocusIs(typed);
        ASSERT_TRUE(spinUntil([&] { return textOf(shown) == before + typed; }))
            << textOf(shown).toStdString() << "; focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        // Ctrl+Z takes back the typing (with what the editor merged into the
        // same step).
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(spinUntil([&] {
            const QString now = textOf(shown);
            return now.size() < (before + typed).size() && (before + typed).startsWith(now);
        })) << "Ctrl+Z: " << textOf(shown).toStdString();
        // The next switch starts from the composer.
        QTest::mouseClick(column().composer().draftField()->viewport(), Qt::LeftButton);
    }
    EXPECT_EQ(column().composer().draft(), QString()) << "no key meant for a document reached the composer";
}

// ---- A step with several calls that need the person ------------------------

// One step in which the model calls runCommand twice in the same command
// tab, as models send parallel calls; then a closing text.
QByteArray twoCommandsScript(const QString& tabID) {
    using orvel::test::streamPart;
    QJsonArray first{streamPart("stream-start", {{"warnings", QJsonArray()}})};
    orvel::test::appendText(first, QStringLiteral("t1"), QStringLiteral("Running both."));
    for (const auto& [id, command] : {std::pair{"call-1", "echo first-call"}, std::pair{"call-2", "echo second-call"}}) {
        const QJsonObject input{{"tabId", tabID}, {"command", QString::fromLatin1(command)}};
        first.append(streamPart("tool-call", {{"toolCallId", QString::fromLatin1(id)},
                                              {"toolName", "runCommand"},
                                              {"input", QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Compact))}}));
    }
    first.append(orvel::test::finishPart("tool-calls"));
    return orvel::test::twoSteps(first, QStringLiteral("Both calls are through."));
}

// The result text the model read for `toolCallId` in the gateway's request `index`.
QString resultSentToModel(const QJsonArray& log, qsizetype index, const QString& toolCallId) {
    const QJsonArray prompt = log.at(index).toObject().value("body").toObject().value("prompt").toArray();
    for (const QJsonValue& message : prompt) {
        for (const QJsonValue& content : message.toObject().value("content").toArray()) {
            const QJsonObject part = content.toObject();
            if (part.value("type") == QStringLiteral("tool-result") && part.value("toolCallId") == toolCallId)
                return part.value("output").toObject().value("value").toString();
        }
    }
    return {};
}

const ChatToolPart* toolPartOf(const QList<ChatMessage>& messages, const QString& toolCallId) {
    for (const ChatMessage& message : messages) {
        for (const ChatPart& part : message.parts) {
            if (const auto* tool = std::get_if<ChatToolPart>(&part); tool && tool->toolCallId == toolCallId)
                return tool;
        }
    }
    return nullptr;
}

class EndToEndParallelCalls : public EndToEnd {
protected:
    // A command tab, the script of two runCommand calls in it, and the
    // message sent; returns once the first call's banner is shown.
    void sendTwoCommands() {
        ASSERT_NO_FATAL_FAILURE(openSignedInWindow());
        app->workspace().newCommandTab();
        ASSERT_FALSE(app->workspace().tabs().isEmpty());
        const QString tabID = app->workspace().tabs().last().id.toString(QUuid::WithoutBraces).toUpper();
        ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/script"), twoCommandsScript(tabID)).status, 200);
        ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("Run both")));
        ASSERT_NO_FATAL_FAILURE(expectBannerFor(QStringLiteral("call-1")));
    }

    void expectBannerFor(const QString& id) {
        ASSERT_TRUE(spinUntil([&] {
            ApprovalBanner* banner = column().approvalBanner();
            return banner && banner->isVisible() && banner->approval().id == id;
        })) << "no banner for " << id.toStdString() << "; live parts:\n"
            << describe({ChatMessage{{}, ChatRole::Assistant, app->stream().liveParts(), {}}}).join(u'\n').toStdString();
    }

    // No call of the reply reads as denied, live or stored.
    void expectNothingDenied() {
        QList<ChatMessage> shown = app->threads().messages();
        shown.append(ChatMessage{{}, ChatRole::Assistant, app->stream().liveParts(), {}});
        for (const QString& id : {QStringLiteral("call-1"), QStringLiteral("call-2")}) {
            if (const ChatToolPart* part = toolPartOf(shown, id)) {
                EXPECT_NE(part->state, ChatToolState::OutputDenied) << id.toStdString() << " was denied unasked";
                EXPECT_NE(ToolOutcome::read(part->outputJSON.value_or(QString())).kind, ToolOutcome::Kind::Denied)
                    << id.toStdString() << " was denied unasked";
            }
        }
        for (TimelineSegmentView* segment : column().transcript().findChildren<TimelineSegmentView*>()) {
            EXPECT_FALSE(segment->title().contains(QStringLiteral("not allowed"), Qt::CaseInsensitive))
                << segment->title().toStdString();
        }
    }
};

struct Decisions {
    const char* name;
    bool allowFirst;
    bool allowSecond;
};

class EndToEndTwoDecisions : public EndToEndParallelCalls, public ::testing::WithParamInterface<Decisions> {};

// Each call is shown in the banner in the order sent, the second only once
// the first has its answer, and each answer the model reads is the person's.
TEST_P(EndToEndTwoDecisions, EachCallIsAskedInTurnAndTheModelReadsThePersonsDecision) {
    const Decisions& d = GetParam();
    ASSERT_NO_FATAL_FAILURE(sendTwoCommands());
    ASSERT_NO_FATAL_FAILURE(expectNothingDenied());
    ApprovalBanner* banner = column().approvalBanner();
    QTest::mouseClick(d.allowFirst ? banner->allowButton() : banner->denyButton(), Qt::LeftButton);

    ASSERT_NO_FATAL_FAILURE(expectBannerFor(QStringLiteral("call-2")));
    EXPECT_TRUE(app->stream().isStreaming());
    banner = column().approvalBanner();
    QTest::mouseClick(d.allowSecond ? banner->allowButton() : banner->denyButton(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(expectTurnEndsWith(QStringLiteral("Both calls are through.")));

    const QJsonArray log = standin.get(QStringLiteral("/__test/gateway/log")).json().value("requests").toArray();
    ASSERT_EQ(log.size(), 2);
    const QString denied = QStringLiteral("{\"status\":\"denied\"}");
    for (const auto& [id, allowed, echoed] : {std::tuple{QStringLiteral("call-1"), d.allowFirst, QStringLiteral("first-call")},
                                              std::tuple{QStringLiteral("call-2"), d.allowSecond, QStringLiteral("second-call")}}) {
        SCOPED_TRACE(id.toStdString());
        const QString result = resultSentToModel(log, 1, id);
        if (allowed) {
            EXPECT_TRUE(result.contains(echoed)) << result.toStdString();
            EXPECT_FALSE(result.contains(QStringLiteral("error"))) << "the command ran alone: " << result.toStdString();
        } else {
            EXPECT_EQ(result, denied);
        }
        // A refusal is stored as the call's output, as the model read it.
        const ChatToolPart* stored = toolPartOf(app->threads().messages(), id);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->state, ChatToolState::OutputAvailable);
        EXPECT_EQ(ToolOutcome::read(stored->outputJSON.value_or(QString())).kind,
                  allowed ? ToolOutcome::Kind::Done : ToolOutcome::Kind::Denied);
    }
    ASSERT_NO_FATAL_FAILURE(expectThreadFileMatchesStore());
}

INSTANTIATE_TEST_SUITE_P(Orders, EndToEndTwoDecisions,
                         ::testing::Values(Decisions{"AllowThenDeny", true, false}, Decisions{"DenyThenAllow", false, true},
                                           Decisions{"AllowBoth", true, true}),
                         [](const ::testing::TestParamInfo<Decisions>& info) { return std::string(info.param.name); });

// Stop while the first call waits ends the turn: the call waiting behind it
// is never asked afterwards, and neither reads as the person's refusal.
TEST_F(EndToEndParallelCalls, StopWhileTheFirstCallWaitsAsksNothingMoreAndDeniesNothing) {
    ASSERT_NO_FATAL_FAILURE(sendTwoCommands());
    column().composer().sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !app->stream().isStreaming(); }));
    // Whatever the event loop still holds for the turn runs before looking.
    test::drainEvents();
    EXPECT_EQ(column().approvalBanner(), nullptr);
    EXPECT_FALSE(app->threads().gate().approval().has_value());
    ASSERT_NO_FATAL_FAILURE(expectNothingDenied());
    QJsonArray log = standin.get(QStringLiteral("/__test/gateway/log")).json().value("requests").toArray();
    EXPECT_EQ(log.size(), 1) << "nothing went back to the model";

    // The next message's turn repeats the calls; neither reads as refused.
    ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("Go on")));
    ASSERT_NO_FATAL_FAILURE(expectTurnEndsWith(QStringLiteral("Both calls are through.")));
    log = standin.get(QStringLiteral("/__test/gateway/log")).json().value("requests").toArray();
    ASSERT_EQ(log.size(), 2);
    for (const QString& id : {QStringLiteral("call-1"), QStringLiteral("call-2")}) {
        const QString result = resultSentToModel(log, 1, id);
        EXPECT_NE(result, QStringLiteral("{\"status\":\"denied\"}")) << id.toStdString();
    }
}

// Calls the real handlers answered with a failure (a command tab that does not
// exist, an edit of a text the agent never read, refused before the person is
// asked, a save refused because another program changed the file while the
// person typed) read as failed everywhere the person looks: the run's title,
// each step of the timeline and the call's card; the model gets each answer
// as the handler gave it.
TEST_F(EndToEnd, ToolCallsThatFailedReadAsFailedInTheTitleTheStepsAndTheCards) {
    ASSERT_NO_FATAL_FAILURE(openSignedInWindow());
    const QString folder = QDir::home().filePath(QStringLiteral("docs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/notes.md");
    const auto writeFile = [](const QString& file, const QByteArray& bytes) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(writeFile(path, "# Notes\n"));
    const WorkspaceStore::FileOpening opening = app->workspace().openFile(QUrl::fromLocalFile(path));
    ASSERT_TRUE(opening.tab.has_value());
    const std::optional<WorkspaceTab> notesTab = app->workspace().tab(*opening.tab);
    ASSERT_TRUE(notesTab.has_value());
    EditorBuffer& notes = app->workspace().runtimes().editorBuffer(*notesTab);
    ASSERT_TRUE(spinUntil([&] { return notes.isLoaded(); }));
    const QString notesID = opening.tab->toString(QUuid::WithoutBraces).toUpper();
    const QString noSuchTab = QStringLiteral("0C0FFEE0-0000-4000-8000-000000000001");

    using orvel::test::finishPart;
    using orvel::test::streamPart;
    const auto callStep = [](const QString& id, const QString& tool, const QJsonObject& input) {
        return QJsonObject{{"parts", QJsonArray{streamPart("stream-start", {{"warnings", QJsonArray()}}),
                                                streamPart("tool-call", {{"toolCallId", id},
                                                                         {"toolName", tool},
                                                                         {"input", QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Compact))}}),
                                                finishPart("tool-calls")}}};
    };
    QJsonArray reply{streamPart("stream-start", {{"warnings", QJsonArray()}})};
    orvel::test::appendText(reply, QStringLiteral("t"), QStringLiteral("None of that worked."));
    reply.append(finishPart("stop"));
    const QJsonArray script{
        callStep(QStringLiteral("call-run"), QStringLiteral("runCommand"), {{"tabId", noSuchTab}, {"command", "npm test"}}),
        callStep(QStringLiteral("call-edit"), QStringLiteral("editEditor"), {{"tabId", notesID}, {"text", "# Agent\nPlan"}}),
        callStep(QStringLiteral("call-save"), QStringLiteral("saveEditor"), {{"tabId", notesID}}),
        QJsonObject{{"parts", reply}},
    };
    ASSERT_EQ(standin.post(QStringLiteral("/__test/gateway/script"),
                           QJsonDocument(QJsonObject{{"steps", script}}).toJson(QJsonDocument::Compact))
                  .status,
              200);
    ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("Run the tests, then write and save the plan")));

    // The calls that can go ahead ask first; what the person does meanwhile makes the save fail.
    const auto allow = [&](const QString& id, const std::function<void()>& meanwhile) {
        ASSERT_TRUE(spinUntil([&] {
            return column().approvalBanner() && column().approvalBanner()->approval().id == id;
        })) << "no banner for " << id.toStdString();
        meanwhile();
        column().approvalBanner()->allowButton()->click();
    };
    ASSERT_NO_FATAL_FAILURE(allow(QStringLiteral("call-run"), [] {}));
    ASSERT_NO_FATAL_FAILURE(allow(QStringLiteral("call-save"), [&] {
        notes.updateText(QStringLiteral("# Notes\nmine"), false);
        ASSERT_TRUE(writeFile(path, "# Notes\nchanged elsewhere\n"));
    }));
    ASSERT_NO_FATAL_FAILURE(expectTurnEndsWith(QStringLiteral("None of that worked.")));
    EXPECT_EQ(notes.text(), QStringLiteral("# Notes\nmine")) << "the refused edit changed nothing";

    // The handlers' answers, stored and sent to the model unchanged.
    const QList<ChatMessage>& messages = app->threads().messages();
    ASSERT_EQ(messages.size(), 2) << describe(messages).join(u'\n').toStdString();
    ChatParts tools;
    for (const ChatPart& part : messages[1].parts) {
        if (const auto* tool = std::get_if<ChatToolPart>(&part)) {
            EXPECT_EQ(tool->state, ChatToolState::OutputAvailable) << tool->toolName.toStdString();
            tools.append(part);
        }
    }
    ASSERT_EQ(tools.size(), 3) << describe(messages).join(u'\n').toStdString();
    const QJsonArray log = standin.get(QStringLiteral("/__test/gateway/log")).json().value("requests").toArray();
    ASSERT_EQ(log.size(), 4);
    EXPECT_TRUE(QJsonDocument(log.at(1).toObject().value("body").toObject()).toJson(QJsonDocument::Compact)
                    .contains(R"({\"error\":\"Unknown command tab.\"})"))
        << "the model reads the handler's answer itself";

    // The run's title names each failure and counts nothing as done.
    TimelineSegmentView* segment = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        const auto segments = column().transcript().findChildren<TimelineSegmentView*>();
        segment = segments.isEmpty() ? nullptr : segments.last();
        return segment && labelTexts(segment->stepList()).count(QStringLiteral("error")) == 3;
    })) << (segment ? labelTexts(segment).join(u'|').toStdString() : std::string("no timeline segment"));
    EXPECT_TRUE(segment->title().startsWith(
        QStringLiteral("Couldn't run npm test, couldn't edit # Agent, couldn't save notes.md")))
        << segment->title().toStdString();

    // Each step: the failed verb, "error" and the handler's sentence.
    const QStringList steps = labelTexts(segment->stepList());
    for (const QString& shown : {QStringLiteral("Couldn't run"), QStringLiteral("Couldn't edit"),
                                 QStringLiteral("Couldn't save"), QStringLiteral("Unknown command tab.")})
        EXPECT_TRUE(steps.contains(shown)) << shown.toStdString() << " not in " << steps.join(u'|').toStdString();
    EXPECT_TRUE(steps.filter(QStringLiteral("You have not read the text of this tab")).size() == 1) << steps.join(u'|').toStdString();
    // The save that the disk refused after Allow names its file and why.
    EXPECT_TRUE(steps.contains(QStringLiteral("notes.md"))) << steps.join(u'|').toStdString();
    EXPECT_TRUE(steps.filter(QStringLiteral("was changed by another program")).size() == 1) << steps.join(u'|').toStdString();
    EXPECT_FALSE(steps.contains(QStringLiteral("done"))) << steps.join(u'|').toStdString();

    // The same calls as cards.
    for (const ChatPart& part : tools) {
        const auto& tool = std::get<ChatToolPart>(part);
        ToolPartView card(tool, {}, AppTheme::palette(ColorScheme::light));
        const QStringList texts = labelTexts(&card);
        EXPECT_TRUE(texts.contains(QStringLiteral("error"))) << tool.toolName.toStdString() << ": " << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.filter(QStringLiteral("Couldn't")).size() == 1) << texts.join(u'|').toStdString();
    }
}

// A finished reply is saved away from the window's thread: encoding and
// writing a reply of megabytes there held the window for a good part of a
// second. A quit right after the reply ends still leaves it in the file.
TEST_F(EndToEnd, AFinishedReplyIsSavedAwayFromTheWindowsThreadAndAQuitRightAfterKeepsIt) {
    ASSERT_NO_FATAL_FAILURE(openSignedInWindow());
    std::mutex mutex;
    QStringList savedOnTheWindowsThread;
    QStringList savedElsewhere;
    const auto observe = [&](const QString& path) {
        const QFileInfo info(path);
        const QString name = info.fileName();
        if (!name.endsWith(QStringLiteral(".jsonl")) ||
            QDir(info.absolutePath())
                .entryList({u'.' + name + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden)
                .isEmpty())
            return;
        const std::lock_guard lock(mutex);
        (QThread::currentThread() == qApp->thread() ? savedOnTheWindowsThread : savedElsewhere) << name;
    };
    // The thread is made (an empty file saved) and the question appended as
    // it is sent; what the reply writes comes after.
    ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("Say it back")));
    // Each flush of a thread file is told with the file's name; while the
    // temporary file of a whole-file save lies beside it, it is that save.
    const testhooks::ScopedSyncObserver observer(observe);
    ASSERT_NO_FATAL_FAILURE(expectTurnEndsWith(QStringLiteral("You said")));
    const QUuid thread = *app->threads().selection();
    app->quitWithoutAsking();
    ASSERT_NO_FATAL_FAILURE(openWindow());
    {
        const std::lock_guard lock(mutex);
        EXPECT_TRUE(savedOnTheWindowsThread.isEmpty()) << savedOnTheWindowsThread.join(u' ').toStdString();
        EXPECT_FALSE(savedElsewhere.isEmpty()) << "the finished reply was never saved whole";
    }
    ASSERT_EQ(app->threads().selection(), thread);
    const QList<ChatMessage>& messages = app->threads().messages();
    ASSERT_EQ(messages.size(), 2) << describe(messages).join(u'\n').toStdString();
    EXPECT_TRUE(messages[1].text().startsWith(QStringLiteral("You said")));
    EXPECT_TRUE(messages[1].finishedAt.has_value()) << "the file holds the reply as it streamed, not as it ended";
    EXPECT_FALSE(messages[1].stopped);
}


// Under a file-size limit, a long message sent from the composer cannot be
// appended to its thread: the chat says so with the reason, the message stays
// in the transcript, and once the limit is gone the next message writes the
// whole thread, which a fresh start then shows.
TEST_F(EndToEnd, AMessageTheThreadFileCannotTakeIsToldKeptAndWrittenAtTheNextChange) {
    ASSERT_NO_FATAL_FAILURE(openSignedInWindow());
    ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("Hello")));
    ASSERT_NO_FATAL_FAILURE(expectTurnEndsWith(QStringLiteral("You said")));
    const QString path = threadFileURL(*app->threads().selection());
    EXPECT_EQ(column().notSavedBanner(), nullptr);

    const QString pasted = QStringLiteral("numbers ") + QString(275 * 1024, u'7');
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    {
        failWritesPastTheFileSizeLimit();
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        const rlimit lowered{200 * 1024, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
        column().composer().draftField()->setPlainText(pasted);
        column().composer().sendButton()->click();
        const bool told = spinUntil([&] { return column().notSavedBanner() != nullptr; });
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ASSERT_TRUE(told) << "nothing told the person";
    }
    const QStringList banner = labelTexts(column().notSavedBanner());
    EXPECT_TRUE(banner.contains(QStringLiteral("Not saved"))) << banner.join(u'|').toStdString();
    EXPECT_TRUE(banner.filter(QStringLiteral("because it would be larger than the disk allows for one file")).size() == 1)
        << banner.join(u'|').toStdString();
    EXPECT_EQ(column().composer().draft(), QString()) << "the message went to the transcript";
    EXPECT_TRUE(app->threads().messages().size() >= 3 && app->threads().messages()[2].text() == pasted)
        << "the message is in the thread shown";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith(before));

    ASSERT_NO_FATAL_FAILURE(expectTurnEndsWith(QStringLiteral("You said")));
    ASSERT_NO_FATAL_FAILURE(sendFromComposer(QStringLiteral("Still there?")));
    ASSERT_TRUE(spinUntil([&] { return column().notSavedBanner() == nullptr; })) << "the notice stayed";
    ASSERT_NO_FATAL_FAILURE(expectTurnEndsWith(QStringLiteral("Still there")));

    ASSERT_NO_FATAL_FAILURE(openWindow());
    const QList<ChatMessage>& messages = app->threads().messages();
    ASSERT_EQ(messages.size(), 6) << describe(messages).join(u'\n').left(2000).toStdString();
    EXPECT_EQ(messages[2].text(), pasted);
    EXPECT_EQ(messages[4].text(), QStringLiteral("Still there?"));
}

}  // namespace
}  // namespace orvel

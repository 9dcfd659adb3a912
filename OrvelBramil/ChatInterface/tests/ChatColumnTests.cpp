/*
 * Drives a chat column over a thread store and scripted agent turns, and checks what a person
 * would see after sending, approving, stopping, failing, switching and deleting. The fixture puts
 * the store, gateway and column on a scoped home with a manual clock and sequential ids. Its tests
 * mostly send a draft, script the reply through the current turn, and drain the event loop before
 * they look at the widgets. Tests outside the fixture cover the placeholder rules, control
 * characters in titles and the label swaps of the thinking indicator.
 */
#include "ConversationTestSupport.h"
#include "EventLoop.h"
#include "OrvelBramil/Conversation/Testing/ScriptedAgentTurn.h"
#include "TestEnvironment.h"

#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/ChatInterface/ChatColumnRules.h"
#include "OrvelBramil/ChatInterface/Views/ApprovalBanner.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"
#include "OrvelBramil/ChatInterface/Views/ThinkingIndicatorView.h"
#include "OrvelBramil/ChatInterface/Views/ThreadErrorBanner.h"
#include "OrvelBramil/ChatInterface/Views/ThreadNavigator.h"
#include "OrvelBramil/ChatInterface/Views/ThreadTranscript.h"
#include "OrvelBramil/ChatInterface/Views/TimelineSegmentView.h"
#include "OrvelBramil/ChatInterface/Views/ToolPartView.h"
#include "OrvelBramil/Conversation/ChatDrafts.h"
#include "OrvelBramil/Conversation/ThreadStore.h"

#include "QtPrinters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using test::utc;
// One light palette serves the widgets built here; no test looks at a colour.
const AppTheme theme = AppTheme::palette(ColorScheme::light);

// Covers all eight combinations of the three flags. A question decides the placeholder even when
// an approval also waits, yet the approval still blocks sending: ok, approval and question
// together give the answer text and no send. A question alone can be answered even when ok is
// false, while an ordinary message then cannot be sent.
TEST(ChatColumnRules, SituationTable) {
    const QString message = QStringLiteral("Message Orvel.");
    const QString allowOrDeny = QStringLiteral("Allow or deny the tool request\u2026");
    const QString answer = QStringLiteral("Answer the question\u2026");
    const struct {
        bool ok, approval, question;
        QString placeholder;
        bool canSend;
    } rows[] = {
        {true, false, false, message, true},      {false, false, false, message, false},
        {true, true, false, allowOrDeny, false},  {false, true, false, allowOrDeny, false},
        {true, false, true, answer, true},        {false, false, true, answer, true},
        {true, true, true, answer, false},        {false, true, true, answer, false},
    };
    // The three flags are printed with a failure, since the rows have no names.
    for (const auto& r : rows) {
        const ChatColumnRules::Situation s{r.ok, r.approval, r.question};
        EXPECT_EQ(ChatColumnRules::placeholder(s), r.placeholder) << r.ok << r.approval << r.question;
        EXPECT_EQ(ChatColumnRules::canSend(s), r.canSend) << r.ok << r.approval << r.question;
    }
}

// Member order matters here: members are built from top to bottom and destroyed from bottom to
// top, so the column goes before the store, gateway and stream it was built with, and the scoped
// home goes last.
class ChatColumnFixture : public ::testing::Test {
protected:
    void SetUp() override {
        test::skipExamples();
        // The store has to start without threads, because the navigator test expects the empty
        // state before its first send.
        store_ = std::make_unique<ThreadStore>();
        // The runner is shared with the fixture, which is how turn() reaches the turn that a send
        // has started.
        store_->setAgentTurnRunner(runner_);
        store_->setWorkspace(&workspace_);
        gateway_ = std::make_unique<GatewayStatusStore>(session_);
        column_ = std::make_unique<ChatColumn>(*store_, stream_, *gateway_, theme);
        column_->resize(700, 800);
    }
    // Goes through the composer's draft and the column's own send, so a refused message stays in
    // the draft where a test can see it. Draining lets queued work finish before the caller
    // scripts the turn or reads a widget.
    void send(const QString& text) {
        column_->composer().setDraft(text);
        column_->sendDraft();
        test::drainEvents();
    }
    // Refers to the newest turn only. After another send the same call gives the new turn, so a
    // test finishes with the earlier one first.
    test::ScriptedTurn& turn() { return runner_->last(); }
    // The column beside a navigator in `window`, shown and made active, as
    // the main window has them. The test gives the column back with
    // setParent(nullptr) before the window goes.
    ThreadNavigator* showBesideANavigator(QWidget& window) {
        auto* row = new QHBoxLayout(&window);
        auto* navigator = new ThreadNavigator(*store_, theme, &window);
        row->addWidget(navigator);
        // From here the window is the column's parent and would delete it along with its other
        // children, while column_ owns it too. Taking the parent away before the window goes keeps
        // it from being deleted twice.
        column_->setParent(&window);
        row->addWidget(column_.get());
        window.resize(960, 800);
        window.show();
        window.activateWindow();
        return navigator;
    }

    test::ScopedHome home_;
    // Time stands still until a test moves it, so durations and the newest-first order do not
    // depend on how fast the test runs.
    test::ManualClock clock_{utc("2025-03-01T09:00:00Z")};
    test::SequentialUuids ids_;
    // Has to stay above runner_, whose initializer uses it.
    std::shared_ptr<test::FakeAccessTokens> tokens_ = std::make_shared<test::FakeAccessTokens>();
    std::shared_ptr<test::ScriptedAgentTurnRunner> runner_ = std::make_shared<test::ScriptedAgentTurnRunner>(tokens_);
    QObject workspace_;
    StreamTail stream_;
    AuthSession session_;
    std::unique_ptr<ThreadStore> store_;
    std::unique_ptr<GatewayStatusStore> gateway_;
    std::unique_ptr<ChatColumn> column_;
};

// Follows one approval from request to result: while it waits, the placeholder changes and sending
// is blocked, and only an answer for the waiting call's own id takes the banner away.
TEST_F(ChatColumnFixture, ApprovalFlowsThroughTheBannerOfItsOwnCall) {
    EXPECT_EQ(column_->titleText(), QStringLiteral("New chat"));
    send(QStringLiteral("Run the tests"));
    EXPECT_EQ(column_->composer().draft(), QString()) << "a taken draft empties";
    EXPECT_EQ(column_->titleText(), QStringLiteral("Run the tests"));

    // The tool part and the approval request share the id call-1, which ties the banner to that
    // call.
    turn().appendTool(QStringLiteral("runCommand"), QStringLiteral("call-1"));
    turn().requestApproval(QStringLiteral("call-1"), QStringLiteral("runCommand"), QStringLiteral("$ npm test"));
    test::drainEvents();
    ASSERT_NE(column_->approvalBanner(), nullptr);
    EXPECT_EQ(column_->composer().draftField()->placeholderText(), QStringLiteral("Allow or deny the tool request\u2026"));

    // A text typed while the approval waits is not taken and stays in the field.
    send(QStringLiteral("also lint"));
    EXPECT_EQ(column_->composer().draft(), QStringLiteral("also lint"));

    // A card of another call does nothing; the banner's Allow resolves call-1.
    column_->approve(QStringLiteral("call-0"));
    test::drainEvents();
    // The banner is still there after approving call-0, which shows that the column compares ids
    // instead of approving whatever waits.
    ASSERT_NE(column_->approvalBanner(), nullptr);
    column_->approvalBanner()->allowButton()->click();
    test::drainEvents();
    EXPECT_EQ(column_->approvalBanner(), nullptr);
    ASSERT_FALSE(turn().toolResults().empty());
}

// The card of the call waiting for approval offers Allow exactly when the
// banner does: greyed while the banner still hides some of the command, and
// both usable once it has been shown whole, or from the start when nothing is
// hidden.
TEST_F(ChatColumnFixture, TheCardsAllowFollowsTheBanners) {
    // Finds a card by call id that also has an Allow button. The id is needed because both calls
    // of this test belong to the same reply; null means no such card is waiting.
    const auto waitingCard = [&](const QString& id) -> ToolPartView* {
        for (ToolPartView* card : column_->transcript().findChildren<ToolPartView*>()) {
            if (card->toolCallId() == id && card->allowButton())
                return card;
        }
        return nullptr;
    };
    // Gives the same command to both places that show it: the banner gets it from the request, the
    // card from the input JSON of the tool part. The parts are copied, changed and published again
    // as a whole list. std::get throws unless the request has left a tool part at the end of the
    // list.
    const auto ask = [&](const QString& id, const QString& command) {
        turn().requestApproval(id, QStringLiteral("runCommand"), QStringLiteral("$ ") + command);
        ChatParts parts = turn().parts();
        std::get<ChatToolPart>(parts.last()).inputJSON =
            QString::fromUtf8(QJsonDocument(QJsonObject{{"command", command}}).toJson(QJsonDocument::Compact));
        turn().publish(parts);
        test::drainEvents();
    };
    send(QStringLiteral("Build it"));

    // Several lines: the banner asks to see them first, the card follows.
    ask(QStringLiteral("call-1"), QStringLiteral("make\nmake install\nrm -rf build"));
    // Banner and card are fetched once and read again after the expand click, so both have to
    // change in place; a rebuilt widget would leave these pointers dangling.
    ApprovalBanner* banner = column_->approvalBanner();
    ASSERT_NE(banner, nullptr);
    ToolPartView* card = waitingCard(QStringLiteral("call-1"));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(banner->allowButton()->isEnabled());
    EXPECT_FALSE(card->allowButton()->isEnabled());
    banner->expandButton()->click();
    EXPECT_TRUE(banner->allowButton()->isEnabled());
    EXPECT_TRUE(card->allowButton()->isEnabled()) << "the banner has shown the whole command";
    // Allowing on the card has to remove the banner as well, since both answer the same request.
    card->allowButton()->click();
    test::drainEvents();
    EXPECT_EQ(column_->approvalBanner(), nullptr);
    // Results add up over the turn: one after this call, two after the next, because both calls
    // run in the same turn.
    ASSERT_EQ(turn().toolResults().size(), 1u);
    EXPECT_EQ(turn().toolResults().back(), QStringLiteral("approved"));

    // One line longer than the card's chip but short enough for the banner.
    ask(QStringLiteral("call-2"), QStringLiteral("npm run build -- --configuration production --output-path dist/app --base-href /app/ --verbose"));
    ASSERT_NE(column_->approvalBanner(), nullptr);
    // No expand button means the banner hides nothing, so Allow works on both sides without an
    // extra click.
    EXPECT_EQ(column_->approvalBanner()->expandButton(), nullptr);
    EXPECT_TRUE(column_->approvalBanner()->allowButton()->isEnabled());
    card = waitingCard(QStringLiteral("call-2"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->allowButton()->isEnabled());
    card->allowButton()->click();
    test::drainEvents();
    EXPECT_EQ(column_->approvalBanner(), nullptr);
    EXPECT_EQ(turn().toolResults().size(), 2u);
}

// Stops a reply in the middle of its text. The part that has arrived becomes a stored message, and
// the live row has to go at the same moment or the text would show twice.
TEST_F(ChatColumnFixture, StoppedReplyShowsOnceAndStopReleasesTheGate) {
    send(QStringLiteral("Write a poem"));
    turn().appendTool(QStringLiteral("listTabs"), QStringLiteral("call-1"));
    turn().appendText(QStringLiteral("Roses are red"));
    test::drainEvents();
    column_->stopTurn();
    test::drainEvents();
    EXPECT_FALSE(stream_.isStreaming());
    EXPECT_EQ(stream_.text(), QStringLiteral("Roses are red")) << "the stream keeps its text after Stop";
    // The row id "tail" belongs to the live reply. Without it two rows remain: the sent message
    // and the stored reply.
    const QStringList ids = column_->transcript().rowIDs();
    EXPECT_FALSE(ids.contains(QStringLiteral("tail"))) << "the stored reply is shown, not a second copy";
    EXPECT_EQ(ids.size(), 2) << ids.join(QLatin1Char(',')).toStdString();
}

// A run's duration is counted one way while its reply streams, once the
// reply is stored and after it is read back from the file: from the turn's
// start to its end (now while it runs), in the whole seconds the file keeps.
TEST_F(ChatColumnFixture, ARunShowsOneDurationLiveStoredAndReadBack) {
    const QDateTime base = utc("2025-03-01T09:00:00Z");
    // Both ends are cut to whole seconds before they are subtracted. A start at 0.600 s and an end
    // at 8.400 s count as 0 and 8, so 8s, although 7.8 s passed; 0.900 to 3.500 gives 3s. In the
    // third case 0.100 to 2.900 counts as 2 seconds, and the title then carries no duration. In
    // the last, 0.999 to 75.000 counts as 75, shown as 1m 15s.
    const struct {
        int startMs;  // the message sent, the turn started
        int runMs;    // the run's tool call came back
        int endMs;    // the last text came and the turn ended
        QString duration;
    } cases[] = {
        {600, 1200, 8400, QStringLiteral("8s")},
        {900, 900, 3500, QStringLiteral("3s")},
        {100, 2500, 2900, QString()},
        {999, 30000, 75000, QStringLiteral("1m 15s")},
    };
    ChatToolPart tool{QStringLiteral("tool-listTabs"), QStringLiteral("call-1"), QStringLiteral("listTabs"),
                      ChatToolState::OutputAvailable, QStringLiteral("{}"), QStringLiteral("{\"tabs\":[]}"), {}, {}};
    // Keeps two kinds of nothing apart: nullopt when the row or its timeline segment is missing,
    // an empty string when the title has no duration. The third case expects the empty string, so
    // a missing row cannot pass for it. The separator is three characters long, hence the 3 added
    // to its position.
    const auto durationShown = [&](const QString& rowID) -> std::optional<QString> {
        QWidget* row = column_->transcript().rowWidget(rowID);
        const auto* segment = row ? row->findChild<TimelineSegmentView*>() : nullptr;
        if (!segment)
            return std::nullopt;
        const QString title = segment->title();
        const qsizetype dot = title.indexOf(QStringLiteral(" \u00b7 "));
        return dot < 0 ? QString() : title.mid(dot + 3);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endMs);
        // Each case gets a thread of its own, so its reply is the last message and no earlier run
        // is on show.
        store_->startNewThread();
        // Set before sending, so the message and the turn start at the same time.
        clock_.set(base.addMSecs(c.startMs));
        send(QStringLiteral("Look at my tabs"));
        clock_.set(base.addMSecs(c.runMs));
        // Published at the tool's return time to show that this moment does not end the count: in
        // the last case the tool is back at 30 s, yet the duration runs to 75 s.
        turn().publish({ChatStepStartPart{}, tool, ChatTextPart{QStringLiteral("text"), QStringLiteral("Two"), ChatTextState::Streaming}});
        clock_.set(base.addMSecs(c.endMs));
        turn().publish({ChatStepStartPart{}, tool, ChatTextPart{QStringLiteral("text"), QStringLiteral("Two tabs."), ChatTextState::Streaming}});
        test::drainEvents();
        EXPECT_EQ(durationShown(QStringLiteral("tail")), c.duration) << "live";

        turn().endNormally();
        test::drainEvents();
        // Stored rows are looked up by the message id in upper case without braces; any other
        // spelling would find no row and give nullopt.
        const QString replyID = store_->messages().last().id.toString(QUuid::WithoutBraces).toUpper();
        EXPECT_EQ(durationShown(replyID), c.duration) << "stored";

        // Sending has made and selected a thread, so the selection holds a value. Leaving for the
        // new chat and selecting the thread again shows the messages as loaded from disk, where
        // only whole seconds are kept.
        const QUuid thread = *store_->selection();
        store_->startNewThread();
        store_->select(thread);
        test::drainEvents();
        EXPECT_EQ(durationShown(replyID), c.duration) << "read back from the file";
    }
}

// A failure in the middle of a reply keeps the partial text as a stored row, beside the sent
// message. The error shows in its own banner and adds no row.
TEST_F(ChatColumnFixture, FailedTurnShowsErrorBannerAndReplyOnce) {
    send(QStringLiteral("Hello"));
    turn().appendText(QStringLiteral("Partial answer"));
    test::drainEvents();
    turn().streamFailure(QStringLiteral("The gateway closed the connection."));
    test::drainEvents();
    ASSERT_NE(column_->errorBanner(), nullptr);
    const QStringList ids = column_->transcript().rowIDs();
    EXPECT_EQ(ids.size(), 2) << ids.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(ids.contains(QStringLiteral("tail")));
}

// An option counts only for the question of its own card. The first pick uses a valid label with
// the wrong id, and the gate has to keep the question; the click on the real card then clears it.
TEST_F(ChatColumnFixture, QuestionOptionsAnswerOnlyTheirQuestion) {
    send(QStringLiteral("Pick a sheet"));
    // One question with a single option, which is why the card has exactly one button below.
    const ChatAskPayload payload{{ChatAskItem{QStringLiteral("Which sheet?"),
                                              {ChatAskOption{QStringLiteral("Q1"), std::nullopt}}}},
                                 std::nullopt};
    turn().askQuestion(QStringLiteral("ask-1"), payload);
    test::drainEvents();
    EXPECT_EQ(column_->composer().draftField()->placeholderText(), QStringLiteral("Answer the question\u2026"));
    column_->pickOption(QStringLiteral("ask-0"), QStringLiteral("Q1"));
    test::drainEvents();
    EXPECT_TRUE(store_->gate().question().has_value()) << "another card's option answers nothing";

    ToolPartView* card = nullptr;
    // The reply holds one tool call, so the last card found is the one with the question.
    for (auto* view : column_->transcript().findChildren<ToolPartView*>())
        card = view;
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->optionButtons().size(), 1);
    EXPECT_TRUE(card->optionButtons()[0]->isEnabled());
    card->optionButtons()[0]->click();
    test::drainEvents();
    EXPECT_FALSE(store_->gate().question().has_value());
}

// What the person typed and did not send belongs to its thread: another
// thread or the new chat shows its own, and coming back shows the text and
// files again, through real clicks and keys. Sending ends the draft where it
// was typed (the new chat's too, once its message made a thread), and a
// deleted thread's draft goes with it. Each is on disk for the next start.
TEST_F(ChatColumnFixture, AnUnsentMessageIsKeptPerThreadAcrossSwitchesSendsAndDeletion) {
    send(QStringLiteral("First thread"));
    turn().endNormally();
    // The minute between the two sends makes the second thread the newer one. Summaries run newest
    // first, so the first thread is the last entry below.
    clock_.advance(60);
    store_->startNewThread();
    send(QStringLiteral("Second thread"));
    turn().endNormally();
    test::drainEvents();
    const QUuid first = store_->summaries().last().id;
    const QUuid second = store_->summaries().first().id;

    QWidget window;
    ThreadNavigator* navigator = showBesideANavigator(window);
    // Keyboard focus needs an active window, so the test stops here if the window does not become
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ChatComposer& composer = column_->composer();
    const QUrl attached = QUrl::fromLocalFile(home_.home() + QStringLiteral("/Quote A.pdf"));
    // Answers the attach button with a fixed URL in place of a file dialog. The file itself is not
    // created, as only its URL is kept with the draft. The space in its name makes the check on
    // disk cover a URL that needs encoding.
    composer.setFilePicker([&]() -> std::optional<QList<QUrl>> { return QList<QUrl>{attached}; });
    // An ASSERT inside a lambda only leaves the lambda, so each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE to end the whole test when a button is null.
    const auto click = [&](QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        test::drainEvents();
    };
    // Types at the cursor without clearing the field, so the later ", checked" lands after the
    // restored draft only if the cursor is at its end.
    const auto type = [&](const QString& text) {
        composer.draftField()->setFocus();
        QTest::keyClicks(composer.draftField(), text);
    };

    ASSERT_NO_FATAL_FAILURE(click(navigator->rowFor(first)));
    type(QStringLiteral("long careful draft"));
    ASSERT_NO_FATAL_FAILURE(click(composer.addAttachmentButton()));
    ASSERT_NO_FATAL_FAILURE(click(navigator->rowFor(second)));
    EXPECT_EQ(composer.draft(), QString()) << "another thread shows its own draft";
    EXPECT_TRUE(composer.attachments().isEmpty());
    type(QStringLiteral("second thoughts"));
    ASSERT_NO_FATAL_FAILURE(click(navigator->createSlot()));
    EXPECT_EQ(composer.draft(), QString());
    type(QStringLiteral("a new idea"));

    // The row buttons are fetched once, before the loop, so switching threads must not replace
    // them. The first thread comes up twice to show that restoring a draft does not use it up.
    const struct {
        const char* name;
        QAbstractButton* row;
        QString text;
        QList<QUrl> attachments;
    } back[] = {
        {"the first thread", navigator->rowFor(first), QStringLiteral("long careful draft"), {attached}},
        {"the second thread", navigator->rowFor(second), QStringLiteral("second thoughts"), {}},
        {"the new chat", navigator->createSlot(), QStringLiteral("a new idea"), {}},
        {"the first thread again", navigator->rowFor(first), QStringLiteral("long careful draft"), {attached}},
    };
    for (const auto& b : back) {
        SCOPED_TRACE(b.name);
        ASSERT_NO_FATAL_FAILURE(click(b.row));
        // The draft and the visible field are compared separately, and so are the attachments and
        // their chips, because a switch has to update what is shown as well as what is kept.
        EXPECT_EQ(composer.draft(), b.text);
        EXPECT_EQ(composer.draftField()->toPlainText(), b.text);
        EXPECT_EQ(composer.attachments(), b.attachments);
        EXPECT_EQ(composer.chipRemoveButtons().size(), b.attachments.size());
    }
    // The thread's undo history comes back with it: Ctrl+Z takes back what
    // was typed there before the switches, Ctrl+Shift+Z brings it again.
    composer.draftField()->setFocus();
    // A single undo has to empty the field: the keys typed in one run count as one step, and
    // attaching a file adds none.
    QTest::keyClick(composer.draftField(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(composer.draft(), QString());
    QTest::keyClick(composer.draftField(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(composer.draft(), QStringLiteral("long careful draft"));
    // Typing on after coming back changes the same draft.
    type(QStringLiteral(", checked"));
    // Writes out waiting drafts first; otherwise the files read next could still hold an older
    // text.
    store_->drafts().flush();
    EXPECT_EQ(decodeChatDraft(test::readBytes(chatDraftURL(first))),
              std::optional(ChatDraft{QStringLiteral("long careful draft, checked"), {attached}}));
    EXPECT_EQ(decodeChatDraft(test::readBytes(chatDraftURL(second))),
              std::optional(ChatDraft{QStringLiteral("second thoughts"), {}}));

    // The new chat's message makes a thread: neither keeps it as a draft.
    ASSERT_NO_FATAL_FAILURE(click(navigator->createSlot()));
    // Return in the field sends the message, the way a person would, without going through the
    // fixture's send.
    QTest::keyClick(composer.draftField(), Qt::Key_Return);
    test::drainEvents();
    // Three threads now: the two from the start and the one this message made. The new chat is no
    // thread until something is sent.
    ASSERT_EQ(store_->summaries().size(), 3);
    EXPECT_EQ(store_->messages().first().text(), QStringLiteral("a new idea"));
    EXPECT_EQ(composer.draft(), QString());
    turn().endNormally();
    ASSERT_NO_FATAL_FAILURE(click(navigator->createSlot()));
    EXPECT_EQ(composer.draft(), QString()) << "the sent text is not the new chat's draft";

    // A message sent in a thread ends its draft, files and all.
    ASSERT_NO_FATAL_FAILURE(click(navigator->rowFor(first)));
    QTest::keyClick(composer.draftField(), Qt::Key_Return);
    test::drainEvents();
    // The reply has no text yet, so the sent message is still the last one.
    EXPECT_EQ(store_->messages().last().text(), QStringLiteral("long careful draft, checked"));
    turn().endNormally();
    // Going to the other thread and back makes the composer load the kept draft again, so a draft
    // that was only cleared on screen would show up here.
    ASSERT_NO_FATAL_FAILURE(click(navigator->rowFor(second)));
    ASSERT_NO_FATAL_FAILURE(click(navigator->rowFor(first)));
    EXPECT_EQ(composer.draft(), QString());
    EXPECT_TRUE(composer.attachments().isEmpty());

    // The second thread deleted: its draft goes, the next thread shows its own.
    navigator->deleteRow(second);
    test::drainEvents();
    // Removals have to reach the disk before the files are looked for.
    store_->drafts().flush();
    // The empty optional stands for the new chat, which has a draft file of its own. The first
    // thread's draft and the new chat's ended by sending, the second's by deletion.
    for (const std::optional<QUuid>& gone : {std::optional(first), std::optional(second), std::optional<QUuid>()})
        EXPECT_FALSE(QFileInfo::exists(chatDraftURL(gone))) << chatDraftURL(gone).toStdString();
    // Given back before the window is destroyed at the end of the test.
    column_->setParent(nullptr);
}

// A new thread is for typing into: after "New chat" (the navigator's slot or
// the menu's command) the keys go to the composer, wherever the focus was.
TEST_F(ChatColumnFixture, NewChatPutsTheKeysInTheComposer) {
    send(QStringLiteral("First thread"));
    turn().endNormally();
    test::drainEvents();
    QWidget window;
    ThreadNavigator* navigator = showBesideANavigator(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Both routes run the same checks, one through a real click on the slot and one straight on
    // the store, so moving the focus cannot depend on the click.
    const std::vector<std::pair<const char*, std::function<void()>>> routes{
        {"the navigator's slot", [&] { QTest::mouseClick(navigator->createSlot(), Qt::LeftButton); }},
        {"the command", [&] { store_->startNewThread(); }},
    };
    for (const auto& [name, route] : routes) {
        SCOPED_TRACE(name);
        // Each round starts in an existing thread with the focus on the slot button, so focus left
        // over from the round before cannot make the check pass.
        store_->select(store_->summaries().first().id);
        test::drainEvents();
        navigator->createSlot()->setFocus();
        route();
        test::drainEvents();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // The keys go to whichever widget has the focus, not to the composer by name, so they
        // reach the draft only if the route moved the focus there.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hello"));
        EXPECT_EQ(column_->composer().draft(), QStringLiteral("hello"));
        // Cleared as a person would, so the new chat keeps no draft.
        column_->composer().draftField()->clear();
    }
    column_->setParent(nullptr);
}

// The navigator is built before any thread exists and has to follow the store from the empty state
// through two threads and back again.
TEST_F(ChatColumnFixture, NavigatorListsDeletesAndShowsEmptyState) {
    ThreadNavigator navigator(*store_, theme);
    navigator.resize(260, 600);
    EXPECT_TRUE(navigator.showsEmptyState());
    EXPECT_FALSE(navigator.showsRecentsHeading());

    send(QStringLiteral("One"));
    turn().endNormally();
    test::drainEvents();
    // Two minutes apart, so "Two" sorts above "One".
    clock_.advance(120);
    store_->startNewThread();
    send(QStringLiteral("Two"));
    turn().endNormally();
    test::drainEvents();
    // The reply's save, on the store's writer, is done before the file is moved.
    store_->finishWrites();
    ASSERT_EQ(navigator.rows().size(), 2);
    EXPECT_FALSE(navigator.showsEmptyState());
    EXPECT_EQ(navigator.rows()[0]->accessibleName(), QStringLiteral("Two")) << "newest first";

    const QUuid selected = *store_->selection();
    // A thread whose file cannot be removed stays, and the person is told.
    const QString file = threadFileURL(selected);
    // Makes the deletion fail: the thread's file is moved aside and a directory with a folder
    // inside takes its path, which a plain file removal cannot delete.
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".kept")));
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/held")));
    navigator.deleteRow(selected);
    test::drainEvents();
    EXPECT_EQ(navigator.rows().size(), 2);
    // The message box is found by its object name among the navigator's children. It is still open
    // after deleteRow has returned, so showing it must not block the caller.
    auto* message = navigator.findChild<QMessageBox*>(QStringLiteral("deleteFailedMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    message->close();
    // Clears the directory and puts the real file back, so the next deletion of the same thread
    // can succeed.
    ASSERT_TRUE(QDir(file).removeRecursively());
    ASSERT_TRUE(QFile::rename(file + QStringLiteral(".kept"), file));

    navigator.deleteRow(selected);
    test::drainEvents();
    ASSERT_EQ(navigator.rows().size(), 1);
    EXPECT_EQ(store_->selectedTitle(), QStringLiteral("One")) << "deleting the selected row selects the top row";
    // With the last thread gone there is no row left to select, so the store falls back to the new
    // chat.
    navigator.deleteRow(*store_->selection());
    test::drainEvents();
    EXPECT_TRUE(navigator.showsEmptyState());
    EXPECT_TRUE(store_->isNewThread());
}

// A title holding control characters (written by another program, or taken
// from a first message holding a BEL) shows each as a space, in the header
// and the navigator: nothing after a line feed is hidden, nothing shows as a
// box. The stored title stays as it is.
TEST(ThreadTitles, ControlCharactersInATitleShowAsSpaces) {
    // Comes first, so that the thread files and the index written below land in the scoped home.
    test::ScopedHome home;
    test::skipExamples();
    // Each control character becomes one space and runs are not merged: BEL followed by a space
    // shows two spaces, and so does a carriage return with its line feed. The line and paragraph
    // separators and U+0085 are replaced as well, while the accented letter, the emoji and the
    // zero-width joiner stay.
    const struct {
        QString stored;
        QString shown;
    } titles[] = {
        {QStringLiteral("Plan\nthe launch"), QStringLiteral("Plan the launch")},
        {QStringLiteral("Ring\u0007 twice"), QStringLiteral("Ring  twice")},
        {QStringLiteral("Tab\tand\r\nreturn"), QStringLiteral("Tab and  return")},
        {QStringLiteral("Line\u2028and\u2029paragraph\u0085"), QStringLiteral("Line and paragraph ")},
        {QStringLiteral("Caf\u00e9 \U0001F44B\u200D plain"), QStringLiteral("Caf\u00e9 \U0001F44B\u200D plain")},
    };
    QList<ThreadSummary> summaries;
    for (int i = 0; i < int(std::size(titles)); ++i) {
        const QUuid id = test::SequentialUuids::sequentialUuid(100 + i);
        // Each title is a minute older than the one before, so the list is already in newest-first
        // order.
        const QDateTime at = utc("2025-03-01T09:00:00Z").addSecs(-60 * i);
        summaries.append(ThreadSummary{id, titles[i].stored, at});
        // Every thread gets a file with one complete message line, so selecting it has something
        // to load.
        test::writeBytes(threadFileURL(id), encodeMessageLine(ChatMessage{QUuid::createUuid(), ChatRole::User,
                                                                          {ChatTextPart{QStringLiteral("text"), QStringLiteral("Hi"), ChatTextState::Done}},
                                                                          at}) +
                                               '\n');
    }
    test::writeBytes(threadsIndexURL(), encodeThreadIndex(summaries));

    // Created only after the index and the thread files are written, so it finds these titles on
    // disk.
    ThreadStore store;
    AuthSession session;
    GatewayStatusStore gateway(session);
    StreamTail stream;
    ChatColumn column(store, stream, gateway, theme);
    ThreadNavigator navigator(store, theme);
    navigator.resize(260, 600);
    navigator.show();
    test::drainEvents();
    for (int i = 0; i < int(std::size(titles)); ++i) {
        SCOPED_TRACE(titles[i].stored.toStdString());
        // The event loop is not drained after this, so the header has to take the new title during
        // the call itself.
        store.select(summaries[i].id);
        EXPECT_EQ(store.selectedTitle(), titles[i].stored) << "the stored title is kept";
        EXPECT_EQ(column.titleText(), titles[i].shown);
        QAbstractButton* row = navigator.rowFor(summaries[i].id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->accessibleName(), titles[i].shown);
    }
}

// Runs the label swap by hand. A swap has two scheduled steps, the rise and then the commit, and a
// newer label has to make the steps of an older one do nothing.
TEST(ThinkingIndicatorView, SwapsThroughScheduledStepsAndDropsStaleCommits) {
    ThinkingIndicatorView view(QStringLiteral("Planning next moves"), theme);
    // Collects each step with its delay and runs none of them, so the test decides when time
    // passes and can run an outdated step on purpose.
    std::vector<std::pair<int, std::function<void()>>> steps;
    view.setScheduler([&](int ms, std::function<void()> step) { steps.emplace_back(ms, std::move(step)); });
    EXPECT_EQ(view.displayed(), QStringLiteral("Planning next moves"));

    view.setLabel(QStringLiteral("Running npm test"));
    EXPECT_EQ(view.incoming(), QStringLiteral("Running npm test"));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].first, 200) << "the new label starts rising 0.20 s in";
    // Sets the label again before the first rise has run, so two rises are now waiting and only
    // the second may go on.
    view.setLabel(QStringLiteral("Reading notes.md"));  // overtakes the first swap
    ASSERT_EQ(steps.size(), 2u);

    steps[0].second();  // the first swap's rise: stale, schedules nothing
    EXPECT_EQ(steps.size(), 2u);
    steps[1].second();
    ASSERT_EQ(steps.size(), 3u);
    // The commit follows 150 ms after the rise, so an undisturbed swap is complete 350 ms after
    // setLabel.
    EXPECT_EQ(steps[2].first, 150);
    // The commit makes the incoming label the displayed one and leaves nothing incoming.
    steps[2].second();
    EXPECT_EQ(view.displayed(), QStringLiteral("Reading notes.md"));
    EXPECT_EQ(view.incoming(), std::nullopt);

    // The new label begins with the one on display, so it replaces it at once; the step count
    // staying at 3 shows that no swap was scheduled.
    view.setLabel(QStringLiteral("Reading notes.md and more"));
    EXPECT_EQ(view.displayed(), QStringLiteral("Reading notes.md and more")) << "growth at the end is no swap";
    EXPECT_EQ(steps.size(), 3u);

    // With the third argument true there is no shimmer, and a new label is displayed at once even
    // though it does not extend the old one.
    ThinkingIndicatorView calm(QStringLiteral("A"), theme, true);
    EXPECT_FALSE(calm.isShimmering());
    calm.setLabel(QStringLiteral("B"));
    EXPECT_EQ(calm.displayed(), QStringLiteral("B"));
}

}  // namespace
}  // namespace orvel

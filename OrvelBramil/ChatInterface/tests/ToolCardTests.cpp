/*
 * Checks the rules that decide what a tool call's card shows, and how its answer reaches the gate
 * that holds a pending approval. The first three tests feed names, states and texts to static
 * functions of ToolCard, so no widget is built. The last puts a request into a HumanGate and
 * answers it by call id through ToolCard::resolveApproval, running the event loop before it reads
 * the callback's result.
 */
#include "OrvelBramil/ChatInterface/ToolCard.h"
#include "OrvelBramil/Conversation/HumanGate.h"

#include "QtPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace orvel;
using State = ChatToolState;

namespace {

ChatToolPart call(const QString& name, State state) {
    ChatToolPart p;
    p.type = QStringLiteral("tool-") + name;
    p.toolCallId = QStringLiteral("call-1");
    p.toolName = name;
    p.state = state;
    p.inputJSON = QStringLiteral("{}");
    return p;
}

}  // namespace

TEST(ToolCard, SymbolsAndStateWords) {
    EXPECT_EQ(ToolCard::symbolName(QStringLiteral("ask_question")), QStringLiteral("questionmark.circle"));
    EXPECT_EQ(ToolCard::symbolName(QStringLiteral("newCommand")), QStringLiteral("terminal"));
    EXPECT_EQ(ToolCard::symbolName(QStringLiteral("listDirectory")), QStringLiteral("folder"));
    EXPECT_EQ(ToolCard::symbolName(QStringLiteral("newDocument")), QStringLiteral("doc.text"));
    EXPECT_EQ(ToolCard::symbolName(QStringLiteral("readSheet")), QStringLiteral("tablecells"));
    EXPECT_EQ(ToolCard::symbolName(QStringLiteral("exportSlides")), QStringLiteral("rectangle.on.rectangle"));
    EXPECT_EQ(ToolCard::symbolName(QStringLiteral("reloadBrowser")), QStringLiteral("globe"));
    // listTabs falls to the wrench; RunCommand does too, so a name that merely ends in Command
    // does not get the terminal, though newCommand does.
    EXPECT_EQ(ToolCard::symbolName(QStringLiteral("listTabs")), QStringLiteral("wrench.and.screwdriver"));
    EXPECT_EQ(ToolCard::symbolName(QStringLiteral("RunCommand")), QStringLiteral("wrench.and.screwdriver"));

    const std::pair<State, QString> words[] = {
        {State::InputStreaming, QString(QChar(0x2026))}, {State::InputAvailable, QStringLiteral("waiting")},
        {State::ApprovalRequested, QStringLiteral("waiting")}, {State::OutputAvailable, QStringLiteral("done")},
        {State::OutputError, QStringLiteral("error")}, {State::OutputDenied, QStringLiteral("denied")}};
    for (const auto& [state, word] : words)
        EXPECT_EQ(ToolCard::stateWord(state), word);
}

TEST(ToolCard, DetailLine) {
    ChatToolPart p = call(QStringLiteral("listTabs"), State::OutputAvailable);
    // The string is 2 + 120 + 1 = 123 characters long, but the limit counts the trimmed 120; the
    // text comes back untrimmed.
    p.outputJSON = QStringLiteral("  ") + QString(120, QLatin1Char('o')) + QStringLiteral("\n");
    EXPECT_EQ(ToolCard::detailText(p), p.outputJSON) << "120 characters after trimming are shown";
    p.outputJSON = QString(121, QLatin1Char('o'));
    EXPECT_EQ(ToolCard::detailText(p), std::nullopt);
    p.errorText = QStringLiteral("boom");
    // Two characters of output would fit the limit, so getting boom back cannot be put down to an
    // output too long to show.
    p.outputJSON = QStringLiteral("{}");
    EXPECT_EQ(ToolCard::detailText(p), QStringLiteral("boom")) << "an error wins over output";

    ChatToolPart ask = call(QStringLiteral("ask_question"), State::OutputAvailable);
    ask.outputJSON = QStringLiteral("{}");
    EXPECT_EQ(ToolCard::detailText(ask), std::nullopt) << "a question never shows its output";
    EXPECT_FALSE(ToolCard::showsApprovalButtons(call(QStringLiteral("ask_question"), State::ApprovalRequested)));
    EXPECT_TRUE(ToolCard::showsApprovalButtons(call(QStringLiteral("runCommand"), State::ApprovalRequested)));
    EXPECT_FALSE(ToolCard::showsApprovalButtons(call(QStringLiteral("runCommand"), State::OutputDenied)));
}

TEST(ToolCard, LongOrMultiLineCommandsNeedExpanding) {
    EXPECT_FALSE(ToolCard::needsExpanding(QStringLiteral("$ npm test")));
    EXPECT_TRUE(ToolCard::needsExpanding(QStringLiteral("$ ls\nrm -rf ~")));
    // One line without a break, 202 characters with the prompt: length alone is enough.
    EXPECT_TRUE(ToolCard::needsExpanding(QStringLiteral("$ ") + QString(200, QLatin1Char('x'))));
}

TEST(ToolCard, DecisionOnlyResolvesTheApprovalOfItsOwnCall) {
    HumanGate gate;
    // Empty until the callback runs, which keeps an unanswered request apart from a denied one
    // (false).
    std::optional<bool> decision;
    gate.requestApproval(QStringLiteral("call-2"), QStringLiteral("runCommand"), QStringLiteral("$ rm -rf build"),
                         [&](bool approved) { decision = approved; });

    // A card of another (older) call must not decide this one.
    EXPECT_FALSE(ToolCard::resolveApproval(gate, QStringLiteral("call-1"), true));
    // Runs a callback that was queued rather than called at once; without this, the empty decision
    // below could mean no more than a late delivery.
    QCoreApplication::processEvents();
    EXPECT_EQ(decision, std::nullopt);
    ASSERT_TRUE(gate.approval().has_value());

    EXPECT_TRUE(ToolCard::resolveApproval(gate, QStringLiteral("call-2"), false));
    QCoreApplication::processEvents();
    EXPECT_EQ(decision, false);
    EXPECT_FALSE(gate.approval().has_value());
    EXPECT_FALSE(ToolCard::resolveApproval(gate, QStringLiteral("call-2"), true)) << "nothing left to resolve";
}

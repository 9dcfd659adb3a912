/*
 * Checks the status label of a running reply, from how it is derived to how long it stays. Message
 * parts are grouped into blocks, and derive turns the two into a label or none; reasoning text
 * supplies a headline, which clip shortens. A Dweller then holds a shown label for two seconds
 * while the newest other label waits, and LiveStatusDwell drives it from a timer, a clock and a
 * derive callback. The tests pass in the times themselves, so the two seconds are not really
 * waited for.
 */
#include "OrvelBramil/ChatInterface/LiveStatusDwell.h"
#include "OrvelBramil/ChatInterface/ThinkingState.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvel;
using State = ChatToolState;

namespace {

ChatPart text(const QString& t) {
    return ChatTextPart{QStringLiteral("text"), t, ChatTextState::Streaming};
}
ChatPart reasoning(const QString& t) {
    return ChatReasoningPart{QStringLiteral("reasoning"), t, ChatTextState::Streaming};
}
ChatPart tool(const QString& name, State state, const QString& input = QStringLiteral("{}")) {
    ChatToolPart p;
    p.type = QStringLiteral("tool-") + name;
    p.toolCallId = QStringLiteral("c1");
    p.toolName = name;
    p.state = state;
    p.inputJSON = input;
    return p;
}

// The blocks are built from the very parts that derive receives, so the two arguments describe the
// same message.
std::optional<QString> derived(const ChatParts& parts) {
    return ThinkingState::derive(parts, AssistantBlocks::blocks(parts)).label;
}

const std::optional<QString> none;
const QString planning = QStringLiteral("Planning next moves");

}  // namespace

TEST(ThinkingState, DeriveFollowsRulesInOrder) {
    const QString runNpm = QStringLiteral(R"({"command":"npm test"})");
    const struct {
        const char* name;
        ChatParts parts;
        std::optional<QString> expected;
    } cases[] = {
        {"no parts", {}, planning},
        {"only step starts and blank text", {ChatStepStartPart{}, text(QStringLiteral("  \n"))}, planning},
        {"half a word", {text(QStringLiteral("Hel"))}, none},
        {"a word begun", {text(QStringLiteral("Hello "))}, none},
        {"finished tool only", {tool(QStringLiteral("runCommand"), State::OutputAvailable, runNpm)}, planning},
        {"reasoning then running tool",
         {reasoning(QStringLiteral("**Checking tests**")), tool(QStringLiteral("runCommand"), State::InputAvailable, runNpm)},
         QStringLiteral("Running npm test")},
        {"reasoning then finished tool",
         {reasoning(QStringLiteral("**Checking tests**")), tool(QStringLiteral("runCommand"), State::OutputAvailable, runNpm)},
         QStringLiteral("Checking tests")},
        {"open todo", {tool(QStringLiteral("todo"), State::InputAvailable)}, none},
        {"finished todo", {tool(QStringLiteral("todo"), State::OutputAvailable)}, planning},
        {"reasoning without headline", {reasoning(QStringLiteral("ok"))}, QStringLiteral("Thinking")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(derived(c.parts), c.expected) << c.name;
}

TEST(ThinkingState, ReasoningHeadline) {
    // The last bold run wins over earlier ones. A run of one letter or of 81 is passed over, and
    // the plain line is used without its leading markers. A plain line ends at its first sentence
    // mark, a colon included, so "Plan: ppp" gives "Plan". Bullets are stripped before the length
    // counts, which is why "- • ab" gives nothing, just like "ab".
    const struct {
        QString text;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("- Look at the file: notes.md. Then edit"), QStringLiteral("Look at the file")},
        {QStringLiteral("**First** then **Second one**"), QStringLiteral("Second one")},
        {QStringLiteral("**a** Plain line"), QStringLiteral("a** Plain line")},  // no run; markers stripped
        {QStringLiteral("**") + QString(81, QLatin1Char('x')) + QStringLiteral("** tail"),
         QString(81, QLatin1Char('x')) + QStringLiteral("** tail")},
        {QStringLiteral("ab"), none},
        {QStringLiteral("- • ab"), none},
        {QStringLiteral("   "), none},
        {QStringLiteral("\u2022 Reading the sheet! Later"), QStringLiteral("Reading the sheet")},
        // Megabytes in one line, or in one sentence: read as far as the headline needs.
        {QString(3 << 20, QLatin1Char('a')), QString(28, QLatin1Char('a')) + QChar(0x2026)},
        {QStringLiteral("- ") + QString(2 << 20, QLatin1Char('w')) + QStringLiteral(". Then\nmore"),
         QString(28, QLatin1Char('w')) + QChar(0x2026)},
        {QStringLiteral("Plan: ") + QString(2 << 20, QLatin1Char('p')), QStringLiteral("Plan")},
    };
    for (const auto& c : cases) {
        // The clip applies to the long unmatched line too; compare with it.
        const auto expected = c.expected ? std::optional(ThinkingState::clip(*c.expected, 48)) : none;
        EXPECT_EQ(ThinkingState::reasoningHeadline(c.text, 48), expected) << c.text.toStdString();
    }
}

TEST(ThinkingState, ClipCutsAtLateSpaceOrAtCharacter28) {
    // A space at position 30: the cut lands there.
    const QString late = QString(30, QLatin1Char('a')) + QLatin1Char(' ') + QString(30, QLatin1Char('b'));
    EXPECT_EQ(ThinkingState::clip(late, 48), QString(30, QLatin1Char('a')) + QChar(0x2026));
    // A space at position 5 only: the cut is at character 28, mid-word.
    const QString early = QStringLiteral("abcde ") + QString(60, QLatin1Char('c'));
    // Cutting at the early space would leave only "abcde"; the cut at 28 keeps the space and 22
    // letters after it.
    EXPECT_EQ(ThinkingState::clip(early, 48), early.left(28) + QChar(0x2026));
    // Exactly 48 characters stay whole.
    EXPECT_EQ(ThinkingState::clip(QString(48, QLatin1Char('z')), 48), QString(48, QLatin1Char('z')));
}

TEST(ThinkingState, ClipCountsGraphemeClusters) {
    // Three surrogate pairs and two joiners make 8 UTF-16 units, so 48 clusters are 384 units.
    // Counting units would clip the text far too early and could split a family.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one cluster
    QString text;
    for (int i = 0; i < 48; ++i)
        text += family;
    EXPECT_EQ(ThinkingState::clip(text, 48), text) << "48 clusters fit";
    text += family;
    QString expected;
    for (int i = 0; i < 28; ++i)
        expected += family;
    // The 49th cluster passes the limit, and without a space to cut at, 28 whole clusters remain.
    EXPECT_EQ(ThinkingState::clip(text, 48), expected + QChar(0x2026));
    // Far longer than the start a long text is clipped by.
    for (int i = 0; i < 200; ++i)
        text += family;
    EXPECT_EQ(ThinkingState::clip(text, 48), expected + QChar(0x2026));
}

TEST(ThinkingStateDweller, OfferTable) {
    ThinkingState::Dweller d;
    // Nothing held: shows at once.
    EXPECT_EQ(d.offer(QStringLiteral("A"), 10.0), QStringLiteral("A"));
    // A different label 0.5 s later waits.
    EXPECT_EQ(d.offer(QStringLiteral("B"), 10.5), QStringLiteral("A"));
    // A has been held for 1.75 s here, still short of the two seconds.
    EXPECT_EQ(d.tick(11.75), QStringLiteral("A"));
    EXPECT_EQ(d.tick(12.0), QStringLiteral("B")) << "first tick at >= 2.0 s shows the waiting label";
    // The new hold starts at the tick that showed B, not at 10.5 when B was offered, so the next
    // change can come at 14.0.
    EXPECT_EQ(d.heldAt(), 12.0);

    // Three labels inside the dwell: only the last shows.
    d.offer(QStringLiteral("C"), 12.5);
    d.offer(QStringLiteral("D"), 13.0);
    d.offer(QStringLiteral("E"), 13.5);
    EXPECT_EQ(d.tick(13.75), QStringLiteral("B"));
    EXPECT_EQ(d.tick(14.0), QStringLiteral("E"));

    // Offering the held label again drops the waiting one.
    d.offer(QStringLiteral("F"), 14.5);
    EXPECT_EQ(d.offer(QStringLiteral("E"), 14.6), QStringLiteral("E"));
    EXPECT_EQ(d.pending(), none);
    // The hold is long over by now, so F would show here if it were still waiting.
    EXPECT_EQ(d.tick(20.0), QStringLiteral("E"));
    // Since the time stays 14.0, G finds the hold over at 20.0 and needs no wait.
    EXPECT_EQ(d.heldAt(), 14.0) << "re-offering the held label keeps its time";

    // An absent label clears at once; the next one shows at once.
    EXPECT_EQ(d.offer(QStringLiteral("G"), 20.0), QStringLiteral("G"));
    // G had been held for only 0.1 s: clearing does not wait, and it leaves no hold for H to sit
    // out.
    EXPECT_EQ(d.offer(none, 20.1), none);
    EXPECT_EQ(d.offer(QStringLiteral("H"), 20.2), QStringLiteral("H"));
}

TEST(LiveStatusDwell, HoldsLabelTwoSecondsWithQuarterSecondTicks) {
    auto dweller = std::make_shared<ThinkingState::Dweller>();
    LiveStatusDwell dwell(dweller);
    double now = 100.0;
    // The callbacks read now and next by reference, so changing these locals moves the clock and
    // the derived label.
    dwell.setClock([&] { return now; });
    QString next = QStringLiteral("Planning next moves");
    int derivations = 0;
    dwell.setDerive([&] {
        ++derivations;
        return ThinkingState::Result{next};
    });

    EXPECT_EQ(dwell.timer().interval(), 250);
    EXPECT_FALSE(dwell.timer().isActive());
    dwell.setSignature(QStringLiteral("0:0:"));
    EXPECT_EQ(derivations, 0) << "disabled: nothing derived";

    // Enabling derives straight away, so the label is there before the first tick.
    dwell.setEnabled(true);
    EXPECT_TRUE(dwell.timer().isActive());
    EXPECT_EQ(dwell.label(), QStringLiteral("Planning next moves"));

    now = 100.5;
    next = QStringLiteral("Running npm test");
    // Only 0.5 s of the hold begun at 100.0 has passed, so the old label stays although derive
    // would now give another.
    dwell.setSignature(QStringLiteral("1:0:tool:runCommand:input-available"));
    EXPECT_EQ(dwell.label(), QStringLiteral("Planning next moves"));
    // Step the timer the way the event loop would, 0.25 s apart.
    for (now = 100.75; now < 101.99; now += 0.25) {
        // Five ticks run here, from 100.75 to 101.75. Steps of 0.25 are exact in a double, and the
        // loop's bound keeps out 102.0, where the hold ends.
        dwell.tick();
        EXPECT_EQ(dwell.label(), QStringLiteral("Planning next moves")) << "at " << now;
    }
    now = 102.0;
    dwell.tick();
    EXPECT_EQ(dwell.label(), QStringLiteral("Running npm test"));

    dwell.setEnabled(false);
    EXPECT_FALSE(dwell.timer().isActive());
    // Counting from here shows that a signature set after disabling derives nothing, like the one
    // set before enabling.
    const int before = derivations;
    dwell.setSignature(QStringLiteral("other"));
    EXPECT_EQ(derivations, before);
    EXPECT_EQ(dwell.label(), QStringLiteral("Running npm test")) << "keeps its last value while disabled";
}

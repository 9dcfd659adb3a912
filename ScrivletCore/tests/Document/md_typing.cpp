/*
 * Checks what the typing helpers do to a text view when a key is pressed or text is pasted. Most
 * cases are one-line rules: "@" marks the caret in the text before and after, type() runs
 * handleReturn on a fake view, and expectRule compares the outcome. Despite its name, handleReturn
 * also gets tabs, brackets and ">". It returns true to leave the typing to the view and false when
 * the helper has already dealt with it, whereas breakAfterBlockToken, tested near the end, returns
 * true when it made the change itself.
 */
#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include "FormattingTestSupport.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::MarkdownFormatting;
using mdtest::FakeTextView;

namespace {

// What one keystroke led to: handleReturn's answer, and the view's text with "@" put back where
// the helper set a selection. Without an "@" the helper set none.
struct Typed {
    bool accepted;
    QString text;
};

// Types `typed` at the "@" in `marked` (the marker is removed first).
Typed type(const char* marked, const char* typed, ListStyle style = {}) {
    QString text = QString::fromUtf8(marked);
    // The first "@" is taken as the caret, so a case needs one and cannot use the character as
    // text.
    const qsizetype caret = text.indexOf(u'@');
    text.remove(caret, 1);
    FakeTextView view(text, style);
    const bool accepted = handleReturn(view, {caret, 0}, QString::fromUtf8(typed), std::nullopt);
    QString result = view.string();
    if (view.selection)
        result.insert(view.selection->location, u'@');
    return {accepted, result};
}

// Both halves matter: a helper that changed the text and still returned true would have the typed
// character inserted on top of its change.
void expectRule(const char* marked, const char* typed, bool accepted, const char* result, ListStyle style = {}) {
    const Typed t = type(marked, typed, style);
    EXPECT_EQ(t.accepted, accepted) << marked << " + " << typed;
    EXPECT_EQ(t.text, QString::fromUtf8(result)) << marked << " + " << typed;
}

}  // namespace

TEST(MarkdownTypingRules, ReturnContinuesListsAndQuotes) {
    // An accepted change leaves the text unchanged and sets no caret ("@" gone).
    expectRule("3. item@\n4. next", "\n", false, "3. item\n4. \n4. next");
    // The number is read as a value, so 007 + 1 gives 8 without the zeros.
    expectRule("007. x@", "\n", false, "007. x\n8. ");
    // A continued task starts unchecked, whatever the state of the one above.
    expectRule("- [x] done@", "\n", false, "- [x] done\n- [ ] ");
    expectRule("2. [ ] a@", "\n", false, "2. [ ] a\n3. [ ] ");
    expectRule("• point@", "\n", false, "• point\n- ");
    expectRule("* a@", "\n", false, "* a\n* ");
    expectRule("\t- a@", "\n", false, "\t- a\n\t- ");
    // Text after the caret moves into the new item.
    expectRule("- alpha@beta", "\n", false, "- alpha\n- beta");
    // Return on an item without content ends the list: the marker and its indent go and no line is
    // added.
    expectRule("- @", "\n", false, "@");
    expectRule("x\n  1. @", "\n", false, "x\n@");
    expectRule("- [ ] @\nnext", "\n", false, "@\nnext");
    // A bare "-" is cleared like an empty item when another line follows; at the end of the text,
    // as in the next case, Return is ordinary.
    expectRule("-@\nnext", "\n", false, "@\nnext");
    expectRule("x\n-@", "\n", true, "x\n-");
    expectRule("> quoted@", "\n", false, "> quoted\n> ");
    expectRule(">> a@", "\n", false, ">> a\n>> ");
    expectRule("> > a@", "\n", false, "> > a\n> > ");
    expectRule("> @", "\n", false, "@");
    // Inside a quote only the quote prefix is carried on, not the item's marker.
    expectRule("> - item@", "\n", false, "> - item\n> ");
    expectRule("| a | b |@", "\n", true, "| a | b |");
    expectRule("plain@", "\n", true, "plain");
    // Only "1." style numbers are continued, although the parser also reads "12)" as an ordered
    // marker.
    expectRule("1) a@", "\n", true, "1) a");
}

TEST(MarkdownTypingRules, ReturnHonoursCodeAndSettings) {
    expectRule("```\n- a@\n```", "\n", true, "```\n- a\n```");
    expectRule("`- a@`", "\n", true, "`- a`");
    ListStyle off;
    off.helpersEnabled = false;
    expectRule("- a@", "\n", true, "- a", off);
}

TEST(MarkdownTypingRules, ReturnClosesAFreshFence) {
    // The closer goes two lines down and the caret onto the empty line between.
    expectRule("```swift@", "\n", false, "```swift\n@\n```");
    expectRule("```swift@\n\n```", "\n", true, "```swift\n\n```");
    expectRule("```\ncode\n```@", "\n", true, "```\ncode\n```");
    // With the caret inside the info string, Return does not add a closer.
    expectRule("```sw@ift", "\n", true, "```swift");
}

// The closer Return adds is the opener's own mark and length (and indentation),
// and only where no later line closes that fence.
TEST(MarkdownTypingRules, ReturnClosesAFenceWithItsOwnMarkAndLength) {
    expectRule("````md@", "\n", false, "````md\n@\n````");
    expectRule("~~~@", "\n", false, "~~~\n@\n~~~");
    expectRule("~~~~ python@", "\n", false, "~~~~ python\n@\n~~~~");
    expectRule("```js title=\"a b\"@", "\n", false, "```js title=\"a b\"\n@\n```");
    // Three backticks cannot close a fence of four, so the lower line does not count as its
    // closer.
    expectRule("````@\n```", "\n", false, "````\n@\n````\n```");
    expectRule("~~~@\n```", "\n", false, "~~~\n@\n~~~\n```");
    // The three spaces before the fence are repeated on both the caret's line and the closer.
    expectRule("1. Install:\n   ```sh@", "\n", false, "1. Install:\n   ```sh\n   @\n   ```");
    expectRule("text\n\n  ```@", "\n", false, "text\n\n  ```\n  @\n  ```");
    expectRule("> ~~~~ sh@", "\n", false, "> ~~~~ sh\n> @\n> ~~~~");
    expectRule("> ```\n> a@\n> ```", "\n", true, "> ```\n> a\n> ```");
    // Closed below, inside another block, or no fence at all: an ordinary Return.
    expectRule("````md@\n\n````", "\n", true, "````md\n\n````");
    expectRule("````md\n```@", "\n", true, "````md\n```");
    expectRule("~~~\n```@", "\n", true, "~~~\n```");
    // A backtick in the info string means this is no fence; in the next two cases it is the indent
    // of four and the mere two backticks.
    expectRule("```a`b@", "\n", true, "```a`b");
    expectRule("    ```@", "\n", true, "    ```");
    expectRule("``@", "\n", true, "``");
}

TEST(MarkdownTypingRules, TabNestsListLines) {
    // The tab goes to the start of the line, not to the caret, which moves along with its text.
    expectRule("- a@", "\t", false, "\t- a@");
    expectRule("-a@", "\t", false, "\t-a@");
    // Three tabs are the limit. The key is still swallowed, so no stray tab lands in the item.
    expectRule("\t\t\t- a@", "\t", false, "\t\t\t- a");
    expectRule("plain@", "\t", true, "plain");
    expectRule("`- a@`", "\t", true, "`- a`");
}

TEST(MarkdownTypingRules, PairsAndArrows) {
    // The hyphen already typed and the new ">" become a single arrow character.
    expectRule("a-@", ">", false, "a→@");
    expectRule("`a-@`", ">", true, "`a-`");
    expectRule("[@", "[", false, "[[@]]");
    // The "]" already there is reused; a second pair would give "[[]]]".
    expectRule("[@]", "[", false, "[[@]]");
    ListStyle off;
    off.autoClosePairsEnabled = false;
    // Double brackets close even with pair closing off, and in code; the setting governs single
    // pairs such as "(".
    expectRule("[@", "[", false, "[[@]]", off);
    expectRule("`[@`", "[", false, "`[[@]]`");
    expectRule("x@", "(", false, "x(@)");
    expectRule("x@", "{", false, "x{@}");
    expectRule("x@", "(", true, "x", off);
    expectRule("x@", "ab", true, "x");

    FakeTextView view(QStringLiteral("abc"));
    // A selection is replaced by the pair, not wrapped in it.
    EXPECT_FALSE(handleReturn(view, {0, 3}, QStringLiteral("("), std::nullopt));
    EXPECT_EQ(view.string(), "()");
    EXPECT_EQ(view.selection, (TextRange{1, 0}));
}

TEST(MarkdownTypingRules, TypingNextToDisplayFormulas) {
    const auto latexTokens = [](const QString& text) {
        QList<MarkdownToken> out;
        for (const MarkdownToken& t : MarkdownTokenizer::tokenize(text)) {
            if (t.kind == MarkdownTokenKind::blockLatex)
                out.append(t);
        }
        return out;
    };
    struct Case {
        const char* text;
        qsizetype at;
        const char* result;
        qsizetype caret;
    };
    // Text typed against a formula goes to the neighbouring line, and a break is added only where
    // there is none. After "$$a$$\r\n" the x lands at 5 + 2 = 7, so the caret is at 8.
    const Case cases[] = {
        {"$$a$$\nnext", 5, "$$a$$\nxnext", 7},
        {"$$a$$", 5, "$$a$$\nx", 7},
        {"p\n$$a$$", 2, "px\n$$a$$", 2},
        {"$$a$$", 0, "x\n$$a$$", 1},
        {"$$a$$\r\nnext", 5, "$$a$$\r\nxnext", 8},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        FakeTextView view(text);
        EXPECT_TRUE(breakAfterBlockToken(view, {c.at, 0}, QStringLiteral("x"), latexTokens(text))) << c.text;
        EXPECT_EQ(view.string(), QString::fromUtf8(c.result)) << c.text;
        EXPECT_EQ(view.selection, (TextRange{c.caret, 0})) << c.text;
    }
    FakeTextView view(QStringLiteral("$$a$$ b"));
    // Not handled when the caret does not touch the formula, nor when the typed text is itself a
    // line break.
    EXPECT_FALSE(breakAfterBlockToken(view, {7, 0}, QStringLiteral("x"), latexTokens(view.string())));
    EXPECT_FALSE(breakAfterBlockToken(view, {5, 0}, QStringLiteral("\n"), latexTokens(view.string())));
}

TEST(MarkdownTypingRules, PastePrefixesQuoteLines) {
    // The first pasted line joins the existing one, so only later lines get the prefix, written as
    // "> " even where the quote has two spaces.
    EXPECT_EQ(prefixPastedLines("a\nb", 3, u">  quote"), "a\n> b");
    EXPECT_EQ(prefixPastedLines("a\nb", 3, u"- item"), "a\nb");
    EXPECT_EQ(prefixPastedLines("ab", 3, u"> quote"), "ab");
    // A position beyond the end of the line leaves the paste unchanged.
    EXPECT_EQ(prefixPastedLines("a\nb", 99, u"> quote"), "a\nb");
    // A tab is one level and so are two spaces; an odd space is dropped, so three spaces give 1.
    EXPECT_EQ(indentLevel(u"\t\t"), 2);
    EXPECT_EQ(indentLevel(u"    "), 2);
    EXPECT_EQ(indentLevel(u"\t "), 1);
    EXPECT_EQ(indentLevel(u"   "), 1);
}

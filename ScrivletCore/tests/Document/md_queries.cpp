/*
 * Checks the tokenizer's position queries on short texts whose offsets can be counted by hand.
 * Each text is tokenized afresh, and a caret (length 0) or a selection is then asked what it
 * touches, lies in or makes active. The cases sit on the edges: a token's end is the position
 * after its last unit, and a caret there is treated differently from a selection starting there.
 */
#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::MarkdownTokenizer;

namespace {

// The result holds indices into the token list of `text`, not positions. The fixed false is the
// flag that a later test sets to true, which leaves nothing active even with the caret on a token.
QSet<qsizetype> activeAt(const QString& text, TextRange selection, std::optional<qsizetype> revealed = std::nullopt,
                         bool tablesLikeOthers = false) {
    return activeTokenIndices(selection, tokenize(text), text, false, revealed, tablesLikeOthers);
}

}  // namespace

TEST(MarkdownTokenQueries, TouchingIncludesBothEndsForACaretOnly) {
    const auto tokens = tokenize(QStringLiteral("**b** x"));
    // "**b**" fills units 0 to 4 and ends at 5. A selection from 5 covers only the blank, while
    // one from 4 covers the last star.
    EXPECT_TRUE(touchesTokens(5, 0, tokens));
    EXPECT_FALSE(touchesTokens(5, 1, tokens));
    EXPECT_TRUE(touchesTokens(4, 1, tokens));
}

TEST(MarkdownTokenQueries, LatexAndCodeLocations) {
    const QString text = QStringLiteral("a $x$ b");
    for (qsizetype at : {2, 3, 4, 5})
        EXPECT_TRUE(isInLatex(at, text)) << at;
    for (qsizetype at : {1, 6})
        EXPECT_FALSE(isInLatex(at, text)) << at;
    EXPECT_TRUE(isInCode(3, 0, QStringLiteral("a `c` b")));
    EXPECT_FALSE(isInCode(0, 1, QStringLiteral("a `c` b")));
}

TEST(MarkdownTokenQueries, FenceCountCountsRunsAnywhere) {
    // Six backticks hold two runs of three; five leave two over, which count for nothing. With
    // true as the last argument the range 0, 0 does not limit the count.
    EXPECT_EQ(fenceCount(u"``````", 0, 0, true), 2);
    EXPECT_EQ(fenceCount(u"`````", 0, 0, true), 1);
    EXPECT_EQ(fenceCount(u"````", 0, 0, true), 1);
    EXPECT_EQ(fenceCount(u"ab", 0, 0, true), 0);
    EXPECT_EQ(fenceCount(u"x```y```", 1, 4, false), 1);
    EXPECT_EQ(fenceCount(u"x```", 2, 5, false), 0);  // beyond the text
}

TEST(MarkdownTokenQueries, ActiveTokensFollowTheCaret) {
    const QString text = QStringLiteral("**b** x");
    for (qsizetype caret = 0; caret <= 5; ++caret)
        EXPECT_EQ(activeAt(text, {caret, 0}), QSet<qsizetype>{0}) << caret;
    EXPECT_TRUE(activeAt(text, {6, 0}).isEmpty());
    EXPECT_TRUE(activeTokenIndices({0, 0}, tokenize(text), text, true, std::nullopt, false).isEmpty());

    // A caret right after a line feed does not keep the previous line's token.
    const QString heading = QStringLiteral("# H\nx");
    EXPECT_EQ(activeAt(heading, {3, 0}), QSet<qsizetype>{0});
}

TEST(MarkdownTokenQueries, FrontmatterIsInactiveAtItsFirstUnit) {
    const QString text = QStringLiteral("---\na: 1\n---\nbody");
    EXPECT_TRUE(activeAt(text, {0, 0}).isEmpty());
    EXPECT_EQ(activeAt(text, {1, 0}), QSet<qsizetype>{0});
    EXPECT_EQ(activeAt(text, {12, 0}), QSet<qsizetype>{0});
    EXPECT_EQ(activeAt(text, {0, 1}), QSet<qsizetype>{0});
}

TEST(MarkdownTokenQueries, ActiveTableActivatesEverythingInside) {
    const QString text = QStringLiteral("| **a** | b |\n|---|---|\n| 1 | 2 |\n\n*x*");
    const auto tokens = tokenize(text);
    ASSERT_EQ(tokens[0].kind, MarkdownTokenKind::table);
    // Position 20 is in the delimiter row. Token 1 is the bold cell; token 2, the "*x*" below the
    // table, stays inactive in each case.
    EXPECT_EQ(activeAt(text, {20, 0}), QSet<qsizetype>{});
    EXPECT_EQ(activeAt(text, {20, 0}, qsizetype(0)), (QSet<qsizetype>{0, 1}));
    EXPECT_EQ(activeAt(text, {20, 0}, std::nullopt, true), (QSet<qsizetype>{0, 1}));
}

TEST(MarkdownTokenQueries, LatexSelectionNeedsOverlap) {
    const QString text = QStringLiteral("a $x$ b");
    EXPECT_TRUE(activeAt(text, {5, 1}).isEmpty());
    EXPECT_EQ(activeAt(text, {4, 2}), QSet<qsizetype>{0});
}

TEST(MarkdownTokenQueries, StandaloneParagraphAndCodeLanguage) {
    // The range found is one longer than the image's 7 units because it takes in the line feed.
    EXPECT_EQ(standaloneParagraphRange(u"![a](b)\n", {0, 7}), (TextRange{0, 8}));
    EXPECT_FALSE(standaloneParagraphRange(u"x ![a](b)\n", {2, 7}));
    const QString code = QStringLiteral("```json\n{}\n```\n");
    const auto tokens = tokenize(code);
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(codeBlockLanguage(tokens[0].kind, tokens[0].markerRanges, code), QStringLiteral("json"));
    const QString crlf = QStringLiteral("```json\r\n{}\r\n```\r\n");
    const auto crlfTokens = tokenize(crlf);
    EXPECT_EQ(codeBlockLanguage(crlfTokens[0].kind, crlfTokens[0].markerRanges, crlf), QStringLiteral("json"));
    const QString bare = QStringLiteral("```\n{}\n```\n");
    const auto bareTokens = tokenize(bare);
    EXPECT_FALSE(codeBlockLanguage(bareTokens[0].kind, bareTokens[0].markerRanges, bare));
    EXPECT_EQ(taskCheckboxAttributeKey(), "TaskCheckbox");
}

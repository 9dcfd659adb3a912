#include "ScrivletCore/Document/MarkdownBlockScanner.h"

#include "BlockTestSupport.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using K = BlockKind;

namespace {

struct ScanCase {
    const char* text;
    QList<Block> blocks;
};

QString q(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST(MarkdownBlockScanner, ScansTheDocumentedExamples) {
    const ScanCase cases[] = {
        {"", {}},
        {"abc", {{K::paragraph, {0, 3}}}},
        {"\n\n", {{K::blank, {0, 2}}}},
        {"---\ntitle: x\n---\nBody", {{K::frontmatter, {0, 17}}, {K::paragraph, {17, 4}}}},
        {"---\ntitle: x\n...\nBody", {{K::frontmatter, {0, 17}}, {K::paragraph, {17, 4}}}},
        {"---\nfoo\n---", {{K::thematicBreak, {0, 4}}, {K::paragraph, {4, 4}}, {K::thematicBreak, {8, 3}}}},
        {"---\n- a\n---\n", {{K::frontmatter, {0, 12}}}},
        {"x\n\n---\ntitle: x\n---",
         {{K::paragraph, {0, 2}}, {K::blank, {2, 1}}, {K::thematicBreak, {3, 4}}, {K::paragraph, {7, 9}},
          {K::thematicBreak, {16, 3}}}},
        {"  ```\ncode\n```", {{K::fencedCode, {0, 14}}}},
        {"    ```\ncode\n```", {{K::paragraph, {0, 13}}, {K::fencedCode, {13, 3}}}},
        {"```\ncode", {{K::fencedCode, {0, 8}}}},
        {"* * *", {{K::list, {0, 5}}}},
        {"- - -", {{K::list, {0, 5}}}},
        {"***", {{K::thematicBreak, {0, 3}}}},
        {"#Title", {{K::paragraph, {0, 6}}}},
        {"#\tTitle", {{K::paragraph, {0, 7}}}},
        {"####### x", {{K::paragraph, {0, 9}}}},
        {"    > q", {{K::paragraph, {0, 7}}}},
        {"-", {{K::paragraph, {0, 1}}}},
        {"- ", {{K::list, {0, 2}}}},
        {"| a |\n|---|\n| 1 |\n{cols=10%}\n", {{K::table, {0, 29}}}},
        {"| a |\n|---|\n| 1 |\n{foo}\n", {{K::table, {0, 18}}, {K::paragraph, {18, 6}}}},
        {"| a |\n| 1 |", {{K::paragraph, {0, 11}}}},
        {"| a | b |\n| --- |", {{K::paragraph, {0, 17}}}},
        {"| a | b |\n| --- | :-: |\n| 1 |", {{K::table, {0, 29}}}},
        {"x\n| a | b |\n| --- |\ny", {{K::paragraph, {0, 21}}}},
        {"$$\nx\n", {{K::paragraph, {0, 5}}}},
        {"  $$ a $$", {{K::blockLatex, {0, 9}}}},
        {"$$\nx\n$$\nafter", {{K::blockLatex, {0, 8}}, {K::paragraph, {8, 5}}}},
        {"text\n---", {{K::paragraph, {0, 5}}, {K::thematicBreak, {5, 3}}}},
        {"# H\n> a\n> b\nc\n- x\n1) y\n\n\nz",
         {{K::heading, {0, 4}}, {K::blockquote, {4, 10}}, {K::list, {14, 9}},
          {K::blank, {23, 2}}, {K::paragraph, {25, 1}}}},
        {"123456789. x\n1234567890. x", {{K::list, {0, 26}}}},
        {"123456789. x\n\n1234567890. x", {{K::list, {0, 13}}, {K::blank, {13, 1}}, {K::paragraph, {14, 13}}}},
        {"para\n## h", {{K::paragraph, {0, 5}}, {K::heading, {5, 4}}}},
    };
    for (const ScanCase& c : cases)
        EXPECT_EQ(MarkdownBlockScanner::scanLines(q(c.text), true), c.blocks) << c.text;
}

// Fences as the common readers read them: backticks or tildes, three or more,
// indented up to three spaces; closed by a run of the same mark at least as long
// with nothing after it; within a list item's content they belong to the item.
TEST(MarkdownBlockScanner, FencesCloseAtTheirOwnMarkAndLength) {
    const ScanCase cases[] = {
        // A longer fence holds a shorter one, and its info keeps no backtick.
        {"````markdown\n```\ninner\n```\n````\nafter",
         {{K::fencedCode, {0, 32}}, {K::paragraph, {32, 5}}}},
        {"~~~\na\n~~~\nb", {{K::fencedCode, {0, 10}}, {K::paragraph, {10, 1}}}},
        {"~~~\n```\n~~~", {{K::fencedCode, {0, 11}}}},
        {"```\n~~~\n```\nb", {{K::fencedCode, {0, 12}}, {K::paragraph, {12, 1}}}},
        {"````\na\n```\n`````\nb", {{K::fencedCode, {0, 17}}, {K::paragraph, {17, 1}}}},
        // A closing line holds nothing but spaces after its run.
        {"```\na\n``` x\n```  \nb", {{K::fencedCode, {0, 18}}, {K::paragraph, {18, 1}}}},
        {"   ~~~ sh\na\n   ~~~", {{K::fencedCode, {0, 18}}}},
        {"```\na\n    ```\n", {{K::fencedCode, {0, 14}}}},
        // A backtick in a backtick fence's info makes the line text; a tilde
        // fence's info may hold one.
        {"```a`b\nc", {{K::paragraph, {0, 8}}}},
        {"~~~a`b\nc\n~~~", {{K::fencedCode, {0, 12}}}},
        {"``\nx", {{K::paragraph, {0, 4}}}},
        // Open to the end; a fence ends a paragraph.
        {"```\na\n\n# h", {{K::fencedCode, {0, 10}}}},
        {"text\n~~~\ncode\n~~~", {{K::paragraph, {0, 5}}, {K::fencedCode, {5, 12}}}},
        {"\t```\nx", {{K::paragraph, {0, 6}}}},
        // In a list item the fence is the item's, up to its closing line or the
        // item's end, and the list goes on after it.
        {"1. Install:\n   ```sh\n   make\n   ```\n2. Next\n", {{K::list, {0, 44}}}},
        {"- a\n  ```\n  - b\n\n  ```\n- c", {{K::list, {0, 26}}}},
        {"- a\n  ```\n  code\nafter", {{K::list, {0, 17}}, {K::paragraph, {17, 5}}}},
        {"- a\n  ```\n  code\n\n\nb", {{K::list, {0, 17}}, {K::blank, {17, 2}}, {K::paragraph, {19, 1}}}},
        {"1. a\n\n   ~~~\n   x\n   ~~~\n\n2. b", {{K::list, {0, 25}}, {K::blank, {25, 1}}, {K::list, {26, 4}}}},
        // In a quote the quote holds it.
        {"> ```\n> a\n> ```\nb", {{K::blockquote, {0, 16}}, {K::paragraph, {16, 1}}}},
    };
    for (const ScanCase& c : cases)
        EXPECT_EQ(MarkdownBlockScanner::scanLines(q(c.text), true), c.blocks) << c.text;
}

// An item goes on over the lines of its content: lines indented to it, blank
// lines before more of them, and lazy lines of its paragraph.
TEST(MarkdownBlockScanner, ListItemsHoldTheLinesOfTheirContent) {
    const ScanCase cases[] = {
        {"- a\n  b\n- c", {{K::list, {0, 11}}}},
        {"- a\nb\n- c", {{K::list, {0, 9}}}},
        {"*   a\n    b\n\n    c\n\nd", {{K::list, {0, 19}}, {K::blank, {19, 1}}, {K::paragraph, {20, 1}}}},
        {"- a\n\nb", {{K::list, {0, 4}}, {K::blank, {4, 1}}, {K::paragraph, {5, 1}}}},
        {"- a\n# h", {{K::list, {0, 4}}, {K::heading, {4, 3}}}},
        {"- a\n> q", {{K::list, {0, 4}}, {K::blockquote, {4, 3}}}},
        {"1. a\n    b\n", {{K::list, {0, 11}}}},
        // Past a blank line, a line that reaches an enclosing item's content
        // goes on that item, after the items nested in it.
        {"- a\n  - b\n\n  c\n", {{K::list, {0, 15}}}},
        {"  * a\n\n    * b\n\n    But c\n", {{K::list, {0, 26}}}},
        {"1. a\n   - b\n\n   ```\n   x\n   ```\n2. n\n", {{K::list, {0, 37}}}},
        {"- a\n  - b\n\nc\n", {{K::list, {0, 10}}, {K::blank, {10, 1}}, {K::paragraph, {11, 2}}}},
    };
    for (const ScanCase& c : cases)
        EXPECT_EQ(MarkdownBlockScanner::scanLines(q(c.text), true), c.blocks) << c.text;
}

// A quote goes on over lazy lines of the paragraph it holds, as far as a line
// that would end a paragraph.
TEST(MarkdownBlockScanner, QuotesHoldTheLazyLinesOfTheirParagraph) {
    const ScanCase cases[] = {
        {"> a\nb\n> c\nd\n\ne", {{K::blockquote, {0, 12}}, {K::blank, {12, 1}}, {K::paragraph, {13, 1}}}},
        {"> a\n# h", {{K::blockquote, {0, 4}}, {K::heading, {4, 3}}}},
        {"> # h\nb", {{K::blockquote, {0, 6}}, {K::paragraph, {6, 1}}}},
        {"> ```\nb\n", {{K::blockquote, {0, 6}}, {K::paragraph, {6, 2}}}},
        {"> a\n- b", {{K::blockquote, {0, 4}}, {K::list, {4, 3}}}},
        {">\nb", {{K::blockquote, {0, 2}}, {K::paragraph, {2, 1}}}},
    };
    for (const ScanCase& c : cases)
        EXPECT_EQ(MarkdownBlockScanner::scanLines(q(c.text), true), c.blocks) << c.text;
}

TEST(MarkdownBlockScanner, LineTests) {
    using namespace MarkdownBlockScanner;
    EXPECT_TRUE(isHeadingLine(u"  ## x"));
    EXPECT_FALSE(isHeadingLine(u"###"));
    EXPECT_TRUE(isListItemLine(u"3) x"));
    EXPECT_TRUE(isListItemLine(u"\u0663. x"));  // Arabic-Indic three
    EXPECT_FALSE(isListItemLine(u"1.x"));
    EXPECT_FALSE(isListItemLine(u"-x"));
    EXPECT_FALSE(isTableSeparatorLine(u"| |"));  // a delimiter cell is a run of dashes
    EXPECT_TRUE(isTableSeparatorLine(u"| :-- | -: |\n"));
    EXPECT_FALSE(isTableSeparatorLine(u"| - - |"));
    EXPECT_TRUE(isThematicBreakLine(u"___\r\n"));
    EXPECT_FALSE(isThematicBreakLine(u"-_-"));
    EXPECT_TRUE(isBlockquoteLine(u"   > q"));
}

TEST(MarkdownBlockScanner, FrontmatterOnlyAtTheStart) {
    const QString doc = QStringLiteral("intro\n\n---\ntitle: x\n---\n");
    const auto blocks = MarkdownBlockScanner::scan(doc);
    for (const Block& b : blocks)
        EXPECT_NE(b.kind, K::frontmatter);
}

TEST(MarkdownBlockScanner, RetypedTextComesFromTheCache) {
    const QString doc = QStringLiteral("# A\n\npara\n\n# B\n");
    const auto first = MarkdownBlockScanner::scan(doc);
    const auto again = MarkdownBlockScanner::scan(QString(doc.data(), doc.size()));
    EXPECT_EQ(first, again);
    QString edited = doc;
    edited.insert(7, u'x');
    EXPECT_EQ(MarkdownBlockScanner::scan(edited), MarkdownBlockScanner::scanLines(edited, true));
}

TEST(MarkdownBlockScanner, EditWindowSeesFencesAndMath) {
    using MarkdownBlockScanner::editTouchesFenceOrMath;
    EXPECT_TRUE(editTouchesFenceOrMath(u"ab```cd", 0, 2));
    EXPECT_FALSE(editTouchesFenceOrMath(u"ab```cd", 0, 1));
    EXPECT_FALSE(editTouchesFenceOrMath(u"abcd```", 0, 0));
    EXPECT_TRUE(editTouchesFenceOrMath(u"a$$", 0, 0));
    EXPECT_FALSE(editTouchesFenceOrMath(u"a$b$", 0, 4));
}


TEST(MarkdownBlockScanner, BlocksTileTextsWithMarksSurrogatesAndOtherLineEnds) {
    const QString texts[] = {
        QString::fromUtf8("e\n-\n||\xd9\x9d"),  // a fuzz finding: pipe, pipe, combining mark
        QStringLiteral("e\r\n-\r\n||\u065D"),
        QStringLiteral("e\r-\r||\u065D\r"),
        QStringLiteral("e\u2028-\u2029||\u065D\u0085|-|"),
        QStringLiteral("e\n-\n|\u065D|\n|-|\n| 1 |\u0301"),
        QStringLiteral("-\n| a |\n|---|\n| 1 |\n"),
        QStringLiteral("e\n-\n| a |\n| - |\n{cols=1}\u0301"),
        QStringLiteral("\U0001F600\n-\n|\U0001F600|\n|-|"),
        QStringView(u"e\n-\n|\xD800|\n|-|\xDC00").toString(),  // lone surrogates
        QStringLiteral("\u0301\n\u0301-\n|\u0301"),
    };
    for (const QString& text : texts) {
        const auto blocks = MarkdownBlockScanner::scanLines(text, true);
        EXPECT_TRUE(mdtest::tilesText(blocks, text.size())) << ::testing::PrintToString(blocks);
        EXPECT_EQ(MarkdownBlockScanner::scan(text), blocks);
    }
}

/*
 * Checks how inline text becomes a tree of nodes and a flat list of tokens. Most tests parse a
 * short string and compare the tree, written out by describe, with an expected string; content,
 * address and marker ranges, which that form leaves out, are compared directly. The last test
 * feeds random strings to both routes, parse followed by a walk of the tree and appendTokens, and
 * requires equal token lists. All positions count from the start of the parsed string, also inside
 * nested nodes.
 */
#include "ScrivletCore/Document/InlineParser.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

using namespace scrivlet;
using N = InlineNode::Kind;

namespace {

QList<InlineNode> p(const char* s) { return InlineParser::parse(QString::fromUtf8(s)); }

// A compact text form of a node list: kind(location,length)[children].
std::string describe(const QList<InlineNode>& nodes) {
    // Indexed by the value of the node kind, so the order must follow the enumerators, and a new
    // kind needs its name at the matching place; otherwise the lookup gives a wrong name or reads
    // past the array. The same goes for the emphasis names below.
    static const char* names[] = {"text", "code", "em", "link", "image", "strike", "math", "escape"};
    static const char* emph[] = {"i", "b", "bi"};
    std::string out;
    for (const InlineNode& n : nodes) {
        if (!out.empty())
            out += ' ';
        out += names[int(n.kind)];
        if (n.kind == N::emphasis)
            out += std::string(":") + emph[int(n.emphasis)];
        out += "(" + std::to_string(n.range.location) + "," + std::to_string(n.range.length) + ")";
        // Children are written by the same function with their own absolute positions: "**b**"
        // gives em:b(0,5)[text(2,1)], where 2 counts from the start of the whole text.
        if (!n.children.isEmpty())
            out += "[" + describe(n.children) + "]";
    }
    return out;
}

}  // namespace

TEST(InlineParser, ParsesTheDocumentedExamples) {
    struct Case {
        const char* text;
        const char* tree;
    };
    // Some rows fix less obvious rules. In "****x****" the inner three stars pair up and the outer
    // ones stay text. In "*a _b* c_" both spans are kept, so siblings can overlap: (0,6) and (3,6)
    // share 3 to 5. Strikethrough needs runs of exactly two tildes, an attribute block must touch
    // the closing parenthesis, and a line break inside emphasis or an address leaves the whole as
    // text.
    const Case cases[] = {
        {"", ""},
        {"a `b` c", "text(0,2) code(2,3) text(5,2)"},
        {"`` a ``", "code(0,7)"},
        {"` `", "code(0,3)"},
        {"``a`", "text(0,4)"},
        {"\\`a`", "escape(0,2) text(2,2)"},
        {"**b**", "em:b(0,5)[text(2,1)]"},
        {"***x***", "em:bi(0,7)[text(3,1)]"},
        {"****x****", "text(0,1) em:bi(1,7)[text(4,1)] text(8,1)"},
        {"*a\nb*", "text(0,5)"},
        {"snake_case_name", "text(0,15)"},
        {"*foo*bar", "em:i(0,5)[text(1,3)] text(5,3)"},
        {"*a _b* c_", "em:i(0,6)[text(1,4)] em:i(3,6)[text(4,4)]"},
        {"[a](b)", "link(0,6)[text(1,1)]"},
        {"[a](b){.c}", "link(0,10)[text(1,1)]"},
        {"[a](b) {.c}", "link(0,6)[text(1,1)] text(6,5)"},
        {"[a](b(c)d)", "link(0,10)[text(1,1)]"},
        {"[a](b\nc)", "text(0,8)"},
        {"[a [b] c](u)", "link(0,12)[text(1,7)]"},
        {"[a [b](c)", "text(0,3) link(3,6)[text(4,1)]"},
        {"$x$", "math(0,3)"},
        {"$a^2+b^2=c^2$", "math(0,13)"},
        {"$5$", "text(0,3)"},
        {"$abcd$", "text(0,6)"},
        {"$ $", "text(0,3)"},
        {"$$x$$", "text(0,5)"},
        {"$5 and $10", "text(0,10)"},
        {"~~a~~", "strike(0,5)[text(2,1)]"},
        {"~~~a~~", "text(0,6)"},
        {"~~a~~~", "text(0,6)"},
        {"~~a~b~~", "text(0,7)"},
        {"\\*a*", "escape(0,2) text(2,2)"},
        {"![](u)", "image(0,6)"},
        {"[]()", "text(0,4)"},
        {"[x]()", "text(0,5)"},
        {"[?](#B2)", "link(0,8)[text(1,1)]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(p(c.text)), c.tree) << c.text;
}

// Labels holding code, escapes and images are common in real files (API names,
// footnote-like "[1]" references, badges); they are links, their label parsed
// for its own inline content.
TEST(InlineParser, LinkLabelsHoldCodeEscapesAndImages) {
    struct Case {
        const char* text;
        const char* tree;
    };
    // Code spans and escapes are settled before brackets are matched, so the "]" in "[`]`](u)"
    // does not end the label. The last two rows mark the nesting limit: four levels of brackets
    // inside the label still make a link, and five turn the whole into text.
    const Case cases[] = {
        {"[`Vec`](https://doc.rs/Vec)", "link(0,27)[code(1,5)]"},
        {"[`a[0]`](u)", "link(0,11)[code(1,6)]"},
        {"[`]`](u)", "link(0,8)[code(1,3)]"},
        {"[\\[1\\]](#ref)", "link(0,13)[escape(1,2) text(3,1) escape(4,2)]"},
        {"[a\\]](u)", "link(0,8)[text(1,1) escape(2,2)]"},
        {"[a\\*](u)", "link(0,8)[text(1,1) escape(2,2)]"},
        {"[![x](i)](u)", "link(0,12)[image(1,7)]"},
        {"[![CI](https://ci/badge.svg)](https://ci) [![v](b.svg)](c)",
         "link(0,41)[image(1,27)] text(41,1) link(42,16)[image(43,11)]"},
        {"[see `x` *here*](u)", "link(0,19)[text(1,4) code(5,3) text(8,1) em:i(9,6)[text(10,4)]]"},
        // A code span that runs out of the label or into the address keeps the text as it was.
        {"[a`](u)`", "text(0,2) code(2,6)"},
        {"[a](`u)`", "text(0,4) code(4,4)"},
        // A label of brackets nested deeper than any real one stays text: each level is parsed again.
        {"[[[[[x]]]]](u)", "link(0,14)[text(1,9)]"},
        {"[[[[[[x]]]]]](u)", "text(0,16)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(p(c.text)), c.tree) << c.text;

    // An image inside a link, with its positions still counted from the start of the text. The
    // label "![alt](img.svg)" fills 1 to 15, "](" takes 16 and 17, and the outer address starts at
    // 18.
    const auto badge = p("[![alt](img.svg)](https://x)");
    ASSERT_EQ(badge.size(), 1);
    EXPECT_EQ(badge[0].content, (TextRange{1, 15}));
    EXPECT_EQ(badge[0].url, (TextRange{18, 9}));
    ASSERT_EQ(badge[0].children.size(), 1);
    EXPECT_EQ(badge[0].children[0].content, (TextRange{3, 3}));
    EXPECT_EQ(badge[0].children[0].url, (TextRange{8, 7}));
}

TEST(InlineParser, RangesOfLinksCodeAndEmphasis) {
    const auto link = p("[a](b){.c}");
    ASSERT_EQ(link.size(), 1);
    EXPECT_EQ(link[0].content, (TextRange{1, 1}));
    EXPECT_EQ(link[0].url, (TextRange{4, 1}));
    // Five markers: the two brackets, the two parentheses and the attribute block as one piece.
    // The address at 4 is not among them.
    EXPECT_EQ(link[0].markers, (MarkerRanges{{0, 1}, {2, 1}, {3, 1}, {5, 1}, {6, 4}}));

    const auto code = p("`` a ``");
    // One space on either side is trimmed from the content, so "a" is at 3, after two backticks
    // and a space. A span holding just a space keeps it, as the next check shows.
    EXPECT_EQ(code[0].content, (TextRange{3, 1}));
    EXPECT_EQ(p("` `")[0].content, (TextRange{1, 1}));

    const auto bold = p("**b**");
    EXPECT_EQ(bold[0].markers, (MarkerRanges{{0, 2}, {3, 2}}));

    const auto strike = p("~~a~~");
    EXPECT_EQ(strike[0].markers, (MarkerRanges{{0, 2}, {3, 2}}));
    const auto image = p("![alt](src.png)");
    EXPECT_EQ(image[0].markers[0], (TextRange{0, 2}));
    EXPECT_EQ(image[0].content, (TextRange{2, 3}));
    EXPECT_EQ(image[0].url, (TextRange{7, 7}));
}

// The delimiters of every kind, on the node and on its token: a node's markers
// are what its range holds outside its content (and a link's destination).
TEST(InlineParser, MarkersOfEveryKind) {
    struct Case {
        const char* text;
        MarkerRanges node;
        MarkerRanges token;
    };
    // An empty label still yields both of its markers, "![" at 0 and "]" at 2. Parentheses
    // balanced within an address belong to it, so in "![](u(v))" the closing marker is at 8, not
    // 7. For an escape the marker is the backslash alone.
    const Case cases[] = {
        {"[a](b){.c}", {{0, 1}, {2, 1}, {3, 1}, {5, 1}, {6, 4}}, {{0, 1}, {2, 1}, {3, 1}, {5, 1}, {6, 4}}},
        {"[ab](c)", {{0, 1}, {3, 1}, {4, 1}, {6, 1}}, {{0, 1}, {3, 1}, {4, 1}, {6, 1}}},
        {"![x](y)", {{0, 2}, {3, 1}, {4, 1}, {6, 1}}, {{0, 2}, {3, 1}, {4, 1}, {6, 1}}},
        {"![](u(v))", {{0, 2}, {2, 1}, {3, 1}, {8, 1}}, {{0, 2}, {2, 1}, {3, 1}, {8, 1}}},
        {"$x^2$", {{0, 1}, {4, 1}}, {{0, 1}, {4, 1}}},
        {"~~s~~", {{0, 2}, {3, 2}}, {{0, 2}, {3, 2}}},
        {"***t***", {{0, 3}, {4, 3}}, {{0, 3}, {4, 3}}},
        {"_i_", {{0, 1}, {2, 1}}, {{0, 1}, {2, 1}}},
        {"\\*", {{0, 1}}, {{0, 1}}},
        // A code node carries none; its token takes the backtick runs and the space trimmed inside them.
        {"`` c ``", {}, {{0, 3}, {4, 3}}},
    };
    for (const Case& c : cases) {
        const QList<InlineNode> nodes = p(c.text);
        ASSERT_FALSE(nodes.isEmpty()) << c.text;
        EXPECT_EQ(nodes[0].markers, c.node) << c.text;
        QList<MarkdownToken> tokens;
        InlineParser::appendTokens(QString::fromUtf8(c.text), tokens);
        ASSERT_FALSE(tokens.isEmpty()) << c.text;
        EXPECT_EQ(tokens[0].markerRanges, c.token) << c.text;
    }
}

TEST(InlineParser, ShiftMovesEveryPosition) {
    const auto nodes = InlineParser::shifted(p("[*a*](u) `c`"), 10);
    // Ten digits in front of the same text push it along by 10, and mid(1) drops the text node
    // they form. Comparing whole nodes also covers the emphasis nested in the link and its
    // content, address and markers.
    EXPECT_EQ(nodes, InlineParser::parse(QStringLiteral("0123456789[*a*](u) `c`")).mid(1));
}

TEST(InlineParser, MathThresholds) {
    using InlineParser::looksLikeMath;
    // Up to three letters pass without an operator; "$abcd$" in the examples above stays text. Two
    // words without an operator and plain numbers, with separators or a sign, are rejected.
    EXPECT_TRUE(looksLikeMath(u"x"));
    EXPECT_TRUE(looksLikeMath(u"abc"));
    EXPECT_FALSE(looksLikeMath(u"a b"));
    EXPECT_FALSE(looksLikeMath(u"1,234.50"));
    EXPECT_FALSE(looksLikeMath(u"-3"));
    EXPECT_TRUE(looksLikeMath(u"a+b c d e f g"));      // 1 operator, 6 words
    EXPECT_FALSE(looksLikeMath(u"a+b c d e f g h"));   // 1 operator, 7 words
}

namespace {

// The token of each node, as the token model maps them, in tree order.
void tokensOfNodes(const QList<InlineNode>& nodes, QList<MarkdownToken>& out) {
    for (const InlineNode& n : nodes) {
        // Plain text has no token; the text case in the switch below just completes the list of
        // kinds.
        if (n.kind == N::text)
            continue;
        MarkdownToken t;
        switch (n.kind) {
        case N::emphasis:
            t.kind = n.emphasis == EmphasisKind::italic ? MarkdownTokenKind::italic
                     : n.emphasis == EmphasisKind::bold ? MarkdownTokenKind::bold
                                                        : MarkdownTokenKind::boldItalic;
            break;
        case N::strikethrough: t.kind = MarkdownTokenKind::strikethrough; break;
        case N::code: t.kind = MarkdownTokenKind::inlineCode; break;
        case N::link: t.kind = MarkdownTokenKind::link; break;
        case N::image: t.kind = MarkdownTokenKind::imageLink; break;
        case N::inlineLatex: t.kind = MarkdownTokenKind::inlineLatex; break;
        case N::escape: t.kind = MarkdownTokenKind::backslashEscape; break;
        case N::text: break;
        }
        t.range = n.range;
        t.contentRange = n.content;
        t.markerRanges = n.markers;
        // Two kinds need their ranges worked out. For emphasis and strikethrough the content is
        // what lies between the markers: "**b**" has them at {0, 2} and {3, 2}, giving {2, 1}. A
        // code node has no markers, so they are taken from the gaps around its content: "`` c ``"
        // with content {3, 1} gives {0, 3} and {4, 3}.
        if (n.kind == N::emphasis || n.kind == N::strikethrough)
            t.contentRange = {n.markers[0].end(), n.markers[1].location - n.markers[0].end()};
        else if (n.kind == N::code)
            t.markerRanges = {{n.range.location, n.content.location - n.range.location},
                              {n.content.end(), n.range.end() - n.content.end()}};
        // The parent goes in before its children. The test below compares lists in order, so
        // appendTokens has to emit tokens in this order too.
        out.append(t);
        tokensOfNodes(n.children, out);
    }
}

}  // namespace

TEST(InlineParser, TokensWithoutTreesEqualTheTokensOfTheTrees) {
    // A fixed seed gives the same strings on each run, so a failure can be repeated.
    std::mt19937 rng(1406);
    const char16_t alphabet[] = u"**__``[]()!{}$~~\\ a\nbc.#=x1";
    // The size of the array includes the zero that ends the literal; taking one off keeps it out
    // of the strings. Characters written twice in the alphabet come up twice as often, which makes
    // double delimiters more likely.
    const int letters = int(std::size(alphabet)) - 1;
    for (int round = 0; round < 20'000; ++round) {
        QString s;
        // The length is drawn once, at the start of the loop, and lies between 0 and 39, so the
        // empty string is tried as well.
        for (int i = int(rng() % 40); i > 0; --i)
            s += QChar(alphabet[rng() % letters]);
        // Every fifth string is repeated with an attribute block between the copies, as random
        // letters would rarely spell one. Such a string has at most 39 + 4 + 39 = 82 characters.
        if (round % 5 == 0)
            s += QStringLiteral("{.c}") + s;
        QList<MarkdownToken> expected;
        tokensOfNodes(InlineParser::parse(s), expected);
        QList<MarkdownToken> actual;
        InlineParser::appendTokens(s, actual);
        ASSERT_EQ(actual, expected) << s.toStdString();
    }
}

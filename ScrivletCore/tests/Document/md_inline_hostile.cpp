// Lines built so that a scan restarting from every position, or a search walking
// to the end of the line for every candidate, takes minutes. Each must parse in
// one pass: the results are checked here, the time only by the test's time limit
// (CMakeLists), which a quadratic parser overruns many times over.

#include "ScrivletCore/Document/InlineParser.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

using namespace scrivlet;
using N = InlineNode::Kind;

namespace {

QString repeated(const char* piece, qsizetype times) { return QString::fromUtf8(piece).repeated(times); }

bool isOneTextRun(const QList<InlineNode>& nodes, qsizetype length) {
    return nodes.size() == 1 && nodes[0].kind == N::text && nodes[0].range == TextRange{0, length};
}

// Levels of emphasis from `node` down its first nested emphasis.
int emphasisDepth(const InlineNode& node) {
    int depth = 0;
    for (const InlineNode* n = &node; n;) {
        ++depth;
        const auto inner = std::find_if(n->children.begin(), n->children.end(),
                                        [](const InlineNode& c) { return c.kind == N::emphasis; });
        n = inner == n->children.end() ? nullptr : &*inner;
    }
    return depth;
}

// A line of `pieces` random pieces, each a construct, part of one or text.
QString randomLine(std::mt19937& rng, int pieces) {
    static const char* const parts[] = {"\\*", "**", "__", "*", "_", "`a`", "``", "[a](b)", "[a]", "](", "![i](j)",
                                        "~~s~~", "$x^2$", "{.c}", " ", "word", "\\[", "\\", "\n"};
    QString line;
    for (int i = 0; i < pieces; ++i)
        line += QString::fromUtf8(parts[rng() % std::size(parts)]);
    return line;
}

// What a parse gives on a thread that has parsed nothing before.
template <typename Parse>
auto onAFreshThread(Parse parse) {
    decltype(parse()) result;
    std::thread([&] { result = parse(); }).join();
    return result;
}

}  // namespace

TEST(InlineParserHostileLines, UnclosedOpenersStayTextInOnePass) {
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        {"1 MB of [", QString(1'000'000, u'[')},
        {"![ repeated", repeated("![", 160'000)},
        {"[a]( repeated", repeated("[a](", 160'000)},
        {"_a openers, then * closers", repeated("_a ", 160'000) + repeated("a* ", 160'000)},
        {"* openers, then _ closers", repeated("*a ", 160'000) + repeated("a_ ", 160'000)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(isOneTextRun(InlineParser::parse(c.text), c.text.size())) << c.name;
}

TEST(InlineParserHostileLines, LinksWithUnclosedAttributeBlocksParseInOnePass) {
    // Every ")" is followed by a "{" whose "}" never comes.
    constexpr qsizetype links = 160'000;
    const QString text = repeated("[a](b){", links);
    const QList<InlineNode> nodes = InlineParser::parse(text);
    ASSERT_EQ(nodes.size(), 2 * links);
    for (qsizetype i = 0; i < links; ++i) {
        ASSERT_EQ(nodes[2 * i].kind, N::link) << i;
        ASSERT_EQ(nodes[2 * i].range, (TextRange{7 * i, 6})) << i;
    }
}

TEST(InlineParserHostileLines, DeeplyNestedEmphasisStopsNestingInsteadOfOverflowingTheStack) {
    // 100,000 nested italics: the tree stops nesting where real text never
    // reaches, and keeps the rest of the inside as text.
    constexpr qsizetype levels = 100'000;
    const QString text = repeated("*a ", levels) + repeated("a* ", levels);
    const QList<InlineNode> nodes = InlineParser::parse(text);
    ASSERT_FALSE(nodes.isEmpty());
    ASSERT_EQ(nodes[0].kind, N::emphasis);
    EXPECT_EQ(nodes[0].range, (TextRange{0, text.size() - 1}));
    EXPECT_EQ(emphasisDepth(nodes[0]), 64);
    const QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(text);
    EXPECT_EQ(tokens.size(), 64);
}

TEST(InlineParserHostileLines, EscapedStarsAndAlternatingStrongDelimitersParseInOnePass) {
    constexpr qsizetype units = 1'000'000;
    // Every "\*" an escape.
    const QString stars = repeated("\\*", units / 2);
    const QList<InlineNode> escapes = InlineParser::parse(stars);
    ASSERT_EQ(escapes.size(), units / 2);
    for (qsizetype i = 0; i < escapes.size(); ++i) {
        ASSERT_EQ(escapes[i].kind, N::escape) << i;
        ASSERT_EQ(escapes[i].range, (TextRange{2 * i, 2})) << i;
        ASSERT_EQ(escapes[i].markers, (MarkerRanges{{2 * i, 1}})) << i;
    }
    // Every "**__" a bold span: "**" closes the "**" before it and "__" the "__"
    // before it, so each two overlap, as the matcher leaves runs of the other
    // character open.
    const QString strong = repeated("**__", units / 4);
    const QList<InlineNode> bold = InlineParser::parse(strong);
    ASSERT_EQ(bold.size(), units / 4);
    for (qsizetype i = 0; i < bold.size(); ++i) {
        const qsizetype at = 8 * (i / 2) + 2 * (i % 2);
        ASSERT_EQ(bold[i].kind, N::emphasis) << i;
        ASSERT_EQ(bold[i].emphasis, EmphasisKind::bold) << i;
        ASSERT_EQ(bold[i].markers, (MarkerRanges{{at, 2}, {at + 4, 2}})) << i;
    }
    for (const QString& line : {stars, strong}) {
        const QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(line + u'\n');
        EXPECT_EQ(tokens.size(), line == stars ? escapes.size() : bold.size());
    }
}

TEST(InlineParserHostileLines, AMegabyteOfBracketsTokenizesToNothing) {
    EXPECT_TRUE(MarkdownTokenizer::tokenize(QString(1'000'000, u'[') + u'\n').isEmpty());
}

// A thread keeps the lists of a long line's parse for the next one, and lets
// them go after many short parses: whatever it parsed before, a parse gives
// what the same parse gives on a thread of its own.
TEST(InlineParserHostileLines, ListsKeptFromEarlierParsesChangeNoResult) {
    std::mt19937 rng(4803);
    QList<QString> texts;
    for (int round = 0; round < 12; ++round) {
        texts.append(randomLine(rng, 8'000 + int(rng() % 8'000)));  // past the kept lists' threshold
        for (int i = 0; i < (round % 3 == 2 ? 300 : 3); ++i)       // 300: past the release
            texts.append(randomLine(rng, 1 + int(rng() % 12)));
    }
    for (const QString& text : texts) {
        const QList<InlineNode> nodes = InlineParser::parse(text);
        QList<MarkdownToken> tokens;
        InlineParser::appendTokens(text, tokens);
        ASSERT_EQ(nodes, onAFreshThread([&] { return InlineParser::parse(text); })) << text.left(200).toStdString();
        ASSERT_EQ(tokens, onAFreshThread([&] {
                      QList<MarkdownToken> fresh;
                      InlineParser::appendTokens(text, fresh);
                      return fresh;
                  })) << text.left(200).toStdString();
    }
}

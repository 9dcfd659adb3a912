/*
 * Checks the tree that parse() builds from Markdown text, with or without ranges. The first tests
 * pin exact positions in small texts, counted in UTF-16 units from the start of the whole text.
 * The later ones take the full parse as the reference: a ranged parse must equal the full tree cut
 * down to what the ranges touch. The last test also ties the tree to the tokenizer, comparing a
 * long paragraph's tokens with those of its lines taken one at a time.
 */
#include "ScrivletCore/Document/MarkdownDocumentParser.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"

#include "MarkdownCorpus.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <random>

using namespace scrivlet;
using namespace scrivlet::MarkdownDocumentParser;
using NK = InlineNode::Kind;

namespace {
// A complete node to compare against: kind and range are set and the other five initializers stay
// empty.
InlineNode textNode(qsizetype at, qsizetype len) { return {NK::text, {at, len}, {}, {}, {}, {}, {}}; }
}  // namespace

TEST(MarkdownDocumentTree, Headings) {
    // The block range of 8 takes in the line feed, while the text node (2,5) stops before it. The
    // hash and its space form one marker here; the tokenizer reports them as two.
    const auto nodes = parse(QStringLiteral("# Title\n"));
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0].kind, BlockNode::Kind::heading);
    EXPECT_EQ(nodes[0].level, 1);
    EXPECT_EQ(nodes[0].range, (TextRange{0, 8}));
    EXPECT_EQ(nodes[0].markers, QList<TextRange>{(TextRange{0, 2})});
    EXPECT_EQ(nodes[0].inlines, QList<InlineNode>{textNode(2, 5)});

    // All the spaces after the hashes belong to the marker: 2 hashes + 3 spaces = 5, which is
    // where the text starts.
    const auto two = parse(QStringLiteral("##   x"));
    EXPECT_EQ(two[0].level, 2);
    EXPECT_EQ(two[0].markers, QList<TextRange>{(TextRange{0, 5})});
    EXPECT_EQ(two[0].inlines, QList<InlineNode>{textNode(5, 1)});
}

TEST(MarkdownDocumentTree, ListItems) {
    struct Case {
        const char* text;
        TextRange marker;
        bool ordered;
        std::optional<qint64> number;
        std::optional<TextRange> checkbox;
        bool checked;
        int indent;
        TextRange content;
    };
    // Content starts after the one blank that follows the marker or checkbox and stops before the
    // line break: in "  12) item" the indent is 2, the marker takes 2 to 5 and the content starts
    // at 6. A box with nothing after it gives empty content at its end (5,0), and "[y]" is no box,
    // so it stays in the content. Digits outside ASCII still make an ordered marker but give no
    // number; in the last case only the leading 1 is read.
    const Case cases[] = {
        {"- [x] done\n", {0, 1}, false, std::nullopt, TextRange{2, 3}, true, 0, {6, 4}},
        {"  12) item", {2, 3}, true, 12, std::nullopt, false, 2, {6, 4}},
        {"- [ ]", {0, 1}, false, std::nullopt, TextRange{2, 3}, false, 0, {5, 0}},
        {"- [y] a", {0, 1}, false, std::nullopt, std::nullopt, false, 0, {2, 5}},
        {"- [X]\tz\r\n", {0, 1}, false, std::nullopt, TextRange{2, 3}, true, 0, {6, 1}},
        // Numbers outside the BMP: the marker takes each surrogate pair whole.
        {"\U0001D7CF. x", {0, 3}, true, std::nullopt, std::nullopt, false, 0, {4, 1}},
        {" \U0001D7CF\U0001D7D0) [ ] y\n", {1, 5}, true, std::nullopt, TextRange{7, 3}, false, 1, {11, 1}},
        {"1\U0001D7CF. z", {0, 4}, true, 1, std::nullopt, false, 0, {5, 1}},
    };
    for (const Case& c : cases) {
        const auto nodes = parse(QString::fromUtf8(c.text));
        // The size checks must be ASSERTs, since the indexing after them is invalid on an empty
        // list.
        ASSERT_EQ(nodes.size(), 1) << c.text;
        ASSERT_EQ(nodes[0].kind, BlockNode::Kind::list) << c.text;
        ASSERT_EQ(nodes[0].items.size(), 1) << c.text;
        const ListItem& item = nodes[0].items[0];
        EXPECT_EQ(item.marker, c.marker) << c.text;
        EXPECT_EQ(item.ordered, c.ordered) << c.text;
        EXPECT_EQ(item.number, c.number) << c.text;
        EXPECT_EQ(item.checkbox, c.checkbox) << c.text;
        EXPECT_EQ(item.checked, c.checked) << c.text;
        EXPECT_EQ(item.indent, c.indent) << c.text;
        EXPECT_EQ(item.contentRange, c.content) << c.text;
    }
    // Nested items are not children: all three sit in one flat list in text order, and only indent
    // tells their depth.
    const auto nested = parse(QStringLiteral("- a\n  - b\n- c\n"));
    ASSERT_EQ(nested[0].items.size(), 3);
    EXPECT_EQ(nested[0].items[1].indent, 2);
    EXPECT_EQ(nested[0].items[2].indent, 0);
}

TEST(MarkdownDocumentTree, BlockquoteInlinesIncludeTheMarkers) {
    const auto nodes = parse(QStringLiteral("> a *b*\n"));
    ASSERT_EQ(nodes[0].inlines.size(), 3);
    // The first text node runs from 0 over "> " and "a ", so the quote marker is ordinary text at
    // this level. The last node, (7,1), is the line feed, which a heading leaves out of its
    // inlines.
    EXPECT_EQ(nodes[0].inlines[0], textNode(0, 4));
    EXPECT_EQ(nodes[0].inlines[1].kind, NK::emphasis);
    EXPECT_EQ(nodes[0].inlines[1].range, (TextRange{4, 3}));
    EXPECT_EQ(nodes[0].inlines[1].children, QList<InlineNode>{textNode(5, 1)});
    EXPECT_EQ(nodes[0].inlines[2], textNode(7, 1));
}

TEST(MarkdownDocumentTree, RangesSelectBlocksAndListLines) {
    const QString text = QStringLiteral("first\n\nsecond\n\nthird\n");
    // An empty range meets nothing, even at 10, which lies inside "second" (7 to 13).
    EXPECT_TRUE(parse(text, QList<TextRange>{{10, 0}}).isEmpty());
    // One character is enough to get the whole block, line feed included: 6 + 1 = 7.
    const auto one = parse(text, QList<TextRange>{{10, 1}});
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].range, (TextRange{7, 7}));
    // "first" (0 to 6) is met by both ranges on the left but must appear once, so adjoining ranges
    // act as one.
    EXPECT_EQ(parse(text, QList<TextRange>{{0, 5}, {5, 3}}), parse(text, QList<TextRange>{{0, 8}}));
    // A range whose location is notFound is ignored; the other still selects its block.
    EXPECT_EQ(parse(text, QList<TextRange>{{TextRange::notFound, 3}, {0, 1}}).size(), 1);
    EXPECT_TRUE(parse(text, QList<TextRange>{}).isEmpty());
    // A notFound length reaches to the end of the text: three paragraphs and the two blank lines
    // between them.
    EXPECT_EQ(parse(text, QList<TextRange>{{0, TextRange::notFound}}).size(), 5);

    const QString list = QStringLiteral("- a\n- b\n- c\n");
    // Offset 5 lies in the second line (4 to 8), so the list comes back with that item alone.
    const auto touched = parse(list, QList<TextRange>{{5, 1}});
    ASSERT_EQ(touched.size(), 1);
    ASSERT_EQ(touched[0].items.size(), 1);
    EXPECT_EQ(touched[0].items[0].range, (TextRange{4, 4}));
}

// Ranges read only the list lines they meet: the nodes are those of the whole
// tree that meet a range, each list with the items whose lines meet one, for
// ranges in any order, overlapping, empty, across line breaks of every kind.
TEST(MarkdownDocumentTree, RangesGiveTheWholeTreesNodesAndItemsTheyMeet) {
    // The fixed seed makes a failing document come up again on the next run.
    std::mt19937 rng(4812);
    for (int docIndex = 0; docIndex < 200; ++docIndex) {
        QString text = mdtest::randomMarkdown(rng, 5 + int(rng() % 40));
        if (docIndex % 4 == 0)
            text += QStringLiteral("- a\u2028- b\r- c\r\n  - d\n1. e");
        const QList<BlockNode> whole = parse(text);
        for (int round = 0; round < 10; ++round) {
            // One to four ranges, each 0 to 11 long and cut at the end of the text; a start equal
            // to text.size() is possible and leaves an empty range.
            QList<TextRange> ranges;
            for (int i = int(rng() % 4); i >= 0; --i) {
                const qsizetype at = qsizetype(rng() % (text.size() + 1));
                ranges.append({at, qMin<qsizetype>(text.size() - at, qsizetype(rng() % 12))});
            }
            // Half-open overlap: ranges that merely touch do not meet, and an empty one never
            // does, as its end is not greater than its start.
            const auto meets = [&](TextRange r) {
                return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& x) {
                    return qMax(x.location, r.location) < qMin(x.end(), r.end());
                });
            };
            QList<BlockNode> expected;
            for (const BlockNode& node : whole) {
                if (!meets(node.range))
                    continue;
                // Only the items are filtered. The list keeps its full range, and inlines stay
                // whole, which suits the short paragraphs here but not the long one tested further
                // down.
                BlockNode kept = node;
                kept.items.removeIf([&](const ListItem& item) { return !meets(item.range); });
                expected.append(kept);
            }
            ASSERT_EQ(parse(text, ranges), expected) << mdtest::visible(text);
        }
    }
}

TEST(MarkdownDocumentTree, EveryKindMapsToItsNode) {
    // No blank lines part the blocks, so each has to end at its own closing line or where the next
    // one begins. The frontmatter must stay first, because it counts only at the start of the
    // text.
    const QString text = QStringLiteral("---\nk: v\n---\n```\nc\n```\n$$\nx\n$$\n| a |\n|---|\n***\n\n");
    QList<BlockNode::Kind> kinds;
    for (const BlockNode& n : parse(text))
        kinds.append(n.kind);
    EXPECT_EQ(kinds, (QList<BlockNode::Kind>{BlockNode::Kind::frontmatter, BlockNode::Kind::codeBlock,
                                              BlockNode::Kind::blockLatex, BlockNode::Kind::table,
                                              BlockNode::Kind::thematicBreak, BlockNode::Kind::blank}));
}

// A paragraph too long to parse whole at each key is parsed a line at a time, and
// a ranged parse looks only at the lines the ranges meet: a key in a paragraph of
// 50,000 links costs its line. The lines' nodes are those of the whole parse.
TEST(MarkdownDocumentTree, ALongParagraphsInlinesComeFromTheLinesTheRangesMeet) {
    QString text = QStringLiteral("Intro *a*\n\n");
    const qsizetype paragraph = text.size();
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("[l%1](u%1) *e%1*\n").arg(i);
    text += QStringLiteral("\nOutro *b*\n");
    const QList<BlockNode> whole = parse(text);
    // Blocks are found by their start. If none starts there the default node is returned, so a
    // missing paragraph shows up as a failed comparison and not as a read past the end.
    const auto paragraphOf = [&](const QList<BlockNode>& nodes) {
        const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const BlockNode& n) { return n.range.location == paragraph; });
        return it == nodes.end() ? BlockNode{} : *it;
    };
    const BlockNode all = paragraphOf(whole);
    ASSERT_EQ(all.kind, BlockNode::Kind::paragraph);
    ASSERT_EQ(all.inlines.size(), 2000 * 4);  // link, blank, emphasis, line feed

    // The first, a middle and the last line, so that both edges of the paragraph are covered.
    for (const int line : {0, 1000, 1999}) {
        const qsizetype at = text.indexOf(QStringLiteral("[l%1]").arg(line));
        const TextRange lineRange = scrivlet::text::lineRange(text, {at, 0});
        // The range is a single character inside the link's label. The block still reports the
        // range of the whole paragraph; only its inlines shrink to the touched line.
        const BlockNode ranged = paragraphOf(parse(text, QList<TextRange>{{at + 2, 1}}));
        ASSERT_EQ(ranged.range, all.range) << line;
        QList<InlineNode> expected;
        for (const InlineNode& node : all.inlines) {
            if (node.range.location >= lineRange.location && node.range.location < lineRange.end())
                expected.append(node);
        }
        // Comparing inside EXPECT_TRUE keeps a failure down to the two counts; EXPECT_EQ would
        // print the nodes themselves.
        EXPECT_TRUE(ranged.inlines == expected)
            << "line " << line << ": " << ranged.inlines.size() << " nodes, " << expected.size() << " expected";
    }

    // The block's tokens are its lines' own, also for lines met again after an
    // edit (their tokens are kept by the lines' text).
    for (const bool edited : {false, true}) {
        QString changed = text;
        // The insertion puts emphasis inside one link label and shifts the later lines by 5, so
        // tokens kept for an unchanged line must still come out at its new position.
        if (edited)
            changed.insert(changed.indexOf(QStringLiteral("[l1500]")) + 2, QStringLiteral("x*y* "));
        const BlockNode block = paragraphOf(parse(changed));
        QList<MarkdownToken> expected;
        for (qsizetype start = block.range.location; start < block.range.end();) {
            // Relies on each line of the paragraph ending in a line feed: a missing one would give
            // -1 + 1 = 0 and the loop would start over.
            const qsizetype end = changed.indexOf(u'\n', start) + 1;
            QList<MarkdownToken> own;
            InlineParser::appendTokens(QStringView(changed).mid(start, end - start), own);
            // The tokens were made from the line alone, so they count from 0 until moved to the
            // line's place in the text.
            for (MarkdownToken& token : own)
                token.moveBy(start);
            expected += own;
            start = end;
        }
        QList<MarkdownToken> found;
        // Leaves out the emphasis tokens of the intro and outro, which lie outside the paragraph.
        for (const MarkdownToken& token : MarkdownTokenizer::tokenize(changed)) {
            if (token.range.location >= block.range.location && token.range.end() <= block.range.end())
                found.append(token);
        }
        EXPECT_TRUE(found == expected) << "edited " << edited << ": " << found.size() << " tokens, " << expected.size()
                                       << " expected";
    }
}

#include "ScrivletCore/Document/MarkdownSnapshot.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"

#include "MarkdownCorpus.h"
#include "TestPrinters.h"
#include "TokenTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace scrivlet;
using mdtest::coldTokens;
using mdtest::describe;

namespace {

// The edit between two texts, as an editor reports it: the changed units, here
// widened by up to `slack` on the left (a report may cover more than changed).
TextEdit editBetween(const QString& before, const QString& after, qsizetype slack) {
    const auto [prefix, suffix] = text::editSpan(before, after);
    const qsizetype from = qMax<qsizetype>(0, prefix - slack);
    return {from, before.size() - suffix - from, after.size() - suffix - from};
}

QList<MarkdownToken> ofKinds(const QList<MarkdownToken>& tokens, MarkdownTokenKind a, MarkdownTokenKind b) {
    QList<MarkdownToken> out;
    for (const MarkdownToken& t : tokens) {
        if (t.kind == a || t.kind == b)
            out.append(t);
    }
    return out;
}

// Types `typed` key by key at `at`, each key an edit of `snapshot`: the block
// cache is never asked, and the blocks and tokens are those of the text
// tokenized afresh.
void typeKeyByKey(QString& doc, MarkdownSnapshot& snapshot, qsizetype at, const QString& typed) {
    const quint64 lookups = MarkdownTokenizer::blockCacheUsage().lookups;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        doc.insert(at + i, typed[i]);
        snapshot = snapshot.edited(doc, {at + i, 0, 1});
    }
    EXPECT_EQ(MarkdownTokenizer::blockCacheUsage().lookups, lookups);
    EXPECT_EQ(snapshot.blocks(), MarkdownBlockScanner::scanLines(doc, true));
    EXPECT_EQ(describe(snapshot.tokens()), describe(coldTokens(doc)));
}

// A long document of distinct sections (paragraphs, lists, quotes, a table, a
// fenced code block), about `bytes` long.
QString longDocument(qsizetype bytes) {
    QString doc;
    for (int i = 0; doc.size() < bytes; ++i) {
        doc += QStringLiteral("## Section %1\n\nParagraph %1 with **bold** and `code`, then more words.\n\n"
                              "- item %1\n- [x] done\n\n> quoted %1\n\n| a | b |\n|---|---|\n| %1 | 2 |\n\n"
                              "```js\nlet v%1 = 1;\nlet w = v%1 * 2;\n```\n\n")
                   .arg(i);
    }
    return doc;
}

// A line of `pieces` random inline constructs and words.
QString lineOfConstructs(std::mt19937& rng, int pieces) {
    static const char* const parts[] = {"\\*", "**b**", "_i_", "`c`", "[a](b)", "![i](j)", "~~s~~", " ", "word "};
    QString line;
    for (int i = 0; i < pieces; ++i)
        line += QString::fromUtf8(parts[rng() % std::size(parts)]);
    return line;
}

}  // namespace

TEST(MarkdownSnapshot, EditedSnapshotsTokenizeLikeAColdFullTokenization) {
    std::mt19937 rng(2001);
    for (int docIndex = 0; docIndex < 60; ++docIndex) {
        // Long enough now and then to span several chunks of blocks; now and then
        // a first line that holds every token (its list is then shared, not copied).
        QString doc = mdtest::randomMarkdown(rng, docIndex % 6 == 0 ? 400 : 5 + int(rng() % 40));
        if (docIndex % 6 == 3)
            doc = lineOfConstructs(rng, 200) + QStringLiteral("\n\nplain words\n\nmore plain words\n");
        MarkdownSnapshot snapshot(doc);
        for (int edit = 0; edit < 40; ++edit) {
            const QString before = doc;
            doc = mdtest::randomEdit(rng, doc);
            const TextEdit change = editBetween(before, doc, qsizetype(rng() % 3));
            snapshot = snapshot.edited(doc, change);
            const QList<MarkdownToken> cold = coldTokens(doc);
            // The fence count follows the edit, counted around it.
            ASSERT_EQ(MarkdownTokenizer::fenceCount(doc, 0, doc.size(), true) -
                          MarkdownTokenizer::fenceCount(before, 0, before.size(), true),
                      MarkdownTokenizer::fenceCountChange(before, doc, change))
                << mdtest::visible(before) << "\n->\n" << mdtest::visible(doc);
            ASSERT_EQ(snapshot.blocks(), MarkdownBlockScanner::scanLines(doc, true))
                << mdtest::visible(before) << "\n->\n" << mdtest::visible(doc);
            ASSERT_EQ(describe(snapshot.tokens()), describe(cold))
                << mdtest::visible(before) << "\n->\n" << mdtest::visible(doc);
            const qsizetype at = qsizetype(rng() % (doc.size() + 1));
            const qsizetype length = qMin<qsizetype>(doc.size() - at, qsizetype(rng() % 4));
            using namespace MarkdownTokenizer;
            ASSERT_EQ(snapshot.isInCode(at, length),
                      touchesTokens(at, length, ofKinds(cold, MarkdownTokenKind::codeBlock, MarkdownTokenKind::inlineCode)))
                << at << " " << mdtest::visible(doc);
            ASSERT_EQ(snapshot.isInLatex(at),
                      isLocationInTokens(at, ofKinds(cold, MarkdownTokenKind::blockLatex, MarkdownTokenKind::inlineLatex)))
                << at << " " << mdtest::visible(doc);
            // The tokens of the blocks meeting some ranges, with their indices in the
            // whole list: each token once, those of every block met, in order.
            const QList<TextRange> ranges{{at, length}, {qsizetype(rng() % (doc.size() + 1)), 0}};
            const MarkdownSnapshot::IndexedTokens near = snapshot.tokensMeeting(ranges);
            const QList<Block> blocks = snapshot.blocksMeeting(ranges);
            for (const Block& block : snapshot.blocks()) {
                const bool met = std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& r) {
                    return block.range.location <= r.end() && r.location <= block.range.end();
                });
                ASSERT_EQ(blocks.contains(block), met) << at;
            }
            for (qsizetype i = 0; i < cold.size(); ++i) {
                const TextRange t = cold[i].range;
                const bool meets = std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& r) {
                    return t.location <= r.end() && r.location <= t.end();
                });
                if (meets) {
                    ASSERT_TRUE(near.indices.contains(i)) << "a token meeting a range is missing";
                }
            }
            ASSERT_EQ(near.tokens.size(), near.indices.size());
            for (qsizetype i = 0; i < near.tokens.size(); ++i) {
                ASSERT_EQ(near.tokens[i], cold[near.indices[i]]) << at;
                ASSERT_EQ(snapshot.token(near.indices[i]), cold[near.indices[i]]) << at;
                if (i > 0) {
                    ASSERT_LT(near.indices[i - 1], near.indices[i]) << "each token once, in order";
                }
            }
            // The tokens of one range: those of the blocks meeting it, in the whole list.
            const QList<Block> met = snapshot.blocksMeeting({{at, length}});
            QList<MarkdownToken> inMet;
            for (const MarkdownToken& t : cold) {
                if (std::any_of(met.begin(), met.end(), [&](const Block& b) {
                        return b.range.location <= t.range.location && t.range.end() <= b.range.end();
                    }))
                    inMet.append(t);
            }
            ASSERT_EQ(describe(snapshot.tokens({at, length})), describe(inMet)) << at << " " << mdtest::visible(doc);
            ASSERT_FALSE(snapshot.token(cold.size()).has_value());
            ASSERT_EQ(snapshot.tokenCount(), cold.size());
        }
    }
}

// Keys inside fenced code blocks move the block without scanning it again, unless
// they may change where it ends: against a full scan and a cold tokenization
// after every edit, with edits that add fences, backticks and line breaks of
// every kind, at line starts and in the fence lines too.
TEST(MarkdownSnapshot, EditsInsideCodeBlocksTokenizeLikeAColdFullTokenization) {
    const QString pieces[] = {
        QStringLiteral("Some text before.\n\n"),
        QStringLiteral("```js\nlet a = 1;\n`` two\n ``` indented\n~~~\n$$ x $$\n\nafter blank\n```\n\n"),
        QStringLiteral("```\r\ncrlf line\r\nother\r\n```\r\n\r\n"),
        QStringLiteral("- item\n  ```\n  in a list\n  ```\n\n"),
        QStringLiteral("$$\nopen math\n\n"),
        QStringLiteral("```\nline\n\u2028sep\n```\n"),
        QStringLiteral("# Heading\n\n"),
        QStringLiteral("```python\ndef f():\n    return 1\n"),  // unclosed at the end
    };
    const QString inserts[] = {QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("`"), QStringLiteral("``"),
                               QStringLiteral("```"), QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"),
                               QStringLiteral("~"), QStringLiteral("$$"), QStringLiteral("x\ny"), QStringLiteral("\u2029")};
    std::mt19937 rng(4803);
    for (int docIndex = 0; docIndex < 40; ++docIndex) {
        QString doc;
        for (int i = 0; i < 8; ++i)
            doc += pieces[rng() % std::size(pieces)];
        MarkdownSnapshot snapshot(doc);
        for (int step = 0; step < 60; ++step) {
            // Mostly inside a code block, often at a line start.
            QList<TextRange> code;
            for (const Block& b : snapshot.blocks()) {
                if (b.kind == BlockKind::fencedCode)
                    code.append(b.range);
            }
            qsizetype at = qsizetype(rng() % (doc.size() + 1));
            if (!code.isEmpty() && rng() % 5 != 0) {
                const TextRange r = code[qsizetype(rng() % code.size())];
                at = r.location + qsizetype(rng() % (r.length + 1));
                if (rng() % 3 == 0)
                    at = text::lineRange(doc, {std::min(at, doc.size()), 0}).location;
            }
            const QString before = doc;
            TextEdit edit{at, 0, 0};
            if (rng() % 3 == 0) {
                edit.oldLength = std::min<qsizetype>(doc.size() - at, 1 + qsizetype(rng() % 3));
                doc.remove(at, edit.oldLength);
            } else {
                const QString& inserted = inserts[rng() % std::size(inserts)];
                edit.newLength = inserted.size();
                doc.insert(at, inserted);
            }
            snapshot = snapshot.edited(doc, edit);
            ASSERT_EQ(snapshot.blocks(), MarkdownBlockScanner::scanLines(doc, true))
                << mdtest::visible(before) << "\n->\n" << mdtest::visible(doc);
            ASSERT_EQ(describe(snapshot.tokens()), describe(coldTokens(doc)))
                << mdtest::visible(before) << "\n->\n" << mdtest::visible(doc);
            ASSERT_TRUE(snapshot.retokenizedRange().contains(at) || snapshot.retokenizedRange().end() == at)
                << mdtest::visible(doc);
        }
    }
}

// A key in a line of a long code block tokenizes nothing: the block's one token
// moves with the closing fence.
TEST(MarkdownSnapshot, AKeyInACodeLineTokenizesNothing) {
    QString doc = longDocument(200 * 1000);
    QString block = QStringLiteral("```python\n");
    for (int i = 0; i < 2000; ++i)
        block += QStringLiteral("value_%1 = compute(%1)\n").arg(i);
    doc.insert(doc.indexOf(QStringLiteral("## Section 300")), block + QStringLiteral("```\n\n"));
    MarkdownSnapshot snapshot(doc);
    typeKeyByKey(doc, snapshot, doc.indexOf(QStringLiteral("value_1000 ")) + 6, QStringLiteral("typed, key by key"));
}

// Keys inside lists make again only the tokens of the lines around them, unless
// they may change the list's lines or reach past them: against a full scan and a
// cold tokenization after every edit, with code spans over several items, every
// kind of line break (a lone CR does not end emphasis), markers, indents and
// constructs typed into items.
TEST(MarkdownSnapshot, EditsInsideListsTokenizeLikeAColdFullTokenization) {
    const QString pieces[] = {
        QStringLiteral("Some text before.\n"),
        QStringLiteral("- item *one* with [a link](u) and ~~gone~~\n- [x] done **bold**\n  - [ ] nested $x^2$\n"),
        QStringLiteral("1. first `code\n2. spans` two items\n3) third \\* escaped\n"),
        QStringLiteral("- crlf *a*\r\n- line **b**\r\n\r\n"),
        QStringLiteral("- lone *cr\r- still* one line\n"),
        QStringLiteral("- sep\u2028- after a separator\n+ plus ![i](j){width=3}\n"),
        QStringLiteral("* star _under_ and **x\n* y** apart\n\n"),
        QStringLiteral("- esc \\`not code` and ``two `runs``\n- `open\n- x\\\\`y` z\n"),
        QStringLiteral("# Heading\n"),
        QStringLiteral("- last item without a break"),
    };
    const QString inserts[] = {QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("*"), QStringLiteral("**"),
                               QStringLiteral("_"), QStringLiteral("`"), QStringLiteral("["), QStringLiteral("]("),
                               QStringLiteral(")"), QStringLiteral("~~"), QStringLiteral("$"), QStringLiteral("\\"),
                               QStringLiteral("- "), QStringLiteral("\t"), QStringLiteral("|"), QStringLiteral("#"),
                               QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\u2028"), QStringLiteral("```")};
    std::mt19937 rng(4811);
    int tokenizedNothingElse = 0;
    for (int docIndex = 0; docIndex < 40; ++docIndex) {
        QString doc;
        for (int i = 0; i < 10; ++i)
            doc += pieces[rng() % std::size(pieces)];
        MarkdownSnapshot snapshot(doc);
        for (int step = 0; step < 80; ++step) {
            // Mostly inside a list, now and then at a line start or end.
            QList<TextRange> lists;
            for (const Block& b : snapshot.blocks()) {
                if (b.kind == BlockKind::list)
                    lists.append(b.range);
            }
            qsizetype at = qsizetype(rng() % (doc.size() + 1));
            if (!lists.isEmpty() && rng() % 6 != 0) {
                const TextRange r = lists[qsizetype(rng() % lists.size())];
                at = r.location + qsizetype(rng() % (r.length + 1));
                const TextRange line = text::lineRange(doc, {std::min(at, doc.size()), 0});
                if (rng() % 5 == 0)
                    at = rng() % 2 ? line.location : line.location + text::withoutTerminator(QStringView(doc).mid(line.location, line.length)).size();
            }
            const QString before = doc;
            TextEdit edit{at, 0, 0};
            if (rng() % 3 == 0) {
                edit.oldLength = std::min<qsizetype>(doc.size() - at, 1 + qsizetype(rng() % 3));
                doc.remove(at, edit.oldLength);
            } else {
                const QString& inserted = inserts[rng() % std::size(inserts)];
                edit.newLength = inserted.size();
                doc.insert(at, inserted);
            }
            const quint64 lookups = MarkdownTokenizer::blockCacheUsage().lookups;
            snapshot = snapshot.edited(doc, edit);
            if (MarkdownTokenizer::blockCacheUsage().lookups == lookups)
                ++tokenizedNothingElse;
            ASSERT_EQ(snapshot.blocks(), MarkdownBlockScanner::scanLines(doc, true))
                << mdtest::visible(before) << "\n->\n" << mdtest::visible(doc);
            ASSERT_EQ(describe(snapshot.tokens()), describe(coldTokens(doc)))
                << mdtest::visible(before) << "\n->\n" << mdtest::visible(doc);
            ASSERT_TRUE(snapshot.retokenizedRange().contains(at) || snapshot.retokenizedRange().end() == at)
                << mdtest::visible(doc);
        }
    }
    // The edits above took the list road often enough to check it.
    EXPECT_GT(tokenizedNothingElse, 40 * 80 / 8);
}

// A key in an item of a long list tokenizes its line only: the list's other
// tokens move with it.
TEST(MarkdownSnapshot, AKeyInAListItemTokenizesOnlyItsLine) {
    QString doc = longDocument(200 * 1000);
    QString list;
    for (int i = 0; i < 2000; ++i)
        list += QStringLiteral("- item %1 with *some* `code` and [a](link)\n").arg(i);
    doc.insert(doc.indexOf(QStringLiteral("## Section 300")), list + QStringLiteral("\n"));
    MarkdownSnapshot snapshot(doc);
    typeKeyByKey(doc, snapshot, doc.indexOf(QStringLiteral("- item 1000 ")) + 8,
                 QStringLiteral("typed *key* by **key** [x](y)"));
}

// A key in a line of a paragraph of many lines tokenizes that line only, and
// every edit there, whether it keeps the paragraph or breaks it into other
// blocks, gives the tokens of a text tokenized afresh.
TEST(MarkdownSnapshot, AKeyInALineOfALongParagraphTokenizesOnlyItsLine) {
    QString paragraph;
    for (int i = 0; i < 3000; ++i)
        paragraph += QStringLiteral("[l%1](u%1) and *e%1*\n").arg(i);
    QString doc = QStringLiteral("# Title\n\n") + paragraph + QStringLiteral("\nAfter *it*\n");
    MarkdownSnapshot snapshot(doc);
    typeKeyByKey(doc, snapshot, doc.indexOf(QStringLiteral("[l1500]")) + 3,
                 QStringLiteral("typed *key* [x](y) `c` \\"));

    // Edits that may change what the paragraph is or holds: each one checked.
    const QStringList inserted{QStringLiteral("\n"), QStringLiteral("|"), QStringLiteral("`"), QStringLiteral("\r"),
                               QStringLiteral("\n\n"), QStringLiteral("# "), QStringLiteral("- "),
                               QStringLiteral("---"), QStringLiteral("```"), QStringLiteral("$$"),
                               QStringLiteral("**"), QStringLiteral("]("), QStringLiteral("<!--")};
    std::mt19937 random(77);
    for (int round = 0; round < 60; ++round) {
        const QString before = doc;
        const qsizetype place = doc.size() / 4 + qsizetype(random() % quint32(doc.size() / 2));
        if (random() % 3 == 0) {
            doc.remove(place, 1 + qsizetype(random() % 3));
        } else {
            const QString piece = inserted[qsizetype(random() % inserted.size())];
            doc.insert(random() % 2 ? place : doc.lastIndexOf(u'\n', place) + 1, piece);
        }
        snapshot = snapshot.edited(doc, editBetween(before, doc, 0));
        ASSERT_EQ(snapshot.blocks(), MarkdownBlockScanner::scanLines(doc, true)) << round;
        ASSERT_EQ(describe(snapshot.tokens()), describe(coldTokens(doc))) << round;
    }
}

TEST(MarkdownSnapshot, TokensOfARangeAreThoseOfTheBlocksMeetingIt) {
    // Blocks: heading (0, 8), blank (8, 1), paragraph (9, 11), blank (20, 1), quote (21, 10).
    const QString text = QStringLiteral("# H *a*\n\npara `c` x\n\n> q **b**\n");
    const MarkdownSnapshot snapshot(text);
    EXPECT_EQ(describe(snapshot.tokens({14, 0})), "inlineCode(14,3) c(15,1) m(14,1)(16,1)\n");
    EXPECT_EQ(describe(snapshot.tokens({8, 0})),  // the heading ends where the blank starts
              "heading(0,7) c(2,5) m(0,1)(1,1)\nitalic(4,3) c(5,1) m(4,1)(6,1)\n");
    EXPECT_EQ(describe(snapshot.tokens({15, 10})), describe(snapshot.tokens()).substr(describe(snapshot.tokens({0, 8})).size()));
    EXPECT_EQ(describe(snapshot.tokens({0, text.size()})), describe(snapshot.tokens()));
}

TEST(MarkdownSnapshot, AKeystrokeRetokenizesOnlyTheBlocksAroundIt) {
    QString doc = longDocument(1024 * 1024);
    MarkdownSnapshot snapshot(doc);
    const struct {
        const char* near;
        qsizetype upTo;
    } places[] = {{"Paragraph 4000 with", 200}, {"let v4000 = 1;", 200}};
    for (const auto& place : places) {
        const qsizetype at = doc.indexOf(QString::fromUtf8(place.near)) + 4;
        doc.insert(at, u'x');
        snapshot = snapshot.edited(doc, {at, 0, 1});
        EXPECT_GT(snapshot.retokenizedRange().length, 0) << place.near;
        EXPECT_LE(snapshot.retokenizedRange().length, place.upTo) << place.near;
        EXPECT_TRUE(snapshot.retokenizedRange().contains(at)) << place.near;
    }
    EXPECT_EQ(describe(snapshot.tokens()), describe(coldTokens(doc)));
}

TEST(MarkdownSnapshot, AnEditThatDoesNotFitTheTextsIsFoundByComparing) {
    const QString before = QStringLiteral("# a\n\nb *c*\n");
    const QString after = QStringLiteral("# a\n\nb *cd*\n");
    const MarkdownSnapshot snapshot = MarkdownSnapshot(before).edited(after, {0, 1, 5});
    EXPECT_EQ(describe(snapshot.tokens()), describe(coldTokens(after)));
}

TEST(MarkdownSnapshot, CaretQueriesAnswerFromTheLastSnapshotWithoutTokenizingAgain) {
    QString doc = longDocument(64 * 1024);
    MarkdownSnapshot snapshot = MarkdownTokenizer::snapshot(doc);
    const qsizetype at = doc.indexOf(QStringLiteral("let v100")) + 3;
    doc.insert(at, u'y');
    snapshot = MarkdownTokenizer::snapshot(snapshot, doc, {at, 0, 1});
    const auto before = MarkdownTokenizer::blockCacheUsage();
    EXPECT_TRUE(MarkdownTokenizer::isInCode(at, 0, doc));
    EXPECT_FALSE(MarkdownTokenizer::isInCode(0, 2, doc));
    EXPECT_FALSE(MarkdownTokenizer::isInLatex(at, doc));
    EXPECT_EQ(MarkdownTokenizer::blockCacheUsage().lookups, before.lookups);
}

#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include "MarkdownCorpus.h"
#include "TestPrinters.h"
#include "TokenTestSupport.h"

#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

using namespace scrivlet;
using mdtest::coldTokens;
using mdtest::describe;

namespace {

std::string tok(const char* text) { return describe(MarkdownTokenizer::tokenize(QString::fromUtf8(text))); }

}  // namespace

TEST(MarkdownTokenizer, TokensOfTheDocumentedExamples) {
    struct Case {
        const char* text;
        const char* tokens;
    };
    const Case cases[] = {
        {"", ""},
        {"plain words\n\nmore plain words\n", ""},
        {"# Title\n", "heading(0,7) c(2,5) m(0,1)(1,1)\n"},
        {"#  Title", "heading(0,8) c(3,5) m(0,1)(1,1)\n"},
        {"> a\n> b\n", "blockquote(0,3) c(2,1) m(0,2)\nblockquote(4,3) c(6,1) m(4,2)\n"},
        {">> a\n", "blockquote(0,4) c(3,1) m(0,3)\n"},
        {"> > a\n", "blockquote(0,5) c(4,1) m(0,4)\n"},
        {"```sh\necho 1\n```\n", "codeBlock(0,16) c(6,7) m(0,6)(13,3)\n"},
        {"```sh\necho *1*\n", ""},
        {"````\n```\n````\n", "codeBlock(0,13) c(5,4) m(0,5)(9,4)\n"},
        {"~~~\nx\n  ~~~~\n", "codeBlock(0,12) c(4,2) m(0,4)(8,4)\n"},
        {"- a\n  - b\n      ```\n      *b*\n      ```\n- `c`\n",
         "codeBlock(10,29) c(20,10) m(10,10)(36,3)\ninlineCode(42,3) c(43,1) m(42,1)(44,1)\n"},
        // A fence of an item's content after the items nested in it.
        {"1. a\n   - b\n\n   ```\n   *x*\n   ```\n", "codeBlock(13,20) c(20,7) m(13,7)(30,3)\n"},
        // Rows inside an item's fence are its code; a table after the fence is one.
        {"- a\n  ```\n  | x |\n  |---|\n  ```\n  | y |\n  |---|\n", "table(32,15) c(32,15) m\ncodeBlock(4,27) c(10,16) m(4,6)(28,3)\n"},
        {"$$\nx^2\n$$\n", "blockLatex(0,9) c(2,5) m(0,2)(7,2)\n"},
        {"$$$$ x $$", "blockLatex(0,9) c(2,5) m(0,2)(7,2)\n"},
        {"---\na: 1\n---\n", "frontmatter(0,12) c(4,5) m(0,3)(9,3)\n"},
        {"| a |\n|---|\n| 1 |\n", "table(0,17) c(0,17) m\n"},
        {"| a |\n|---|\n| 1 |\n{cols=10}\n", "table(0,27) c(0,27) m\n"},
        {"**b** and *i*", "bold(0,5) c(2,1) m(0,2)(3,2)\nitalic(10,3) c(11,1) m(10,1)(12,1)\n"},
        {"a `co` b", "inlineCode(2,4) c(3,2) m(2,1)(5,1)\n"},
        {"[t](u){.c}", "link(0,10) c(1,1) m(0,1)(2,1)(3,1)(5,1)(6,4)\n"},
        {"![a](u)", "imageLink(0,7) c(2,1) m(0,2)(3,1)(4,1)(6,1)\n"},
        {"~~s~~ $x$ \\*", "strikethrough(0,5) c(2,1) m(0,2)(3,2)\ninlineLatex(6,3) c(7,1) m(6,1)(8,1)\n"
                          "backslashEscape(10,2) c(11,1) m(10,1)\n"},
        {"[**b**](u)", "link(0,10) c(1,5) m(0,1)(6,1)(7,1)(9,1)\nbold(1,5) c(3,1) m(1,2)(4,2)\n"},
        {"$$x$$", "blockLatex(0,5) c(2,1) m(0,2)(3,2)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tok(c.text), c.tokens) << c.text;
}

TEST(MarkdownTokenizer, BlocksOfSameTextButOtherKindKeepApartInTheCache) {
    // The same text asked for as a paragraph and as its own kind, in both orders
    // (a fresh text per order, so the first ask is the one cached): each answer
    // is that kind's, never the cached list of the other.
    struct Case {
        const char* text;
        BlockKind kind;
        MarkdownTokenKind token;
    };
    const Case cases[] = {
        {"# He$$ %1\n", BlockKind::heading, MarkdownTokenKind::heading},
        {"---\nk: %1\n---\n", BlockKind::frontmatter, MarkdownTokenKind::frontmatter},
        {"> a %1\n", BlockKind::blockquote, MarkdownTokenKind::blockquote},
        {"```\nx %1\n```\n", BlockKind::fencedCode, MarkdownTokenKind::codeBlock},
        {"$$\nx %1\n$$\n", BlockKind::blockLatex, MarkdownTokenKind::blockLatex},
    };
    const auto has = [](const QList<MarkdownToken>& tokens, MarkdownTokenKind kind) {
        return std::any_of(tokens.begin(), tokens.end(), [&](const MarkdownToken& t) { return t.kind == kind; });
    };
    for (const Case& c : cases) {
        const QString first = QString::fromUtf8(c.text).arg(QStringLiteral("paragraph first"));
        EXPECT_FALSE(has(MarkdownTokenizer::blockTokens(BlockKind::paragraph, first), c.token)) << c.text;
        EXPECT_TRUE(has(MarkdownTokenizer::blockTokens(c.kind, first), c.token)) << c.text;
        const QString second = QString::fromUtf8(c.text).arg(QStringLiteral("kind first"));
        EXPECT_TRUE(has(MarkdownTokenizer::blockTokens(c.kind, second), c.token)) << c.text;
        EXPECT_FALSE(has(MarkdownTokenizer::blockTokens(BlockKind::paragraph, second), c.token)) << c.text;
    }
}

TEST(MarkdownTokenizer, ParagraphSpellingAnotherKindsCacheKeyDoesNotLendItsTokens) {
    // Found by fuzzing: a paragraph whose text began with the marker that once set
    // frontmatter keys apart left its (empty) token list where a later document's
    // frontmatter looked.
    const QString body = QStringLiteral("---\ntitle: x\n...\n");
    MarkdownTokenizer::tokenize(QStringLiteral("\u0001fm\u0001") + body);
    MarkdownTokenizer::tokenize(QStringLiteral("A") + body);
    const QString doc = body + QStringLiteral("Body\n");
    EXPECT_EQ(tok(doc.toUtf8().constData()), "frontmatter(0,16) c(4,9) m(0,3)(13,3)\n");
}

TEST(MarkdownTokenizer, EditsThatChangeBlocksFarFromThemselvesTokenizeLikeAColdFullTokenization) {
    // Found by fuzzing: one character that makes (or breaks) the frontmatter ends
    // the code block that held the rest of the text, whose lines become a
    // paragraph with inline code far below the edit; and the like.
    const std::pair<const char*, const char*> edits[] = {
        {"\n---\nt: `x`\n```\n---\nt: `x`\n", "---\nt: `x`\n```\n---\nt: `x`\n"},
        {"---\nt: `x`\n```\n---\nt: `x`\n", "\n---\nt: `x`\n```\n---\nt: `x`\n"},
        {"---\ntitle: `x`\n---\n\nBody *b*\n", "---|\ntitle: `x`\n---\n\nBody *b*\n"},
        {"---|\ntitle: `x`\n---\n\nBody *b*\n", "---\ntitle: `x`\n---\n\nBody *b*\n"},
        {"---\ntitle: `x`\n...\n# H `c`\n", "---\ntitle: `x`\n..\n# H `c`\n"},
        {"$$\n*a*\n$$\n`b`\n", "$$\n*a*\n$|$\n`b`\n"},
        {"```\n`a`\n```\n`b`\n", "x```\n`a`\n```\n`b`\n"},
    };
    for (const auto& [before, after] : edits) {
        const QString b = QString::fromUtf8(before);
        const QString a = QString::fromUtf8(after);
        MarkdownTokenizer::tokenize(b);
        EXPECT_EQ(describe(MarkdownTokenizer::tokenize(a)), describe(coldTokens(a)))
            << mdtest::visible(b) << "\n->\n" << mdtest::visible(a);
    }
}

TEST(MarkdownTokenizer, RangesLieInsideTheTextForRandomDocuments) {
    std::mt19937 rng(1402);
    for (int round = 0; round < 400; ++round) {
        const QString doc = mdtest::randomMarkdown(rng, 1 + int(rng() % 30));
        for (const MarkdownToken& t : MarkdownTokenizer::tokenize(doc)) {
            ASSERT_GE(t.range.location, 0) << mdtest::visible(doc);
            ASSERT_LE(t.range.end(), doc.size()) << mdtest::visible(doc);
            ASSERT_GE(t.contentRange.location, t.range.location) << mdtest::visible(doc) << describe({t});
            ASSERT_LE(t.contentRange.end(), t.range.end()) << mdtest::visible(doc) << describe({t});
            for (const TextRange m : t.markerRanges) {
                ASSERT_GE(m.location, t.range.location) << mdtest::visible(doc) << describe({t});
                ASSERT_LE(m.end(), t.range.end()) << mdtest::visible(doc) << describe({t});
            }
        }
    }
}

// Markers keep no count beside them: empty markers still count, a sixth is
// dropped, and a token moved into text positions near the largest a document
// holds equals one made there.
TEST(MarkdownToken, MarkersKeepEmptyRangesAndMoveWithTheirToken) {
    const QList<QList<TextRange>> cases = {
        {},
        {{0, 0}},
        {{0, 3}, {7, 0}},
        {{0, 1}, {2, 1}, {3, 1}, {5, 1}, {6, 4}},
        {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 1}},
    };
    constexpr qsizetype offset = 2'000'000'000;
    for (const QList<TextRange>& ranges : cases) {
        const QList<TextRange> kept = ranges.mid(0, MarkerRanges::capacity);
        MarkdownToken token;
        token.range = {0, 10};
        token.markerRanges = MarkerRanges(ranges.begin(), ranges.end());
        ASSERT_EQ(token.markerRanges.size(), kept.size()) << ranges.size();
        EXPECT_EQ(token.markerRanges.isEmpty(), kept.isEmpty());
        EXPECT_EQ(QList<TextRange>(token.markerRanges.begin(), token.markerRanges.end()), kept);

        MarkdownToken there;
        there.range = {offset, 10};
        there.contentRange = {offset, 0};
        for (const TextRange& r : kept)
            there.markerRanges.append(TextRange{r.location + offset, r.length});
        token.moveBy(offset);
        EXPECT_EQ(token, there) << ranges.size();
        EXPECT_EQ(token.range.end(), offset + 10);
    }
}

TEST(MarkdownTokenizer, RandomEditsTokenizeLikeAColdFullTokenization) {
    std::mt19937 rng(1403);
    for (int docIndex = 0; docIndex < 50; ++docIndex) {
        QString doc = mdtest::randomMarkdown(rng, 5 + int(rng() % 40));
        MarkdownTokenizer::tokenize(doc);
        for (int edit = 0; edit < 60; ++edit) {
            const QString before = doc;
            doc = mdtest::randomEdit(rng, doc);
            const std::string warm = describe(MarkdownTokenizer::tokenize(doc));
            const std::string cold = describe(coldTokens(doc));
            ASSERT_EQ(warm, cold) << mdtest::visible(before) << "\n->\n" << mdtest::visible(doc);
        }
    }
}

TEST(MarkdownTokenizer, EditsAroundPipeLinesWithMarksTokenizeLikeAColdFullTokenization) {
    for (const auto& [before, after] : mdtest::pipeAndMarkEdits()) {
        MarkdownTokenizer::tokenize(before);
        EXPECT_EQ(describe(MarkdownTokenizer::tokenize(after)), describe(coldTokens(after)))
            << mdtest::visible(before) << "\n->\n" << mdtest::visible(after);
    }
}

TEST(MarkdownTokenizer, BlockCacheEvictsOldestPastItsBound) {
    // Enough distinct blocks to pass the cache bound several times over; results
    // stay equal to a cold tokenization while entries are evicted.
    std::mt19937 rng(1404);
    QString doc;
    for (int i = 0; i < 6000; ++i)
        doc += QStringLiteral("para %1 *x%2*\n\n").arg(i).arg(rng() % 1000);
    EXPECT_EQ(describe(MarkdownTokenizer::tokenize(doc)), describe(coldTokens(doc)));
    EXPECT_LE(MarkdownTokenizer::blockCacheSize(), MarkdownTokenizer::blockCacheCapacity);
    for (int edit = 0; edit < 30; ++edit) {
        doc.insert(qsizetype(rng() % doc.size()), u'*');
        ASSERT_EQ(describe(MarkdownTokenizer::tokenize(doc)), describe(coldTokens(doc)));
    }
    EXPECT_EQ(MarkdownTokenizer::blockCacheSize(), MarkdownTokenizer::blockCacheCapacity);
}

namespace {

// Resident memory of this process, in bytes.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * qint64(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

TEST(MarkdownTokenizer, TypingIntoALargeBlockKeepsTheBlockCacheWithinItsBudget) {
    // One list block of about 200 KB: each keystroke makes a new block text, and
    // none of them may stay behind whole (as a key or otherwise).
    QString doc = QStringLiteral("# Notes\n\n");
    for (int i = 0; i < 6'000; ++i)
        doc += QStringLiteral("- item %1 with *a* bit of `code`\n").arg(i);
    doc += QStringLiteral("\nAfter the list.\n");
    MarkdownTokenizer::tokenize(doc);
    const qint64 before = residentBytes();
    qsizetype at = doc.size() / 2;
    for (int key = 0; key < 100; ++key) {
        doc.insert(at++, u'x');
        MarkdownTokenizer::tokenize(doc);
        ASSERT_LE(MarkdownTokenizer::blockCacheUsage().bytes, MarkdownTokenizer::blockCacheByteBudget);
    }
    EXPECT_EQ(describe(MarkdownTokenizer::tokenize(doc)), describe(coldTokens(doc)));
    EXPECT_LT(residentBytes() - before, qint64(64) * 1024 * 1024);
}

TEST(MarkdownTokenizer, ColdTokenizationTakesNothingFromTheCaches) {
    // So that a wrong cache entry shows as a difference from it.
    const QString text = QStringLiteral("# Cold *%1*\n\n> q `c`\n\n| a |\n|---|\n").arg(QUuid::createUuid().toString());
    const auto before = MarkdownTokenizer::blockCacheUsage();
    const QList<MarkdownToken> cold = coldTokens(text);
    const auto after = MarkdownTokenizer::blockCacheUsage();
    EXPECT_EQ(after.lookups, before.lookups);
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(describe(cold), describe(MarkdownTokenizer::tokenize(text)));
}

/*
 * Holds the block scanner's incremental scan to the result of a full one. `scan` is called on a
 * text and then on its edited form, so that the second call can build on the first, while
 * `scanLines` over the whole edited text gives the reference. The order of the `scan` calls is
 * therefore part of each test.
 */
#include "ScrivletCore/Document/MarkdownBlockScanner.h"

#include "BlockTestSupport.h"
#include "MarkdownCorpus.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

using namespace scrivlet;

using mdtest::tilesText;

TEST(MarkdownBlockScannerIncremental, RandomEditsScanLikeAFullScan) {
    std::mt19937 rng(1401);
    for (int docIndex = 0; docIndex < 400; ++docIndex) {
        QString doc = mdtest::randomMarkdown(rng, 5 + int(rng() % 40));
        // The result is dropped on purpose: this call makes `doc` the text the first edit is
        // scanned against, instead of the last text of the previous document.
        MarkdownBlockScanner::scan(doc);
        for (int edit = 0; edit < 80; ++edit) {
            const QString before = doc;
            doc = mdtest::randomEdit(rng, doc);
            const auto incremental = MarkdownBlockScanner::scan(doc);
            const auto full = MarkdownBlockScanner::scanLines(doc, true);
            // The sizes are asserted first because the loop below indexes both lists with one
            // counter.
            ASSERT_EQ(incremental.size(), full.size()) << "doc " << docIndex << " edit " << edit << "\n"
                                                       << mdtest::visible(before) << "\n->\n" << mdtest::visible(doc);
            for (qsizetype i = 0; i < full.size(); ++i) {
                ASSERT_TRUE(incremental[i] == full[i])
                    << "block " << i << " doc " << docIndex << " edit " << edit << "\n" << mdtest::visible(before) << "\n->\n" << mdtest::visible(doc);
            }
            // Two equal scans could share an error, so the reference itself is checked against the
            // length of the text.
            ASSERT_TRUE(tilesText(full, doc.size()));
        }
    }
}

TEST(MarkdownBlockScannerIncremental, EditsAroundPipeLinesWithMarksScanLikeAFullScan) {
    for (const auto& [before, after] : mdtest::pipeAndMarkEdits()) {
        // Each pair starts from its own `before`; without this call the scan of `after` would
        // follow the previous pair's text.
        MarkdownBlockScanner::scan(before);
        const auto full = MarkdownBlockScanner::scanLines(after, true);
        EXPECT_EQ(MarkdownBlockScanner::scan(after), full) << mdtest::visible(before) << "\n->\n" << mdtest::visible(after);
        EXPECT_TRUE(tilesText(full, after.size())) << mdtest::visible(after);
    }
}

TEST(MarkdownBlockScannerIncremental, EditsThatChangeBlocksFarAwayScanLikeAFullScan) {
    // Each edit decides blocks beyond the old scan's context: a "$$" two lines
    // down now closes block math, a line now trims to "---" and opens frontmatter
    // (and back). A later edit far away must not keep a wrong block either.
    const std::pair<const char*, const char*> edits[] = {
        {">  $$\n\n* \n$$", "  $$\n\n* \n$$"},
        {"  $$\n\n* \n$$", ">  $$\n\n* \n$$"},
        {"x\n\nSee below:  $$ E = mc^2\n\nmore\n\ntext\n\n$$\n", "x\n\nSee below:\n  $$ E = mc^2\n\nmore\n\ntext\n\n$$\n"},
        {" :\n>\n\n...", " ---\n:\n>\n\n..."},
        {" ---\n:\n>\n\n...", " :\n>\n\n..."},
        {"---\nt: x\n\nbody\n\n# h\n\n..\n\ntail\n", "---\nt: x\n\nbody\n\n# h\n\n...\n\ntail\n"},
        {"para\n$$\n\nmore\n\nend $\n", "para\n$$\n\nmore\n\nend $$\n"},
        {"```\ncode\n\n# h\n\nx\n", "```\ncode\n\n# h\n\n```\n"},
    };
    for (const auto& [before, after] : edits) {
        const QString b = QString::fromUtf8(before);
        const QString a = QString::fromUtf8(after);
        MarkdownBlockScanner::scan(b);
        EXPECT_EQ(MarkdownBlockScanner::scan(a), MarkdownBlockScanner::scanLines(a, true))
            << mdtest::visible(b) << "\n->\n" << mdtest::visible(a);
        // This third scan starts from `a`, with the change at the very end. A block wrongly kept
        // in the step from `b` to `a` would lie far from it and could survive unnoticed.
        const QString later = a + QStringLiteral("\n\nlater");
        EXPECT_EQ(MarkdownBlockScanner::scan(later), MarkdownBlockScanner::scanLines(later, true))
            << mdtest::visible(b) << "\n->\n" << mdtest::visible(a) << "\n->\n" << mdtest::visible(later);
    }
}

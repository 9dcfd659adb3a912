#include "ScrivletCore/Document/MarkdownBlockScanner.h"

#include "BlockTestSupport.h"
#include "MarkdownCorpus.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

using namespace scrivlet;

using mdtest::tilesText;

TEST(MarkdownBlockScannerIncremental, RandomEditsScanLikeAFullScan) {
    std::mt19937 rng(1401);
    for (int docIndex = 0; docIndex < 60; ++docIndex) {
        QString doc = mdtest::randomMarkdown(rng, 5 + int(rng() % 40));
        MarkdownBlockScanner::scan(doc);
        for (int edit = 0; edit < 80; ++edit) {
            const QString before = doc;
            doc = mdtest::randomEdit(rng, doc);
            const auto incremental = MarkdownBlockScanner::scan(doc);
            const auto full = MarkdownBlockScanner::scanLines(doc, true);
            ASSERT_EQ(incremental.size(), full.size()) << "doc " << docIndex << " edit " << edit << "\n"
                                                       << mdtest::visible(before) << "\n->\n" << mdtest::visible(doc);
            for (qsizetype i = 0; i < full.size(); ++i) {
                ASSERT_TRUE(incremental[i] == full[i])
                    << "block " << i << " doc " << docIndex << " edit " << edit << "\n" << mdtest::visible(before) << "\n->\n" << mdtest::visible(doc);
            }
            ASSERT_TRUE(tilesText(full, doc.size()));
        }
    }
}

TEST(MarkdownBlockScannerIncremental, EditsAroundPipeLinesWithMarksScanLikeAFullScan) {
    for (const auto& [before, after] : mdtest::pipeAndMarkEdits()) {
        MarkdownBlockScanner::scan(before);
        const auto full = MarkdownBlockScanner::scanLines(after, true);
        EXPECT_EQ(MarkdownBlockScanner::scan(after), full) << mdtest::visible(before) << "\n->\n" << mdtest::visible(after);
        EXPECT_TRUE(tilesText(full, after.size())) << mdtest::visible(after);
    }
}

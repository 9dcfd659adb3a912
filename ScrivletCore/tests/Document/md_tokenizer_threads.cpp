#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include "MarkdownCorpus.h"
#include "TokenTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace scrivlet;

// Eight threads tokenize different texts (and edits of them) at once; each must
// get exactly the tokens a single thread gets. Run under ThreadSanitizer with
// -DOB_SANITIZE=thread to check the caches' locking.
TEST(MarkdownTokenizerThreads, ConcurrentCallsGiveSingleThreadedTokens) {
    constexpr int threads = 8;
    constexpr int steps = 150;
    std::vector<std::vector<QString>> texts(threads);
    std::vector<std::vector<std::string>> expected(threads);
    std::mt19937 rng(1405);
    for (int t = 0; t < threads; ++t) {
        QString doc = mdtest::randomMarkdown(rng, 30);
        for (int s = 0; s < steps; ++s) {
            doc = mdtest::randomEdit(rng, doc);
            texts[t].push_back(doc);
            expected[t].push_back(mdtest::describe(MarkdownTokenizer::tokenize(doc)));
        }
    }
    std::vector<std::vector<std::string>> actual(threads, std::vector<std::string>(steps));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int s = 0; s < steps; ++s)
                actual[t][s] = mdtest::describe(MarkdownTokenizer::tokenize(texts[t][s]));
        });
    }
    for (auto& w : workers)
        w.join();
    for (int t = 0; t < threads; ++t) {
        for (int s = 0; s < steps; ++s)
            ASSERT_EQ(actual[t][s], expected[t][s]) << "thread " << t << " step " << s;
    }
}
